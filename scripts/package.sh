#!/usr/bin/env bash
# Makes the packages into dist/ with CPack, from the install rules, then
# tries them as a user would (the tests labelled "package"):
#   ferrodex_VERSION_ARCH.deb, ferrodex-dev_VERSION_ARCH.deb   Debian
#   ferrodex-VERSION-linux-ARCH.tar.gz                         the same tree
#   Ferrodex-VERSION-win64.zip, Ferrodex-VERSION-win32.zip     Windows
#   SHA256SUMS
# The Debian package's test installs it with dpkg and purges it again.
#   scripts/package.sh [BUILD_DIR]    (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
bash scripts/install-deps.sh windows package
mkdir -p "$build"
build=$(cd "$build" && pwd)
dist=$PWD/dist
rm -rf "$dist"
mkdir -p "$dist"

# Built as Debian builds its packages: its hardening flags (the build type's
# -O2 -g after them, the debug information stripped when packed).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
linux_flags=(
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
    "-DCMAKE_MODULE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_DOCDIR=share/doc/ferrodex
    -DFERRODEX_PACKAGE_TESTS=ON "-DFERRODEX_DIST_DIR=$dist")

# One build each, of the module and the command alone (no tests), packed
# into its own folder; the packages alone are kept in dist/.
package() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERRODEX_TESTS=OFF "$@"
    cmake --build "$dir" -j"$(nproc)"
    rm -rf "$dir/packages"
    (cd "$dir" && cpack -B "$dir/packages")
    find "$dir/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
        -exec cp -t "$dist" {} +
}
package "$build/linux" "${linux_flags[@]}"
for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
    package "$build/${triple%%-*}" --toolchain "$PWD/cmake/toolchain-$triple.cmake"
done
(cd "$dist" && sha256sum -- * >SHA256SUMS)
ls -l "$dist"

ctest --test-dir "$build/linux" -L package --output-on-failure -j"$(nproc)"
