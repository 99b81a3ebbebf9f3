#include "tmpl/action.hpp"

#include "base/ascii.hpp"

namespace tmpl {

namespace {

constexpr size_t npos = std::string_view::npos;

// The action's text as an error shows it: quoted, cut short, control bytes escaped.
std::string quoted(std::string_view content) {
  constexpr size_t longest = 40;
  std::string out = "\"";
  for (size_t i = 0; i < content.size() && i < longest; ++i) {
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

// Splits the action's content into at most three words.
size_t words_of(std::string_view content, std::string_view (&words)[3]) {
  size_t count = 0;
  size_t i = 0;
  while (i < content.size()) {
    while (i < content.size() && is_trim_space(content[i])) ++i;
    if (i == content.size()) break;
    size_t end = i;
    while (end < content.size() && !is_trim_space(content[end])) ++end;
    if (count == 3) return 4;
    words[count++] = content.substr(i, end - i);
    i = end;
  }
  return count;
}

Action invalid(std::string fault) {
  Action a;
  a.fault = std::move(fault);
  return a;
}

}  // namespace

Action read_action(std::string_view text, size_t open) {
  Action action;
  size_t begin = open + 2;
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
  if (close >= begin + 2 && text[close - 1] == '-' && is_trim_space(text[close - 2])) {
    action.trim_after = true;
    content_end = close - 2;
  }
  action.end = close + 2;

  const std::string_view content = text.substr(begin, content_end - begin);
  // The usual actions, each one word or two apart: told by their trimmed text alone.
  size_t from = 0, to = content.size();
  while (from < to && is_trim_space(content[from])) ++from;
  while (to > from && is_trim_space(content[to - 1])) --to;
  const std::string_view trimmed = content.substr(from, to - from);
  if (trimmed == ".") {
    action.kind = ActionKind::Insert;
    return action;
  }
  if (trimmed == "else" || trimmed == "end") {
    action.kind = trimmed == "end" ? ActionKind::End : ActionKind::Else;
    return action;
  }
  if (trimmed.size() > 3 && trimmed.starts_with("if") && is_trim_space(trimmed[2]) &&
      trimmed.back() == '.' && is_trim_space(trimmed[trimmed.size() - 2])) {
    size_t dot = 3;
    while (is_trim_space(trimmed[dot])) ++dot;
    if (dot == trimmed.size() - 1) {
      action.kind = ActionKind::If;
      return action;
    }
  }
  std::string_view words[3];
  const size_t count = words_of(content, words);
  if (count == 0) return invalid("empty action");
  if (count == 1 && words[0] == ".") {
    action.kind = ActionKind::Insert;
  } else if (count == 2 && words[0] == "if" && words[1] == ".") {
    action.kind = ActionKind::If;
  } else if (count == 1 && words[0] == "if") {
    return invalid("missing value for if");
  } else if (count == 1 && words[0] == "else") {
    action.kind = ActionKind::Else;
  } else if (count == 1 && words[0] == "end") {
    action.kind = ActionKind::End;
  } else {
    return invalid("unknown action " + quoted(trimmed));
  }
  return action;
}

}  // namespace tmpl
