# libFuzzer targets for the server's parsers of outside input (LUNCH_FUZZ builds only). The
# top CMakeLists.txt includes this file after the web library is defined.
if(LUNCH_FUZZ)
  # The parsers are built again here with coverage instrumentation for the fuzzer's guidance:
  # clang 14 cannot instrument the coroutine sources of the web library ("Cannot represent a
  # difference across sections"), and the parsers use none of them.
  add_library(web_fuzz_parsers STATIC
    ${CMAKE_SOURCE_DIR}/web/body_decoder.cpp
    ${CMAKE_SOURCE_DIR}/web/form.cpp
    ${CMAKE_SOURCE_DIR}/web/path_clean.cpp
    ${CMAKE_SOURCE_DIR}/web/request_head.cpp
    ${CMAKE_SOURCE_DIR}/web/router.cpp
    # The router's own replies (400, 404, 301) are encoded by the reply encoder.
    ${CMAKE_SOURCE_DIR}/web/reply_encoder.cpp
    ${CMAKE_SOURCE_DIR}/web/date_header.cpp
    ${CMAKE_SOURCE_DIR}/web/sniff.cpp
    ${CMAKE_SOURCE_DIR}/web/status_text.cpp)
  target_link_libraries(web_fuzz_parsers PUBLIC base Boost::headers)
  target_compile_options(web_fuzz_parsers PRIVATE -fsanitize=fuzzer-no-link)
  # The percent decoding of paths and forms is base's.
  target_compile_options(base PRIVATE -fsanitize=fuzzer-no-link)
endif()
foreach(name request_head form path body)
  lunch_fuzz_target(web_${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
  if(TARGET web_${name}_fuzz)
    target_link_libraries(web_${name}_fuzz web_fuzz_parsers)
  endif()
endforeach()
