# libFuzzer targets for the client's readers of outside input: the meal-page address and the
# Location it is redirected to, the response head and the gzip body (LUNCH_FUZZ builds only).
foreach(name address response)
  lunch_fuzz_target(fetch_${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
  if(TARGET fetch_${name}_fuzz)
    target_link_libraries(fetch_${name}_fuzz fetch ZLIB::ZLIB)
  endif()
endforeach()
if(TARGET fetch_address_fuzz)
  target_compile_options(fetch PRIVATE -fsanitize=fuzzer-no-link)
endif()
