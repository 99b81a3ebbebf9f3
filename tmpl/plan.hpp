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

struct Plan {
  std::string name;
  std::string text;
  std::vector<Op> ops;
  std::optional<base::Error> escape_error;  // returned by render() before any output
};

struct PlanAccess {
  static Template make(std::unique_ptr<Plan> plan) { return Template(std::move(plan)); }
  static const Plan* plan(const Template& page) { return page.plan_.get(); }
};

// Parses `text`, which the template keeps.
base::Result<Template> parse_owned(std::string name, std::string text);

}  // namespace tmpl
