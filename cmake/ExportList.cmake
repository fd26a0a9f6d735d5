# Reads the one list of exports in the public header
# (KESTRELNODE9_TRACELOG_EXPORTS) into three lists of equal length: the
# ordinals, the names, and each export's parameter count. Stops with an
# error when the ordinals do not run 1, 2, 3... (an entry this reading
# missed). Used by the build (the export definitions) and by the test that
# holds the built DLL's export table against the list.
function(read_export_list header ordinals_out names_out counts_out)
    file(READ ${header} text)
    string(REPLACE "\\\n" " " text "${text}")
    string(REGEX MATCHALL "X\\([0-9]+, [A-Za-z]+, [A-Z]+, [A-Za-z_]+, +\\([^)]*\\)\\)"
           entries "${text}")
    set(ordinals "")
    set(names "")
    set(counts "")
    set(expected 1)
    foreach(entry ${entries})
        string(REGEX MATCH "X\\(([0-9]+), ([A-Za-z]+), [A-Z]+, [A-Za-z_]+, +\\(([^)]*)\\)\\)"
               unused "${entry}")
        set(ordinal ${CMAKE_MATCH_1})
        set(name ${CMAKE_MATCH_2})
        set(parameters "${CMAKE_MATCH_3}")
        if(NOT ordinal EQUAL expected)
            message(FATAL_ERROR "Export ordinal ${expected} not found in ${header}")
        endif()
        math(EXPR expected "${ordinal} + 1")
        if(parameters STREQUAL "void")
            set(count 0)
        else()
            string(REGEX REPLACE "[^,]" "" commas "${parameters}")
            string(LENGTH "${commas}" count)
            math(EXPR count "${count} + 1")
        endif()
        list(APPEND ordinals ${ordinal})
        list(APPEND names ${name})
        list(APPEND counts ${count})
    endforeach()
    set(${ordinals_out} "${ordinals}" PARENT_SCOPE)
    set(${names_out} "${names}" PARENT_SCOPE)
    set(${counts_out} "${counts}" PARENT_SCOPE)
endfunction()
