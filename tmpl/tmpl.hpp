// The page template: HTML with {{.}}, {{if .}} {{else}} {{end}}, {{/* */}} and the trim
// markers {{- and -}}. Every insert of the data is escaped by the HTML context it stands in;
// the contexts are worked out while the template is parsed, before anything is written.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tmpl {

// Where a rendered page goes, piece by piece.
class Writer {
 public:
  virtual ~Writer() = default;
  // False when the output failed (the client went away); rendering stops there.
  virtual bool write(std::string_view bytes) = 0;
};

struct Plan;
struct PlanDelete {
  void operator()(Plan* plan) const;
};

// A parsed template: its text, the plan of literal pieces and escaped inserts, or the
// escaping error that render() reports before writing anything.
class Template {
 public:
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;
  ~Template();

  std::string_view name() const;

 private:
  explicit Template(std::unique_ptr<Plan, PlanDelete> plan);
  friend struct PlanAccess;  // the parser builds templates, the renderer reads them

  std::unique_ptr<Plan, PlanDelete> plan_;
};

// Parses `text` as the template `name`; a syntax error reads "template: NAME:LINE: ...".
base::Result<Template> parse(std::string name, std::string_view text);

// Parses `text`, the bytes of the file at `path`, as the template named after the file's
// base name (so a page's errors read the same wherever it was read from); the template
// keeps the text.
base::Result<Template> parse_file_text(std::string_view path, std::string text);

// Writes the page with `data` as the template's one value. An escaping error of the
// template is returned before any byte is written; a failed write stops the page there.
base::Status render(const Template& page, Writer& out, std::string_view data);

}  // namespace tmpl
