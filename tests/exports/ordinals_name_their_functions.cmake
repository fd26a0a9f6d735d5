# Each ordinal of the built DLL leads to the function the header's list
# gives it: the export table's address of every ordinal is held against the
# address the DLL's own symbol table gives that function's name. The test
# program beside this one can only see that the table agrees with itself.
#
# cmake -DDLL=... -DHEADER=... -DOBJDUMP=... -DNM=... -P ordinals_name_their_functions.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportList.cmake)
read_export_list(${HEADER} ordinals names counts)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
set(symbols "\n${symbols}")
if(failed)
    message(FATAL_ERROR "${NM} ${DLL} failed (is the DLL stripped?)")
endif()

string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" unused "${headers}")
set(image_base "0x${CMAKE_MATCH_1}")

set(wrong 0)
foreach(ordinal name count IN ZIP_LISTS ordinals names counts)
    if(NOT headers MATCHES "\\+base\\[ *${ordinal}\\] ([0-9a-fA-F]+) Export RVA")
        message(SEND_ERROR "ordinal ${ordinal} (${name}) is not in the export table")
        continue()
    endif()
    math(EXPR exported "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    # A 32-bit __stdcall function's symbol is _Name@bytes.
    math(EXPR bytes "${count} * 4")
    if(NOT symbols MATCHES "\n([0-9a-fA-F]+) T (_${name}@${bytes}|${name})\n")
        message(SEND_ERROR "no symbol for ${name} in ${DLL}")
        continue()
    endif()
    math(EXPR defined "0x${CMAKE_MATCH_1} - ${image_base}" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT exported STREQUAL defined)
        message(SEND_ERROR "ordinal ${ordinal} leads to ${exported}, but ${name} is at ${defined}")
        math(EXPR wrong "${wrong} + 1")
    endif()
endforeach()
list(LENGTH ordinals total)
message("${total} ordinals checked against the DLL's symbols, ${wrong} wrong")
