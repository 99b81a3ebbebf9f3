# The HTML tokenizer: library, generated table check, unit and conformance tests.
# Included by html/CMakeLists.txt.

add_library(html_tokenizer
  tokenizer.cpp
  tokenizer_attributes.cpp
  tokenizer_text.cpp
  tokenizer_script.cpp
  tokenizer_tag.cpp
  tokenizer_comment.cpp
  tokenizer_doctype.cpp
  tokenizer_char_ref.cpp
  wide_scan.cpp)

if(LUNCH_TESTS)
add_executable(html_tokenizer_tests tests/tokenizer_test.cpp tests/wide_scan_test.cpp)
target_link_libraries(html_tokenizer_tests html_tokenizer GTest::gtest_main)
add_test(NAME html_tokenizer_tests COMMAND html_tokenizer_tests)

# The html5lib tokenizer suite, read from the shared test data folder.
add_executable(html_tokenizer_conformance_test tests/tokenizer_conformance_test.cpp)
target_link_libraries(html_tokenizer_conformance_test html_tokenizer GTest::gtest_main)
target_compile_definitions(html_tokenizer_conformance_test
  PRIVATE LUNCH_TESTDATA_DIR="${LUNCH_TESTDATA_DIR}")
add_test(NAME html5lib-tokenizer COMMAND html_tokenizer_conformance_test)
# A skipped GoogleTest run prints [  SKIPPED ]; CTest then reports the suite as skipped.
set_tests_properties(html5lib-tokenizer PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# html/char_refs.inc must be exactly what scripts/gen_char_refs.py writes.
lunch_generated_table_test(char_refs_generated gen_char_refs.py char_refs.inc)
endif()

if(LUNCH_BENCH)
  add_executable(html_tokenizer_bench bench/tokenizer_bench.cpp)
  target_link_libraries(html_tokenizer_bench html_tokenizer benchmark::benchmark)
  # The bench replaces operator new/delete (over malloc/free) to count allocations.
  target_compile_options(html_tokenizer_bench PRIVATE -Wno-mismatched-new-delete)
endif()

# Differential fuzzing: any input, fed whole and in pieces, gives the same tokens.
lunch_fuzz_target(html_tokenizer_fuzz fuzz/tokenizer_fuzz.cpp)
if(TARGET html_tokenizer_fuzz)
  target_link_libraries(html_tokenizer_fuzz html_tokenizer)
endif()
