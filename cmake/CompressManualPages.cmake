# SPDX-License-Identifier: GPL-2.0-or-later
# Run by CPack on the tree it is about to package: every manual page becomes page.gz, compressed the way Debian
# asks (gzip -9n: the best compression, and no name or time stamp inside, so that the package is reproducible).
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
if(NOT pages)
    message(FATAL_ERROR "No manual page under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}: nothing to compress")
endif()
foreach(page IN LISTS pages)
    execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip ${page} failed (${status})")
    endif()
endforeach()
