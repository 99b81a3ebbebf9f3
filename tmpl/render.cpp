// Rendering walks the plan: literal text and escaped data go straight to the Writer.
#include "tmpl/escape.hpp"
#include "tmpl/plan.hpp"

namespace tmpl {

// Nothing is undone on failure: the first write that returns false ends the walk, and what earlier
// ops wrote stays in `out`.
base::Status render(const Template& page, Writer& out, std::string_view data) {
  const Plan* plan = PlanAccess::plan(page);
  if (plan == nullptr) return base::Error{"template: render of a moved-from template"};
  if (plan->escape_error) return *plan->escape_error;
  const std::string_view text = plan->text;
  const Op* const ops = plan->ops();
  // Jumps set `i` themselves, so the loop header has no increment. A target equal to op_count ends
  // the walk, which lets a branch be the last thing on a page.
  for (size_t i = 0; i < plan->op_count;) {
    const Op& op = ops[i];
    bool written = true;
    switch (op.step) {
      case Step::Text:
        written = out.write(text.substr(op.begin, op.length));
        ++i;
        break;
      case Step::Insert:
        written = escape(op.escaper, data, out);
        ++i;
        break;
      case Step::JumpIfEmpty:
        i = data.empty() ? op.begin : i + 1;
        break;
      case Step::Jump:
        i = op.begin;
        break;
    }
    if (!written) return base::Error{"template: " + plan->name + ": output failed"};
  }
  return base::Ok{};
}

}  // namespace tmpl
