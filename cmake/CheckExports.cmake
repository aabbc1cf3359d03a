# SPDX-License-Identifier: GPL-2.0-or-later
# cmake -DNM=<nm> -DLIBRARY=<shared library> -DEXPORTS=<file with one name per line> -P CheckExports.cmake
#
# Fails unless the dynamic symbols the library defines are exactly the names of the export file.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${output}")
set(defined)
foreach(line IN LISTS lines)
    # "<address> <type> <name>[@version]"; a lower-case type other than u (unique) is a local symbol that
    # the linker kept in the dynamic table (it does so for some template statics), which nobody can bind.
    if(line MATCHES "^[0-9a-fA-F]* *[A-Zu] ([^@ ]+)")
        list(APPEND defined ${CMAKE_MATCH_1})
    endif()
endforeach()
file(STRINGS ${EXPORTS} expected REGEX "^[A-Za-z_]")

set(extra ${defined})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${defined})
if(extra OR missing)
    message(FATAL_ERROR "${LIBRARY}: exported but not listed: ${extra}; listed but not exported: ${missing}")
endif()
message(STATUS "${LIBRARY} exports exactly the names of ${EXPORTS}")
