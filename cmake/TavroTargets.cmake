# SPDX-License-Identifier: GPL-2.0-or-later
# tavro_shared_library(<target> EXPORTS <file with one C name per line> SOURCES ... LIBS ...)
#
# Builds a loadable library that exports exactly the names listed in the
# export file: everything else, including the static libraries linked in,
# stays hidden behind a version script.
function(tavro_shared_library target)
    cmake_parse_arguments(ARG "" "EXPORTS;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
    file(STRINGS ${ARG_EXPORTS} names REGEX "^[A-Za-z_]")
    set(script "{\n  global:\n")
    foreach(name IN LISTS names)
        string(APPEND script "    ${name};\n")
    endforeach()
    string(APPEND script "  local:\n    *;\n};\n")
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(GENERATE OUTPUT ${map} CONTENT "${script}")

    add_library(${target} SHARED ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${ARG_OUTPUT_NAME}
        LIBRARY_OUTPUT_DIRECTORY ${TAVRO_LIBRARY_OUTPUT_DIRECTORY}
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${map})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
endfunction()

# tavro_export_headers(<target>)
#
# Gives the target an include root of its own that holds only its own headers, under the same
# names as in the source tree ("platform/RegistryStore.h"): whoever links the target can include
# them, and nothing else of the source tree comes along. Call it after the target's sources are
# all listed.
function(tavro_export_headers target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE header)
        cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE name)
        get_filename_component(parent ${root}/${name} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${header} ${root}/${name} SYMBOLIC)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
