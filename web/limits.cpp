/*
 * Keeps one process-wide Limits object, overwritten by set_limits and read by reference.
 */
#include "web/internal_limits.hpp"

namespace web::internal {
namespace {

Limits current;

}  // namespace

const Limits& limits() {
  return current;
}

void set_limits(const Limits& limits) {
  current = limits;
}

}  // namespace web::internal
