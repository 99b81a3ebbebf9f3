/*
 * Turns one template tag into an Action and words the error when it cannot. The reader takes the
 * opening trim marker first, then tries a comment, and only then looks for the closing braces,
 * since a comment may contain them. Failures are returned as Actions that keep the default Invalid
 * kind, and the description function later turns them into text.
 */
#include "tmpl/action.hpp"

#include "base/ascii.hpp"

namespace tmpl {

namespace {

constexpr size_t npos = std::string_view::npos;

// Without the white space that the trim markers drop (is_trim_space) at either end.
constexpr base::ByteSet kTrimSpaces(" \t\r\n");
std::string_view trim_spaces(std::string_view text) {
  return base::trim(text, kTrimSpaces);
}

// The action's text as an error shows it: quoted, cut short, control bytes escaped.
std::string quoted(std::string_view content) {
  constexpr size_t longest = 40;
  std::string out = "\"";
  for (size_t i = 0; i < content.size() && i < longest; ++i) {
    // Unsigned, so bytes from 0x80 up are not taken for control bytes and pass unchanged; byte
    // 0x01 comes out as \x01.
    const unsigned char ch = content[i];
    if (ch < 0x20 || ch == 0x7F || ch == '"' || ch == '\\') {
      out += ch == '"'    ? "\\\""
             : ch == '\\' ? "\\\\"
                          : std::string{'\\', 'x', base::kLowerHexDigits[ch >> 4],
                                        base::kLowerHexDigits[ch & 15]};
    } else {
      out += char(ch);
    }
  }
  if (content.size() > longest) out += "...";
  return out + "\"";
}

// The fault is kept as a view, so it must outlive the action; the callers here pass string
// literals.
Action invalid(std::string_view fault) {
  Action a;
  a.fault = fault;
  return a;
}

}  // namespace

Action read_action(std::string_view text, size_t open) {
  Action action;
  size_t begin = open + 2;
  // The marker needs white space after the dash: "{{-x}}" keeps "-x" as its content.
  if (begin + 1 < text.size() && text[begin] == '-' && is_trim_space(text[begin + 1])) {
    action.trim_before = true;
    begin += 2;
  }

  size_t first = begin;
  while (first < text.size() && is_trim_space(text[first])) ++first;
  if (text.substr(first).starts_with("/*")) {
    // A comment may hold "}}": it ends at "*/", which the closing delimiter must follow.
    const size_t close = text.find("*/", first + 2);
    if (close == npos) return invalid("unterminated comment");
    size_t after = close + 2;
    while (after < text.size() && is_trim_space(text[after])) ++after;
    const std::string_view rest = text.substr(after);
    if (rest.starts_with("}}")) {
      action.end = after + 2;
    } else if (after > close + 2 && rest.starts_with("-}}")) {
      action.trim_after = true;
      action.end = after + 3;
    } else {
      return invalid("comment ends before closing delimiter");
    }
    action.kind = ActionKind::Comment;
    return action;
  }

  const size_t close = text.find("}}", begin);
  if (close == npos) return invalid("unclosed action");
  size_t content_end = close;
  // The bound keeps the two markers from sharing a space. In "{{- -}}" begin is 4 and close is 5,
  // so the second dash stays content; otherwise content_end would be 3 and the length below would
  // wrap around.
  if (close >= begin + 2 && text[close - 1] == '-' && is_trim_space(text[close - 2])) {
    action.trim_after = true;
    content_end = close - 2;
  }
  action.end = close + 2;

  const std::string_view content = text.substr(begin, content_end - begin);
  // An action is told by its words; apart from {{if .}}, each is one word.
  const std::string_view trimmed = trim_spaces(content);
  if (trimmed.empty()) return invalid("empty action");
  if (trimmed == ".") {
    action.kind = ActionKind::Insert;
  } else if (trimmed == "else") {
    action.kind = ActionKind::Else;
  } else if (trimmed == "end") {
    action.kind = ActionKind::End;
  } else if (trimmed == "if") {
    return invalid("missing value for if");
  } else if (trimmed.size() > 3 && trimmed.starts_with("if") && is_trim_space(trimmed[2]) &&
             trim_spaces(trimmed.substr(3)) == ".") {
    action.kind = ActionKind::If;
  } else {
    // A fresh Action drops the trim flags and end set above; its empty fault marks it as unknown.
    Action unknown;
    unknown.unknown = trimmed;
    return unknown;
  }
  return action;
}

std::string fault_description(const Action& action) {
  if (!action.fault.empty()) return std::string(action.fault);
  return "unknown action " + quoted(action.unknown);
}

}  // namespace tmpl
