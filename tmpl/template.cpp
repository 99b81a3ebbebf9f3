/*
 * Builds and frees the single block that holds a plan and its ops, and defines the Template
 * members that need Plan's full type. Plan::make takes raw storage, constructs the Plan in it and
 * copies the ops behind; PlanDelete undoes that in reverse, destructor first and then the storage.
 */
#include <cstring>
#include <new>
#include <type_traits>

#include "tmpl/plan.hpp"

namespace tmpl {

namespace {

Op* block_ops(Plan* plan) {
  return reinterpret_cast<Op*>(plan + 1);
}

}  // namespace

Template::Template(std::unique_ptr<Plan, PlanDelete> plan) : plan_(std::move(plan)) {}
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
Template::~Template() = default;

std::unique_ptr<Plan, PlanDelete> Plan::make(std::string&& name, std::string&& text,
                                             const std::vector<Op>& ops) {
  // The ops are copied as bytes and PlanDelete runs no destructor for them, so Op must stay
  // trivially copyable.
  static_assert(std::is_trivially_copyable_v<Op>);
  void* block = ::operator new(sizeof(Plan) + ops.size() * sizeof(Op));
  std::unique_ptr<Plan, PlanDelete> plan(
      new (block) Plan{std::move(name), std::move(text), {}, ops.size()});
  if (!ops.empty()) std::memcpy(block_ops(plan.get()), ops.data(), ops.size() * sizeof(Op));
  return plan;
}

void PlanDelete::operator()(Plan* plan) const {
  plan->~Plan();
  ::operator delete(plan);
}

std::string_view Template::name() const {
  return plan_ ? std::string_view(plan_->name) : "";
}

}  // namespace tmpl
