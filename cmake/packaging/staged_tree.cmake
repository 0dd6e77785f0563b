# Run by CPack on the staged tree before it is packed. Each package carries
# the copyright beside its documents and the manual page compressed, as man
# pages are installed; a Debian package also the changelog a native package
# carries, and ferrodex-dev's documents folder is a link to ferrodex's, the
# package it depends on at the same version.
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(runtime ${staged})
if(CPACK_GENERATOR STREQUAL "DEB")
  set(runtime ${staged}/runtime${CPACK_PACKAGING_INSTALL_PREFIX})
endif()

function(gzip_into source target)
  # -n: no name or time stamp inside, so that the same input packs the same.
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(COPY_FILE ${FERRODEX_PACKAGE_COPYRIGHT} ${runtime}/${FERRODEX_DOCDIR}/copyright)
set(page ${runtime}/${FERRODEX_MANDIR}/man1/ferrodex.1)
gzip_into(${page} ${page}.gz)
file(REMOVE ${page})

if(CPACK_GENERATOR STREQUAL "DEB")
  gzip_into(${FERRODEX_PACKAGE_CHANGELOG} ${runtime}/${FERRODEX_DOCDIR}/changelog.gz)
  set(dev_docs ${staged}/development${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc)
  file(MAKE_DIRECTORY ${dev_docs})
  file(CREATE_LINK ferrodex ${dev_docs}/ferrodex-dev SYMBOLIC)
endif()
