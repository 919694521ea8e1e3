# tavrolith-bundle-host: a bare VST 3 host over the format's own interfaces (the
# SDK's headers and interface IDs that come with the framework), for the tests
# and the host fuzzer. It links nothing of the framework.
if(NOT TARGET tavrolith-bundle-host)
    set(tavrolithVst3Sdk "${JUCE_SOURCE_DIR}/modules/juce_audio_processors/format_types/VST3_SDK")

    add_library(tavrolith-bundle-host STATIC
        "${CMAKE_CURRENT_LIST_DIR}/BundleHost.cpp"
        "${tavrolithVst3Sdk}/pluginterfaces/base/funknown.cpp"
        "${tavrolithVst3Sdk}/pluginterfaces/base/coreiids.cpp"
        "${tavrolithVst3Sdk}/public.sdk/source/vst/vstinitiids.cpp")
    tavrolith_strict_warnings("${CMAKE_CURRENT_LIST_DIR}/BundleHost.cpp")

    target_include_directories(tavrolith-bundle-host PUBLIC "${CMAKE_CURRENT_LIST_DIR}/..")
    target_include_directories(tavrolith-bundle-host SYSTEM PUBLIC "${tavrolithVst3Sdk}")
    target_compile_features(tavrolith-bundle-host PUBLIC cxx_std_17)
    target_link_libraries(tavrolith-bundle-host PUBLIC ${CMAKE_DL_LIBS})
endif()
