#include "html/attribute_names.hpp"

#include <algorithm>
#include <array>

namespace html::detail {
namespace {

// Ordered by (namespace, name) for the binary search; an index once given out is stored in
// documents only while the process runs, so the order may change freely.
constexpr auto kNames = std::to_array<AttributeName>({
    {Namespace::None, "accept"},
    {Namespace::None, "accesskey"},
    {Namespace::None, "action"},
    {Namespace::None, "align"},
    {Namespace::None, "alt"},
    {Namespace::None, "aria-controls"},
    {Namespace::None, "aria-describedby"},
    {Namespace::None, "aria-expanded"},
    {Namespace::None, "aria-hidden"},
    {Namespace::None, "aria-label"},
    {Namespace::None, "aria-labelledby"},
    {Namespace::None, "async"},
    {Namespace::None, "autocomplete"},
    {Namespace::None, "bgcolor"},
    {Namespace::None, "border"},
    {Namespace::None, "cellpadding"},
    {Namespace::None, "cellspacing"},
    {Namespace::None, "charset"},
    {Namespace::None, "checked"},
    {Namespace::None, "class"},
    {Namespace::None, "color"},
    {Namespace::None, "cols"},
    {Namespace::None, "colspan"},
    {Namespace::None, "content"},
    {Namespace::None, "crossorigin"},
    {Namespace::None, "d"},
    {Namespace::None, "data-d"},
    {Namespace::None, "datetime"},
    {Namespace::None, "defer"},
    {Namespace::None, "dir"},
    {Namespace::None, "disabled"},
    {Namespace::None, "fill"},
    {Namespace::None, "for"},
    {Namespace::None, "form"},
    {Namespace::None, "headers"},
    {Namespace::None, "height"},
    {Namespace::None, "hidden"},
    {Namespace::None, "href"},
    {Namespace::None, "http-equiv"},
    {Namespace::None, "id"},
    {Namespace::None, "integrity"},
    {Namespace::None, "itemprop"},
    {Namespace::None, "label"},
    {Namespace::None, "lang"},
    {Namespace::None, "loading"},
    {Namespace::None, "media"},
    {Namespace::None, "method"},
    {Namespace::None, "multiple"},
    {Namespace::None, "name"},
    {Namespace::None, "nowrap"},
    {Namespace::None, "onclick"},
    {Namespace::None, "placeholder"},
    {Namespace::None, "rel"},
    {Namespace::None, "role"},
    {Namespace::None, "rows"},
    {Namespace::None, "rowspan"},
    {Namespace::None, "scope"},
    {Namespace::None, "selected"},
    {Namespace::None, "size"},
    {Namespace::None, "sizes"},
    {Namespace::None, "span"},
    {Namespace::None, "src"},
    {Namespace::None, "srcset"},
    {Namespace::None, "start"},
    {Namespace::None, "stroke"},
    {Namespace::None, "style"},
    {Namespace::None, "summary"},
    {Namespace::None, "tabindex"},
    {Namespace::None, "target"},
    {Namespace::None, "title"},
    {Namespace::None, "type"},
    {Namespace::None, "valign"},
    {Namespace::None, "value"},
    {Namespace::None, "viewBox"},
    {Namespace::None, "width"},
    {Namespace::None, "xmlns"},
    {Namespace::XLink, "actuate"},
    {Namespace::XLink, "arcrole"},
    {Namespace::XLink, "href"},
    {Namespace::XLink, "role"},
    {Namespace::XLink, "show"},
    {Namespace::XLink, "title"},
    {Namespace::XLink, "type"},
    {Namespace::XML, "lang"},
    {Namespace::XML, "space"},
    {Namespace::XMLNS, "xlink"},
    {Namespace::XMLNS, "xmlns"},
});

constexpr bool before(const AttributeName& a, const AttributeName& b) {
  return a.ns != b.ns ? a.ns < b.ns : a.local_name < b.local_name;
}
static_assert(std::is_sorted(kNames.begin(), kNames.end(), before));

}  // namespace

std::optional<uint32_t> interned_attribute(Namespace ns, std::string_view local_name) {
  const AttributeName key{ns, local_name};
  auto it = std::lower_bound(kNames.begin(), kNames.end(), key, before);
  if (it == kNames.end() || it->ns != ns || it->local_name != local_name) return std::nullopt;
  return static_cast<uint32_t>(it - kNames.begin());
}

AttributeName interned_attribute_name(uint32_t index) {
  return kNames[index];
}

}  // namespace html::detail
