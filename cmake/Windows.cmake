# The DLL, its tests, the demo and the benchmark, cross-built for 32-bit
# Windows and run under Wine.
enable_language(RC)
enable_testing()

set(TRACELOG_WARNINGS -Wall -Wextra)
# The oldest system each build serves: Windows XP (x86), and Windows XP x64
# and Server 2003 (x64).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TRACELOG_ARCHITECTURE x64)
    set(TRACELOG_WINDOWS_VERSION 0x0502)
else()
    set(TRACELOG_ARCHITECTURE x86)
    set(TRACELOG_WINDOWS_VERSION 0x0501)
endif()
add_compile_definitions(_WIN32_WINNT=${TRACELOG_WINDOWS_VERSION} WINVER=${TRACELOG_WINDOWS_VERSION})

add_library(tracelog_pure STATIC ${TRACELOG_PURE_SOURCES})
target_include_directories(tracelog_pure PUBLIC core sockets)
target_compile_options(tracelog_pure PRIVATE ${TRACELOG_WARNINGS} -fno-exceptions -fno-rtti)

include(cmake/Exports.cmake)
configure_file(module/tracelog_version.h.in ${CMAKE_BINARY_DIR}/generated/tracelog_version.h)

# The library's own code, apart from its entry point: linked into the DLL,
# and into the white-box tests that call its pieces directly.
add_library(tracelog_core OBJECT
    core/library_info.cpp
    core/trace_state.cpp
    core/trace_control.cpp
    core/trace_file.cpp
    core/trace_writer.cpp
    core/log_queue.cpp
    core/log_file.cpp
    core/log_output.cpp
    core/writer_lock.cpp
    core/bounded_wait.cpp
    sockets/call_bracket.cpp
    sockets/call_tracers.cpp)
target_include_directories(tracelog_core PUBLIC include core sockets
    ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(tracelog_core PUBLIC KESTRELNODE9_TRACELOG_BUILD)
target_compile_options(tracelog_core PRIVATE ${TRACELOG_WARNINGS} -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables)
target_link_libraries(tracelog_core PUBLIC tracelog_pure shell32 version)

add_library(tracelog SHARED
    module/dll_main.cpp
    ${TRACELOG_DEF}
    module/tracelog.rc)
target_compile_options(tracelog PRIVATE ${TRACELOG_WARNINGS} -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables)
target_link_libraries(tracelog PRIVATE tracelog_core)
# Only system DLLs at run time: the GCC runtime goes in statically.
target_link_options(tracelog PRIVATE -static-libgcc -static-libstdc++ -static
    -Wl,--enable-stdcall-fixup -Wl,--kill-at)
set_target_properties(tracelog PROPERTIES
    OUTPUT_NAME "Kestrelnode9.TraceLog"
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# Test and tool programs sit beside the DLL so LoadLibraryA finds it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# `tracelog run`: the hook and its launcher for this architecture.
add_subdirectory(run)

# The log reader, tracelog.exe, as a 32-bit Windows console program (it runs
# on 64-bit Windows as well, and runs 64-bit programs through the x64
# launcher).
if(TRACELOG_ARCHITECTURE STREQUAL "x86")
    add_subdirectory(reader)
endif()

add_subdirectory(tests)
add_subdirectory(demo)
add_subdirectory(bench)
include(cmake/Install.cmake)
