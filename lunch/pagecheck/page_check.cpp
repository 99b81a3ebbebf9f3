// lunch-page-check [FILE]: loads a page template the way the server does for every request
// and says whether the server could show it. A page that fails to load makes the server
// close each connection with no reply; a page whose inserts cannot be escaped renders
// nothing. Both are found here before a visitor meets them.
//
// Prints "FILE: ok" and exits 0 for a good page; otherwise prints the error, in the words
// of the server's log ("template: home.zehtml:LINE: ..."), and exits 1.
#include <cstdio>
#include <string>
#include <string_view>

#include "tmpl/tmpl.hpp"

namespace {

// Rendering is only run for its check; the page's bytes are not wanted.
class Discard final : public tmpl::Writer {
 public:
  bool write(std::string_view) override { return true; }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fprintf(stderr, "usage: lunch-page-check [FILE]   (default: home.zehtml)\n");
    return 2;
  }
  // The server reads home.zehtml from its working directory.
  const std::string path = argc == 2 ? argv[1] : "home.zehtml";

  auto page = tmpl::load_file(path);
  if (!page) return fail(page.error().text);
  // The escaping of every insert is settled when the page is parsed; rendering reports a
  // failed settlement before any output, whatever the menu text is.
  Discard out;
  if (base::Status rendered = tmpl::render(*page, out, ""); !rendered) {
    return fail(rendered.error().text);
  }
  std::printf("%s: ok\n", path.c_str());
  return 0;
}
