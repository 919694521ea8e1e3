# The files compiled with wide instructions may define, for the rest of the
# program, only their entry and the vector library under their own name: any
# other global symbol (a standard-library helper, say) is one the linker may
# keep from these files for every caller, and a processor without the wide
# instructions would then stop at it.
#   cmake -DNM=<nm> -DOBJECTS=<objects joined by |> -P KernelObjectSymbols.cmake

string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)

foreach(object IN LISTS objects)
    if(NOT object MATCHES "(ChainMath(Avx2|Fma3Avx2)|SourceReadsAvx2)\\.cpp\\.o$")
        continue()
    endif()

    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND "${NM}" --defined-only --extern-only -C "${object}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()

    string(REPLACE "\n" ";" lines "${symbols}")

    foreach(line IN LISTS lines)
        if(line STREQUAL "" OR line MATCHES " nebulor::processor::make[A-Za-z0-9]+Kernels\\(\\)$"
           OR line MATCHES " nebulor::processor::readSourceRunAvx2\\(nebulor::processor::SourceRead const&, [^)]*\\)$"
           OR line MATCHES " DW\\.ref\\.__gxx_personality_v0$" OR line MATCHES "xsimd_(avx2|fma3_avx2)::")
            continue()
        endif()

        message(FATAL_ERROR "${object} shares a symbol compiled with wide instructions: ${line}")
    endforeach()
endforeach()

if(NOT checked EQUAL 3)
    message(FATAL_ERROR "expected the three wide kernel objects, found ${checked}")
endif()
