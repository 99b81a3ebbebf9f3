// The list of active formatting elements: pushing with the Noah's Ark clause,
// reconstruction, clearing to the last marker, and the adoption agency algorithm.
#include <algorithm>

#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {

// An element is in the list at most once, usually near its end: the searches start there.
bool TreeBuilder::in_formatting(NodeId element) const {
  return std::find(formatting.rbegin(), formatting.rend(), element) != formatting.rend();
}

void TreeBuilder::remove_formatting(NodeId element) {
  auto it = std::find(formatting.rbegin(), formatting.rend(), element);
  if (it != formatting.rend()) formatting.erase(std::next(it).base());
}

// "Push onto the list of active formatting elements": at most three equal elements
// (same name, namespace and attributes) after the last marker; the earliest goes.
void TreeBuilder::push_formatting(NodeId element) {
  size_t equal = 0, earliest = 0;
  for (size_t i = formatting.size(); i-- > 0;) {
    NodeId entry = formatting[i];
    if (entry == kNoNode) break;
    if (tag(entry) == tag(element) && ns(entry) == ns(element) &&
        edit.raw_name(entry) == edit.raw_name(element) && edit.same_attributes(entry, element)) {
      ++equal;
      earliest = i;
    }
  }
  if (equal >= 3) formatting.erase(formatting.begin() + static_cast<ptrdiff_t>(earliest));
  formatting.push_back(element);
}

// "Reconstruct the active formatting elements", past the first step's checks: the last entry is
// an element no longer on the stack.
void TreeBuilder::reopen_formatting() {
  size_t i = formatting.size() - 1;
  while (i > 0) {
    if (formatting[i - 1] == kNoNode || in_stack(formatting[i - 1])) break;
    --i;
  }
  for (; i < formatting.size(); ++i) {
    InsertionPlace place = insertion_place();
    NodeId element = edit.clone_element(formatting[i]);
    edit.insert(place.parent, element, place.before);
    push(element);
    formatting[i] = element;
  }
}

void TreeBuilder::clear_formatting_to_marker() {
  while (!formatting.empty()) {
    NodeId entry = formatting.back();
    formatting.pop_back();
    if (entry == kNoNode) return;
  }
}

// "Adoption agency algorithm".
bool TreeBuilder::adoption_agency(const TagToken& t) {
  NodeId subject_node = current();
  // The common case, the end tag of the current node, which is the list's last element of
  // that name after the last marker: in scope, no furthest block above it, so it is popped
  // and leaves the list (the first pass of the outer loop, with no search of the whole list).
  for (size_t i = formatting.size(); i-- > 0;) {
    if (formatting[i] == kNoNode) break;
    if (same_name(formatting[i], t)) {
      if (formatting[i] != subject_node) break;
      pop();
      formatting.erase(formatting.begin() + static_cast<ptrdiff_t>(i));
      return true;
    }
  }
  return adoption_agency_in_full(t);
}

bool TreeBuilder::adoption_agency_in_full(const TagToken& t) {
  NodeId subject_node = current();
  if (same_name(subject_node, t) && !in_formatting(subject_node)) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    // The last formatting element with this name after the last marker.
    size_t formatting_index = SIZE_MAX;
    for (size_t i = formatting.size(); i-- > 0;) {
      if (formatting[i] == kNoNode) break;
      if (same_name(formatting[i], t)) {
        formatting_index = i;
        break;
      }
    }
    if (formatting_index == SIZE_MAX) return false;
    NodeId formatting_element = formatting[formatting_index];
    if (formatting_element == current()) {
      // The common case, the end tag of the current node: it is in scope and no furthest block
      // lies above it, so it is popped and leaves the list.
      pop();
      formatting.erase(formatting.begin() + static_cast<ptrdiff_t>(formatting_index));
      return true;
    }
    const size_t formatting_stack_index = stack_index(formatting_element);
    if (formatting_stack_index == open.size()) {
      formatting.erase(formatting.begin() + static_cast<ptrdiff_t>(formatting_index));
      return true;
    }
    if (!node_in_scope(formatting_element)) return true;

    size_t furthest_index = SIZE_MAX;
    for (size_t i = formatting_stack_index + 1; i < open.size(); ++i) {
      if (is_special(ns(open[i]), tag(open[i]))) {
        furthest_index = i;
        break;
      }
    }
    if (furthest_index == SIZE_MAX) {
      pop_to(formatting_stack_index);
      formatting.erase(formatting.begin() + static_cast<ptrdiff_t>(formatting_index));
      return true;
    }
    NodeId furthest_block = open[furthest_index];
    NodeId common_ancestor = open[formatting_stack_index - 1];
    size_t bookmark = formatting_index;
    NodeId last_node = furthest_block;
    size_t node_index = furthest_index;
    for (int inner = 1;; ++inner) {
      --node_index;
      NodeId node = open[node_index];
      if (node == formatting_element) break;
      auto entry = std::find(formatting.begin(), formatting.end(), node);
      if (inner > 3 && entry != formatting.end()) {
        if (static_cast<size_t>(entry - formatting.begin()) < bookmark) --bookmark;
        formatting.erase(entry);
        entry = formatting.end();
      }
      if (entry == formatting.end()) {
        erase_from_stack(node_index);
        continue;
      }
      NodeId replacement = edit.clone_element(node);
      *entry = replacement;
      replace_in_stack(node_index, replacement);
      node = replacement;
      if (last_node == furthest_block)
        bookmark = static_cast<size_t>(entry - formatting.begin()) + 1;
      edit.detach(last_node);
      edit.append(node, last_node);
      last_node = node;
    }
    edit.detach(last_node);
    InsertionPlace place = insertion_place(common_ancestor);
    edit.insert(place.parent, last_node, place.before);

    NodeId element = edit.clone_element(formatting_element);
    edit.move_children(furthest_block, element);
    edit.append(furthest_block, element);

    // The formatting element's entry gives way to the new element at the bookmark.
    auto old_entry = std::find(formatting.begin(), formatting.end(), formatting_element);
    size_t old_index = static_cast<size_t>(old_entry - formatting.begin());
    formatting.erase(old_entry);
    if (old_index < bookmark) --bookmark;
    formatting.insert(formatting.begin() + static_cast<ptrdiff_t>(bookmark), element);

    remove_from_stack(formatting_element);
    insert_into_stack(stack_index(furthest_block) + 1, element);
  }
  return true;
}

}  // namespace html::detail
