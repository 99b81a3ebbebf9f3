// What parsing leaves for rendering: the template text, and a flat list of steps over it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "tmpl/context.hpp"
#include "tmpl/tmpl.hpp"

namespace tmpl {

enum class Step : uint8_t {
  Text,         // write text[begin, begin + length)
  Insert,       // write the data through `escaper`
  JumpIfEmpty,  // {{if .}}: go to `target` when the data is empty
  Jump,         // {{else}}: go to `target`
};

struct Op {
  Step step;
  Escaper escaper;
  size_t begin;   // Text: first byte; jumps: the target op
  size_t length;  // Text: byte count
};

// One allocation: the plan, and its ops right after it.
struct Plan {
  std::string name;
  std::string text;
  std::optional<base::Error> escape_error;  // returned by render() before any output
  size_t op_count = 0;

  // A plan of these fields, with room for `ops` copied behind it.
  static std::unique_ptr<Plan, PlanDelete> make(std::string&& name, std::string&& text,
                                                const std::vector<Op>& ops);

  const Op* ops() const { return reinterpret_cast<const Op*>(this + 1); }
};
static_assert(sizeof(Plan) % alignof(Op) == 0, "the ops follow the plan aligned");

struct PlanAccess {
  static Template make(std::unique_ptr<Plan, PlanDelete> plan) { return Template(std::move(plan)); }
  static const Plan* plan(const Template& page) { return page.plan_.get(); }
};

// Parses `text`, which the template keeps.
base::Result<Template> parse_owned(std::string&& name, std::string&& text);

}  // namespace tmpl
