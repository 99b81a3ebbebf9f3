// The long part of a tokenizer run (text, attribute values, comments, raw text): finding the
// next of up to three stop bytes. SSE2 is always there on x86-64; the AVX2 loop, twice as
// wide, is taken when the processor has it. Internal to html/; the tests pick each loop in
// turn through set_wide_scan().
#pragma once

#include <cstddef>
#include <cstdint>

namespace html::detail {

enum class WideScan : uint8_t { SSE2, AVX2 };

// The loop scan() uses for runs past their first 16 bytes.
WideScan wide_scan();
// Selects a loop; false (and no change) when the processor lacks it.
bool set_wide_scan(WideScan loop);

// Set when the AVX2 loop is selected; read on every long run.
extern bool wide_scan_is_avx2;

// The first position in [from, end) whose byte is a, b or c, or end; AVX2 only.
size_t find_any_of_three_avx2(const unsigned char* bytes, size_t from, size_t end, char a, char b,
                              char c);

}  // namespace html::detail
