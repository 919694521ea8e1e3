# The bundle carries the XML parser that checks saved states inside itself: no
# library for it to find on a user's machine, and none of the parser's symbols
# taken from or offered to the host, whose own expat (loaded for fontconfig, say)
# may be another version. Its one run-time path to expat is fontconfig's own.
#   cmake -DREADELF=<readelf> -DNM=<nm> -DLIBRARY=<the bundle's library> -P BundleXmlParser.cmake

execute_process(COMMAND "${READELF}" --dynamic "${LIBRARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)

if(NOT result EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
    message(FATAL_ERROR "${READELF} cannot read the libraries ${LIBRARY} needs")
endif()

if(dynamic MATCHES "NEEDED[^\n]*libexpat")
    message(FATAL_ERROR "${LIBRARY} needs libexpat at run time")
endif()

execute_process(COMMAND "${NM}" --dynamic "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read the dynamic symbols of ${LIBRARY}")
endif()

if(symbols MATCHES "[ \n]XML_[A-Za-z]+")
    message(FATAL_ERROR "${LIBRARY} takes or offers expat's ${CMAKE_MATCH_0} at run time")
endif()
