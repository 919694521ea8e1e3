# Strict warnings for the project's own sources only; JUCE's sources compile
# into the same targets and keep the framework's own flags.
set(TAVROLITH_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion)
if(TAVROLITH_BUILD_TESTS OR TAVROLITH_BUILD_FUZZERS)
    list(APPEND TAVROLITH_WARNINGS -Werror)
endif()

function(tavrolith_strict_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${TAVROLITH_WARNINGS}")
endfunction()
