/*
 * Defines Template's special members where Plan is complete, as destroying its unique_ptr
 * requires, and names a moved-from template "".
 */
#include "tmpl/plan.hpp"

namespace tmpl {

Template::Template(std::unique_ptr<Plan> plan) : plan_(std::move(plan)) {}
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
Template::~Template() = default;

std::string_view Template::name() const {
  return plan_ ? std::string_view(plan_->name) : "";
}

}  // namespace tmpl
