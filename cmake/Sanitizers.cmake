# Sanitized and fuzzing builds instrument every target, the framework's too, so
# a fault in framework code reached from ours is caught as well. Included before
# the framework is added, so its targets see these options.

set(TAVROLITH_SANITIZER "" CACHE STRING "Instrument every target: empty, address (with undefined behaviour) or thread")
set_property(CACHE TAVROLITH_SANITIZER PROPERTY STRINGS "" address thread)
option(TAVROLITH_BUILD_FUZZERS "Build the libFuzzer targets (clang only; instruments every target)" OFF)

set(tavrolithSanitizeFlags "")

# Checks of undefined behaviour left out where the framework relies on it knowingly.
set(tavrolithIgnoreListFile "${PROJECT_SOURCE_DIR}/tests/sanitizers/ubsan.ignorelist")
# The compiler cache does not look into the list, so its digest goes on the
# command line: an edited list then recompiles instead of reusing stale objects.
file(SHA1 "${tavrolithIgnoreListFile}" tavrolithIgnoreListDigest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tavrolithIgnoreListFile}")
set(tavrolithUndefinedIgnoreList "-fsanitize-ignorelist=${tavrolithIgnoreListFile}")

if(TAVROLITH_BUILD_FUZZERS)
    if(NOT TAVROLITH_SANITIZER STREQUAL "" AND NOT TAVROLITH_SANITIZER STREQUAL "address")
        message(FATAL_ERROR "The fuzzers run under AddressSanitizer only; leave TAVROLITH_SANITIZER empty")
    endif()

    # Coverage instrumentation everywhere; only the fuzzer executables link libFuzzer's main.
    set(tavrolithSanitizeFlags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                               ${tavrolithUndefinedIgnoreList})
elseif(TAVROLITH_SANITIZER STREQUAL "address")
    set(tavrolithSanitizeFlags -fsanitize=address,undefined -fno-sanitize-recover=undefined ${tavrolithUndefinedIgnoreList})
elseif(TAVROLITH_SANITIZER STREQUAL "thread")
    set(tavrolithSanitizeFlags -fsanitize=thread)
elseif(NOT TAVROLITH_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TAVROLITH_SANITIZER must be empty, address or thread, not '${TAVROLITH_SANITIZER}'")
endif()

if(tavrolithSanitizeFlags)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "Sanitized and fuzzing builds need clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()

    add_compile_options(${tavrolithSanitizeFlags} -fno-omit-frame-pointer)
    add_compile_definitions(TAVROLITH_UBSAN_IGNORELIST=${tavrolithIgnoreListDigest})
    add_link_options(${tavrolithSanitizeFlags})
endif()

# The plug-in module is linked with --no-undefined, but clang leaves the
# sanitizer runtime out of shared objects: the loading executable provides it.
function(tavrolith_allow_sanitizer_runtime_from_host target)
    if(tavrolithSanitizeFlags)
        target_link_options(${target} PRIVATE "-Wl,-z,undefs")
    endif()
endfunction()
