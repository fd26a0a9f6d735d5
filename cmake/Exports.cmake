# The export definitions, made from the one list of exports in the public
# header (KESTRELNODE9_TRACELOG_EXPORTS): ordinals, names, and for the 32-bit
# build the __stdcall decoration "Name@bytes" (4 bytes per parameter there).
# Only DllGetVersion is also exported by name.
#
#   TRACELOG_DEF         what the DLL is linked with
#   TRACELOG_IMPORT_DEF  what the import libraries are made from: the names a
#                        caller's compiler asks for, bound by ordinal

include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)
set(tracelog_header ${CMAKE_SOURCE_DIR}/include/kestrelnode9_tracelog.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tracelog_header})
read_export_list(${tracelog_header} tracelog_ordinals tracelog_names tracelog_counts)

set(tracelog_def "LIBRARY \"Kestrelnode9.TraceLog.dll\"\nEXPORTS\n")
set(tracelog_import_def "${tracelog_def}")
foreach(ordinal name count IN ZIP_LISTS tracelog_ordinals tracelog_names tracelog_counts)
    set(noname " NONAME")
    if(name STREQUAL "DllGetVersion")
        set(noname "")
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        math(EXPR bytes "${count} * 4")
        string(APPEND tracelog_def "    ${name} = ${name}@${bytes} @${ordinal}${noname}\n")
        string(APPEND tracelog_import_def "    ${name}@${bytes} @${ordinal}${noname}\n")
    else()
        string(APPEND tracelog_def "    ${name} @${ordinal}${noname}\n")
        string(APPEND tracelog_import_def "    ${name} @${ordinal}${noname}\n")
    endif()
endforeach()

set(TRACELOG_DEF ${CMAKE_BINARY_DIR}/module/tracelog.def)
set(TRACELOG_IMPORT_DEF ${CMAKE_BINARY_DIR}/import/tracelog-import.def)
# Written only when they change, so that nothing relinks needlessly.
function(tracelog_write_if_changed path content)
    set(old "")
    if(EXISTS ${path})
        file(READ ${path} old)
    endif()
    if(NOT old STREQUAL content)
        file(WRITE ${path} "${content}")
    endif()
endfunction()
tracelog_write_if_changed(${TRACELOG_DEF} "${tracelog_def}")
tracelog_write_if_changed(${TRACELOG_IMPORT_DEF} "${tracelog_import_def}")
