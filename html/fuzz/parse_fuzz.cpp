// libFuzzer target: any bytes parse without a fault, and feeding them in two pieces builds
// the same tree as feeding them whole, as does parsing them with the document's index of
// previous siblings built from the start, as does feeding them a byte at a time while the
// stack's counts are checked after each byte. The first byte picks the scripting flag and the
// split point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/html.hpp"
#include "html/tree_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool scripting = (data[0] & 1) != 0;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = input.empty() ? 0 : (data[0] >> 1) % (input.size() + 1);

  html::Parser whole(html::Options{.scripting = scripting});
  whole.feed(input);
  whole.finish();
  std::string expected = html::dump_tree(whole.document());
  (void)html::menu_text(whole.document());

  html::Parser pieces(html::Options{.scripting = scripting});
  pieces.feed(input.substr(0, split));
  pieces.feed(input.substr(split));
  pieces.finish();
  if (html::dump_tree(pieces.document()) != expected) std::abort();

  html::detail::TreeBuilder indexed(html::Options{.scripting = scripting});
  indexed.edit.index_previous();
  indexed.feed(input);
  indexed.finish();
  if (html::dump_tree(indexed.document) != expected) std::abort();

  html::detail::TreeBuilder bytewise(html::Options{.scripting = scripting});
  for (size_t i = 0; i < input.size(); ++i) {
    bytewise.feed(input.substr(i, 1));
    if (!bytewise.stack_counts_hold()) std::abort();
  }
  bytewise.finish();
  if (!bytewise.stack_counts_hold() || html::dump_tree(bytewise.document) != expected) std::abort();
  return 0;
}
