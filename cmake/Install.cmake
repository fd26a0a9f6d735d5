# What `cmake --install` lays out and `cpack -G ZIP` packs:
#   bin/Kestrelnode9.TraceLog.dll
#   include/kestrelnode9_tracelog.h
#   include/kestrelnode9_tracelog_bind.h  binding every export by ordinal
#   lib/libKestrelnode9.TraceLog.dll.a   import library for MinGW
#   lib/Kestrelnode9.TraceLog.lib        import library for MSVC
#   lib/cmake/Kestrelnode9TraceLog/      the CMake package (Kestrelnode9::TraceLog)
#   bin/tracelog.exe                     the log reader and `tracelog run` (x86 build)
#   bin/x86/ or bin/x64/                 the launcher, hook and DLL of `tracelog run`
#                                        (run/CMakeLists.txt)
#   README.md
#
# Both import libraries are made by dlltool from the import definition
# (cmake/Exports.cmake), so they bind by ordinal exactly as the DLL numbers
# its exports; -k takes the 32-bit build's "@N" off the imported name.

set(TRACELOG_IMPORT_DIR ${CMAKE_BINARY_DIR}/import)
set(TRACELOG_MINGW_IMPLIB ${TRACELOG_IMPORT_DIR}/libKestrelnode9.TraceLog.dll.a)
set(TRACELOG_MSVC_IMPLIB ${TRACELOG_IMPORT_DIR}/Kestrelnode9.TraceLog.lib)

if(NOT CMAKE_DLLTOOL)
    find_program(CMAKE_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool
                 REQUIRED)
endif()

add_custom_command(
    OUTPUT ${TRACELOG_MSVC_IMPLIB} ${TRACELOG_MINGW_IMPLIB}
    COMMAND ${CMAKE_DLLTOOL} -k -d ${TRACELOG_IMPORT_DEF} -D Kestrelnode9.TraceLog.dll
            -l ${TRACELOG_MSVC_IMPLIB}
    COMMAND ${CMAKE_COMMAND} -E copy ${TRACELOG_MSVC_IMPLIB} ${TRACELOG_MINGW_IMPLIB}
    DEPENDS ${TRACELOG_IMPORT_DEF}
    WORKING_DIRECTORY ${TRACELOG_IMPORT_DIR}
    COMMENT "Import libraries from the export definition"
    VERBATIM)
add_custom_target(tracelog_import_libraries ALL
    DEPENDS ${TRACELOG_MSVC_IMPLIB} ${TRACELOG_MINGW_IMPLIB})

# The DLL alone: the import library of its own link is not the one shipped.
install(FILES $<TARGET_FILE:tracelog> DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/include/kestrelnode9_tracelog.h
    ${CMAKE_SOURCE_DIR}/include/kestrelnode9_tracelog_bind.h DESTINATION include)
install(FILES ${TRACELOG_MINGW_IMPLIB} ${TRACELOG_MSVC_IMPLIB} DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)

# The CMake package: find_package(Kestrelnode9TraceLog CONFIG) gives the
# imported target Kestrelnode9::TraceLog.
include(CMakePackageConfigHelpers)
set(TRACELOG_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/cmake/Kestrelnode9TraceLogConfig.cmake.in
    ${TRACELOG_PACKAGE_DIR}/Kestrelnode9TraceLogConfig.cmake COPYONLY)
write_basic_package_version_file(${TRACELOG_PACKAGE_DIR}/Kestrelnode9TraceLogConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${TRACELOG_PACKAGE_DIR}/Kestrelnode9TraceLogConfig.cmake
    ${TRACELOG_PACKAGE_DIR}/Kestrelnode9TraceLogConfigVersion.cmake
    DESTINATION lib/cmake/Kestrelnode9TraceLog)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME "Kestrelnode9.TraceLog")
set(CPACK_PACKAGE_VENDOR "Kestrelnode9")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plain-text trace of Windows Sockets calls")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(TRACELOG_ARCHITECTURE STREQUAL "x64")
    set(CPACK_PACKAGE_FILE_NAME "Kestrelnode9.TraceLog-${PROJECT_VERSION}-win64")
else()
    set(CPACK_PACKAGE_FILE_NAME "Kestrelnode9.TraceLog-${PROJECT_VERSION}-win32")
endif()
include(CPack)
