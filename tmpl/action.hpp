// The template language's actions: {{.}}, {{if .}}, {{else}}, {{end}}, {{/* comment */}},
// each with the optional trim markers "{{- " and " -}}".
#pragma once

#include <string>
#include <string_view>

namespace tmpl {

enum class ActionKind : uint8_t { Insert, If, Else, End, Comment, Invalid };

struct Action {
  ActionKind kind = ActionKind::Invalid;
  size_t end = 0;            // just past the closing "}}"
  bool trim_before = false;  // "{{- ": drop the white space before the action
  bool trim_after = false;   // " -}}": drop the white space after it
  std::string_view fault;    // for Invalid: the description of the fault; empty for an
                             // unknown action, whose trimmed text is `unknown`
  std::string_view unknown;
};

// Reads the action whose "{{" is at text[open]. The action refers to the text.
Action read_action(std::string_view text, size_t open);

// What is wrong with an Invalid action, as a parse error describes it.
std::string fault_description(const Action& action);

// The white space that the trim markers drop.
inline bool is_trim_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

}  // namespace tmpl
