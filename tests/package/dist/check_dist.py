#!/usr/bin/env python3
"""Tries the packages in dist/ as a user would.

    check_dist.py --dist DIR --version V deb --arch A ...   install, use, remove
    check_dist.py --dist DIR --version V tarball ...        the .debs' tree, tarred
    check_dist.py --dist DIR --version V zip --bits 64 ...  unpack, check, run
    check_dist.py --dist DIR --version V sums               SHA256SUMS holds all

Each prints what it found wrong and exits 1 if anything was.
"""
import argparse
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

TIMEOUT = 120
problems = []


def problem(text):
    problems.append(text)
    print("problem:", text)


def run(command, **kwargs):
    """Runs a command that must succeed; answers its standard output."""
    done = subprocess.run(command, capture_output=True, timeout=TIMEOUT, **kwargs)
    if done.returncode != 0:
        raise SystemExit("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode,
                                                     done.stdout.decode(errors="replace"),
                                                     done.stderr.decode(errors="replace")))
    return done.stdout


def dpkg(arguments):
    """Runs dpkg, waiting while another apt or dpkg holds its lock."""
    for _ in range(60):
        done = subprocess.run(["dpkg"] + arguments, capture_output=True, timeout=TIMEOUT)
        if done.returncode == 0 or b"lock" not in done.stderr:
            return done
        time.sleep(5)
    return done


def expect_quickstart(done, expected_path, where):
    with open(expected_path, "rb") as f:
        expected = f.read()
    if done.returncode != 0 or done.stderr or done.stdout != expected:
        problem("the quickstart %s: status %d, stderr %r, output %s the expected" %
                (where, done.returncode, done.stderr[:500],
                 "as" if done.stdout == expected else "unlike"))


def deb_tree(path):
    """The members of a .deb's file system tree as dpkg-deb gives it, by path
    without the leading "./": (kind, mode, bytes or link target)."""
    data = run(["dpkg-deb", "--fsys-tarfile", path])
    members = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        for member in tar:
            name = member.name.removeprefix("./").rstrip("/")
            if not name:
                continue
            if member.isfile():
                members[name] = ("file", member.mode, tar.extractfile(member).read())
            elif member.issym():
                members[name] = ("link", member.mode, member.linkname)
            elif member.isdir():
                members[name] = ("dir", member.mode, None)
    return members


def debs(args):
    return [os.path.join(args.dist, "%s_%s_%s.deb" % (name, args.version, args.arch))
            for name in ("ferrodex", "ferrodex-dev")]


def installed(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True)
    return done.returncode == 0 and b"installed" in done.stdout.split()[-1:]


def check_control(args):
    """The fields a user's apt reads: the libraries found by dpkg-shlibdeps,
    the -dev half tied to its package's version, who maintains them."""
    runtime, dev = debs(args)
    depends = run(["dpkg-deb", "-f", runtime, "Depends"]).decode()
    for library in ("libc6", "libstdc++6", "libreadline8"):
        if library + " (>=" not in depends:
            problem("ferrodex does not depend on %s: %r" % (library, depends))
    depends = run(["dpkg-deb", "-f", dev, "Depends"]).decode().strip()
    if depends != "ferrodex (= %s)" % args.version:
        problem("ferrodex-dev depends on %r" % depends)
    for deb in (runtime, dev):
        fields = run(["dpkg-deb", "-f", deb, "Maintainer", "Description"]).decode()
        if "Maintainer: " not in fields or "\n Ferrodex is " not in fields:
            problem("%s: %r" % (deb, fields))


def check_deb(args):
    check_control(args)
    packages = ("ferrodex", "ferrodex-dev")
    already = [name for name in packages if installed(name)]
    if already:
        raise SystemExit("already installed: %s; this test installs and removes them, so "
                         "remove them first (dpkg --purge)" % " ".join(already))
    paths = set()
    for deb in debs(args):
        paths |= {"/" + name for name in deb_tree(deb)}
    new_paths = sorted(path for path in paths if not os.path.lexists(path))
    os.makedirs(args.work, exist_ok=True)
    try:
        done = dpkg(["-i"] + debs(args))
        if done.returncode != 0:
            raise SystemExit("dpkg -i failed:\n" + done.stderr.decode(errors="replace"))
        try_installed(args)
    finally:
        done = dpkg(["--purge"] + list(packages))
        if done.returncode != 0:
            problem("dpkg --purge failed: " + done.stderr.decode(errors="replace"))
        left = [path for path in new_paths if os.path.lexists(path)]
        if left:
            problem("left behind after the purge: %s" % left)
        still = [name for name in packages if installed(name)]
        if still:
            problem("still installed after the purge: %s" % still)


def try_installed(args):
    version = run(["/usr/bin/ferrodex", "--version"]).decode().splitlines()
    if version[:2] != ["ferrodex " + args.version, "module /usr/lib/ferrodex/Ferrodex.x16"]:
        problem("ferrodex --version: %r" % version[:2])

    page = run(["man", "-w", "ferrodex"]).decode().strip()
    if page != "/usr/share/man/man1/ferrodex.1.gz":
        problem("man finds the page at %s" % page)
    text = run(["man", "-P", "cat", "ferrodex"], env=dict(os.environ, MANWIDTH="80")).decode()
    for wanted in ("ferrodex - run Lingo scripts against the Ferrodex Xtra",
                   "Ferrodex " + args.version, "share/doc/ferrodex"):
        if wanted not in text:
            problem("man ferrodex does not show %r" % wanted)

    with tempfile.TemporaryDirectory(dir=args.work) as work:
        done = subprocess.run(["ferrodex", "/usr/share/doc/ferrodex/examples/quickstart.lingo"],
                              cwd=work, capture_output=True, timeout=TIMEOUT,
                              env=dict(os.environ, PATH="/usr/bin:/bin"))
        expect_quickstart(done, args.expected, "from /usr/share/doc/ferrodex/examples")
        if os.listdir(work):
            problem("the quickstart left %s" % os.listdir(work))

        # A host program finds the installed CMake package with no prefix given.
        build = os.path.join(work, "consumer")
        run([args.cmake, "-S", args.consumer, "-B", build, "-DWANTED_VERSION=" +
             args.version.split(".")[0] + ".0", "-DEXPECTED_VERSION=" + args.version])
        run([args.cmake, "--build", build])
        out = run([os.path.join(build, "consumer")]).decode()
        if out.strip() != "module /usr/lib/ferrodex/Ferrodex.x16":
            problem("the consumer of the installed package: %r" % out)


def check_tarball(args):
    """The tarball is the .debs' tree under one folder, less what only a
    Debian package carries, byte for byte and mode for mode."""
    expected = {}
    for deb in debs(args):
        for name, member in deb_tree(deb).items():
            expected[name.removeprefix("usr").lstrip("/")] = member
    for debian_only in ("share/doc/ferrodex/changelog.gz", "share/doc/ferrodex-dev"):
        if expected.pop(debian_only, None) is None:
            problem("the .debs lack %s" % debian_only)
    expected.pop("", None)

    top = os.path.basename(args.tarball).removesuffix(".tar.gz")
    found = {}
    with tarfile.open(args.tarball) as tar:
        for member in tar:
            name = member.name.rstrip("/")
            if name != top and not name.startswith(top + "/"):
                problem("%s lies outside the folder %s" % (name, top))
                continue
            name = name[len(top) + 1:]
            if not name:
                continue
            if member.isfile():
                found[name] = ("file", member.mode, tar.extractfile(member).read())
            elif member.issym():
                found[name] = ("link", member.mode, member.linkname)
            elif member.isdir():
                found[name] = ("dir", member.mode, None)
    for name in sorted(set(expected) | set(found)):
        if name not in found:
            problem("the tarball lacks %s" % name)
        elif name not in expected:
            problem("the tarball has %s, the .debs do not" % name)
        elif found[name][:2] != expected[name][:2]:
            problem("%s: %s mode %o in the tarball, %s mode %o in the .deb" %
                    (name, found[name][0], found[name][1], expected[name][0], expected[name][1]))
        elif found[name][2] != expected[name][2]:
            problem("%s differs from the .deb's" % name)
    for name in ("bin/ferrodex", "lib/ferrodex/Ferrodex.x16", "share/man/man1/ferrodex.1.gz",
                 "share/doc/ferrodex/reference.md", "share/doc/ferrodex/copyright"):
        if name not in found:
            problem("the tarball lacks %s" % name)


def check_zip(args):
    name = "Ferrodex-%s-win%s" % (args.version, args.bits)
    archive = os.path.join(args.dist, name + ".zip")
    wanted = {name + "/" + f for f in ("Ferrodex.x16", "ferrodex.exe", "README.txt",
                                       "copyright.txt", "reference.txt", "language.txt",
                                       "command.txt")}
    wanted |= {name + "/examples/" + example for example in args.examples}
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad:
            problem("%s: %s does not match its CRC" % (archive, bad))
        files = {info.filename for info in z.infolist() if not info.is_dir()}
        if files != wanted:
            problem("%s: extra %s, missing %s" % (archive, sorted(files - wanted),
                                                  sorted(wanted - files)))
        os.makedirs(args.work, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=args.work) as unpacked:
            z.extractall(unpacked)
            check_unpacked(args, os.path.join(unpacked, name), unpacked)


def check_unpacked(args, folder, unpacked):
    module = os.path.join(folder, "Ferrodex.x16")
    done = subprocess.run(args.module_check + ["--module", module], capture_output=True,
                          timeout=TIMEOUT)
    print(done.stdout.decode(errors="replace"), end="")
    if done.returncode != 0:
        problem("the module's image: " + done.stderr.decode(errors="replace"))

    readme_path = os.path.join(folder, "README.txt")
    readme = open(readme_path, encoding="ascii").read() if os.path.exists(readme_path) else ""
    for wanted in ("Xtras", "Ferrodex " + args.version, "%s-bit" % args.bits):
        if wanted not in readme:
            problem("README.txt does not say %r" % wanted)

    command = os.path.join(folder, "ferrodex.exe")
    version = run([args.wine, command, "--version"]).decode().splitlines()
    module_line = "module Z:" + module.replace("/", "\\")
    if version[:2] != ["ferrodex " + args.version, module_line]:
        problem("ferrodex.exe --version: %r, not %r" % (version[:2], module_line))

    work = os.path.join(unpacked, "work")
    os.mkdir(work)
    done = subprocess.run([args.wine, command, os.path.join(folder, "examples", "quickstart.lingo")],
                          cwd=work, capture_output=True, timeout=TIMEOUT)
    expect_quickstart(done, args.expected, "by the unpacked ferrodex.exe")


def check_sums(args):
    """SHA256SUMS names every other file of dist/ once, with its digest."""
    sums = os.path.join(args.dist, "SHA256SUMS")
    listed = {}
    for line in open(sums, encoding="utf-8").read().splitlines():
        digest, name = line.split("  ", 1)
        if name in listed:
            problem("%s is listed twice" % name)
        listed[name] = digest
    present = set(os.listdir(args.dist)) - {"SHA256SUMS"}
    if set(listed) != present:
        problem("SHA256SUMS lists %s, dist/ holds %s" % (sorted(listed), sorted(present)))
    kinds = [".deb", ".tar.gz", "-win64.zip", "-win32.zip"]
    for kind in kinds:
        if not any(name.endswith(kind) for name in present):
            problem("dist/ holds no %s" % kind)
    for name, digest in listed.items():
        path = os.path.join(args.dist, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != digest:
                    problem("%s does not match its sum" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--version", required=True)
    commands = parser.add_subparsers(dest="command", required=True)
    deb = commands.add_parser("deb")
    deb.add_argument("--arch", required=True)
    deb.add_argument("--expected", required=True, help="the quickstart's output")
    deb.add_argument("--consumer", required=True, help="a project that finds the package")
    deb.add_argument("--cmake", required=True)
    deb.add_argument("--work", required=True)
    tarball = commands.add_parser("tarball")
    tarball.add_argument("--arch", required=True)
    tarball.add_argument("--tarball", required=True)
    zipped = commands.add_parser("zip")
    zipped.add_argument("--bits", required=True, choices=("32", "64"))
    zipped.add_argument("--wine", required=True)
    zipped.add_argument("--expected", required=True)
    zipped.add_argument("--examples", required=True, nargs="+")
    zipped.add_argument("--work", required=True)
    zipped.add_argument("--module-check", required=True, nargs=argparse.REMAINDER,
                        help="the command that judges a module given --module PATH")
    commands.add_parser("sums")
    args = parser.parse_args()
    {"deb": check_deb, "tarball": check_tarball, "zip": check_zip, "sums": check_sums}[
        args.command](args)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
