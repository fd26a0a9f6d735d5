# The platform-free formatting code built for this machine, with
# AddressSanitizer and UndefinedBehaviorSanitizer, for its tests and fuzzers.
enable_testing()

# TRACELOG_SANITIZE=OFF gives a plain optimised build (the reader's bench).
option(TRACELOG_SANITIZE "build with AddressSanitizer and UBSan" ON)
set(TRACELOG_SANITIZERS)
if(TRACELOG_SANITIZE)
    set(TRACELOG_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
endif()
set(TRACELOG_READER_FLAGS ${TRACELOG_SANITIZERS})

add_library(tracelog_pure STATIC ${TRACELOG_PURE_SOURCES})
target_include_directories(tracelog_pure PUBLIC core sockets)
target_compile_options(tracelog_pure PUBLIC ${TRACELOG_SANITIZERS} PRIVATE -Wall -Wextra)
target_link_options(tracelog_pure PUBLIC ${TRACELOG_SANITIZERS})

add_subdirectory(reader)

if(TRACELOG_FUZZ)
    # Coverage feedback for libFuzzer inside the code under test; the fuzz
    # build carries only the fuzzers.
    target_compile_options(tracelog_pure PRIVATE -fsanitize=fuzzer-no-link)
    add_subdirectory(tests/fuzz)
else()
    # The native tests, the fuzz targets replayed over their seeds, and the
    # log reader's tests.
    add_subdirectory(tests/native)
    add_subdirectory(tests/fuzz)
    add_subdirectory(tests/reader)
endif()
