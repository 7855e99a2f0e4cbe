# Run by cpack after it made the Debian packages: the library's package
# loses the postinst and postrm that call ldconfig (its trigger runs it).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "/libtqmconvert[0-9]+_[^/]*\\.deb$")
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${package}" OUTPUT_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endif()
endforeach()
