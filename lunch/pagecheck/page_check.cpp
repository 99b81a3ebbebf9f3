// lunch-page-check [--render MENU_TEXT] [FILE]: loads a page template the way the server does
// for every request and says whether the server could show it. A page that fails to load
// makes the server close each connection with no reply; a page whose inserts cannot be
// escaped renders nothing. Both are found here before a visitor meets them.
//
// Prints "FILE: ok" and exits 0 for a good page; otherwise prints the error, in the words
// of the server's log ("template: home.zehtml:LINE: ..."), and exits 1. With --render, a good
// page is printed instead, as the server would send it with MENU_TEXT as the menu text.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file.hpp"
#include "tmpl/tmpl.hpp"

namespace {

// Without --render, rendering is only run for its check; the page's bytes are not wanted.
class Output final : public tmpl::Writer {
 public:
  explicit Output(bool print) : print_(print) {}
  bool write(std::string_view bytes) override {
    return !print_ || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  }

 private:
  bool print_;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::optional<std::string> menu;
  if (args.size() >= 2 && args[0] == "--render") {
    menu = std::string(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].size() > 1 && args[0][0] == '-')) {
    std::fprintf(stderr,
                 "usage: lunch-page-check [--render MENU_TEXT] [FILE]   (default: home.zehtml)\n");
    return 2;
  }
  // The server reads home.zehtml from its working directory.
  const std::string path = args.empty() ? "home.zehtml" : std::string(args[0]);

  auto text = base::read_file(path);
  if (!text) return fail(text.error().text);
  auto page = tmpl::parse_file_text(path, std::move(*text));
  if (!page) return fail(page.error().text);
  // The escaping of every insert is settled when the page is parsed; rendering reports a
  // failed settlement before any output, whatever the menu text is.
  Output out(menu.has_value());
  if (base::Status rendered = tmpl::render(*page, out, menu.value_or("")); !rendered) {
    return fail(rendered.error().text);
  }
  if (!menu) std::printf("%s: ok\n", path.c_str());
  return 0;
}
