# The packages people install, made by CPack from the install rules
# (scripts/package.sh): on Linux a Debian package pair (ferrodex, and
# ferrodex-dev with the header and the CMake package) and a .tar.gz of the
# same tree; on Windows a .zip of one folder, the module beside the command.
set(FERRODEX_PACKAGE_MAINTAINER "Ferrodex maintainers <maintainers@ferrodex.invalid>"
  CACHE STRING "The packages' maintainer, as Name <address>")
option(FERRODEX_PACKAGE_TESTS "Test the packages in dist/ as a user installs them" OFF)
set(FERRODEX_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the packages tested are")

set(packaging ${PROJECT_SOURCE_DIR}/cmake/packaging)
set(CPACK_PACKAGE_NAME ferrodex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ferrodex)
set(CPACK_PACKAGE_CONTACT ${FERRODEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/dist/")
# Owners and modes as packaged, whoever builds them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(bits 64)
  else()
    set(bits 32)
  endif()
  install(TARGETS Ferrodex LIBRARY DESTINATION ${FERRODEX_MODULE_INSTALL_DIR}
    RUNTIME DESTINATION ${FERRODEX_MODULE_INSTALL_DIR})
  # Text files open in any editor there; Markdown is read as it is.
  foreach(document reference language command)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${document}.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
      RENAME ${document}.txt)
  endforeach()
  configure_file(${packaging}/README-windows.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win${bits})
  include(CPack)
  return()
endif()

# The copyright beside the documents of each package, and the changelog
# that a native Debian package carries: staged_tree.cmake adds them.
execute_process(COMMAND date -u -R -d ${FERRODEX_RELEASE_DATE} OUTPUT_VARIABLE FERRODEX_CHANGELOG_DATE
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${packaging}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" system)
set(CPACK_GENERATOR TGZ)
if(deb_arch)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(FERRODEX_TARBALL_NAME ferrodex-${PROJECT_VERSION}-${system})
set(CPACK_PACKAGE_FILE_NAME ${FERRODEX_TARBALL_NAME})
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ferrodex)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "binary file I/O Xtra for Lingo scripts, and a command to run them
Ferrodex is a scripting extension (an Xtra) for Macromedia Director 5 and
later. It gives Lingo scripts random-access binary file input and output:
raw bytes, signed and unsigned integers and IEEE floats in either byte order,
the file's position and size, time stamps and deletion.
.
This package holds the module and the ferrodex command, a message window
that loads the module through its entry points as the host does and runs
Lingo scripts against it; with the manual page, the reference for script
authors and example scripts.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ferrodex-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "ferrodex (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "binary file I/O Xtra for Lingo scripts - host contract and CMake package
Ferrodex is a scripting extension (an Xtra) for Macromedia Director 5 and
later, giving Lingo scripts random-access binary file input and output.
.
This package holds the header of the host contract and the CMake package
(find_package(Ferrodex)) that names the installed module and the header as
imported targets, for programs that load the module as a host.")
set(CPACK_PRE_BUILD_SCRIPTS ${packaging}/staged_tree.cmake)
set(FERRODEX_PACKAGE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/project_config.cmake)
# Each Debian description above starts with its own synopsis line; CPack
# would put the project's summary before it.
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "if(CPACK_GENERATOR STREQUAL \"DEB\")\n  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)\nendif()\n"
  "set(FERRODEX_PACKAGE_CHANGELOG [[${FERRODEX_PACKAGE_CHANGELOG}]])\n"
  "set(FERRODEX_PACKAGE_COPYRIGHT [[${packaging}/copyright]])\n"
  "set(FERRODEX_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])\n"
  "set(FERRODEX_MANDIR [[${CMAKE_INSTALL_MANDIR}]])\n")
include(CPack)

if(FERRODEX_PACKAGE_TESTS)
  enable_testing()
  add_subdirectory(tests/package/dist)
endif()
