# Run by CPack on the staged tree before it is packed: Debian keeps manual pages
# and the changelog compressed (gzip -9n: no name or time stamp, so the same tree
# gives the same package).
file(GLOB_RECURSE staged_pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*")
file(GLOB_RECURSE staged_changelogs "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog*")
foreach(file IN LISTS staged_pages staged_changelogs)
    if(NOT file MATCHES "\\.gz$")
        execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "gzip ${file} failed")
        endif()
    endif()
endforeach()
