// Parsing, in one pass: actions are read as they come, and the literal text between them
// is read by the context machine, so that each insert gets its escaper and each {{if}}
// its joined context before the plan is done.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "tmpl/action.hpp"
#include "tmpl/plan.hpp"
#include "tmpl/scan.hpp"

namespace tmpl {

namespace {

constexpr size_t npos = std::string_view::npos;

#if defined(__x86_64__)
// The next "{{" at or after `from`, 64 bytes at a time, the single '{' of a style sheet passed
// over inside the loop; `from` is left where fewer than 65 bytes remain.
[[gnu::target("avx2")]] size_t find_action_wide(std::string_view text, size_t& from) {
  const char* const data = text.data();
  const __m256i brace = _mm256_set1_epi8('{');
  for (; from + 65 <= text.size(); from += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + 32));
    const __m256i low_braces = _mm256_cmpeq_epi8(low, brace);
    const __m256i high_braces = _mm256_cmpeq_epi8(high, brace);
    if (_mm256_testz_si256(_mm256_or_si256(low_braces, high_braces),
                           _mm256_or_si256(low_braces, high_braces)))
      continue;
    uint64_t mask = uint64_t(unsigned(_mm256_movemask_epi8(low_braces))) |
                    uint64_t(unsigned(_mm256_movemask_epi8(high_braces))) << 32;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = from + size_t(__builtin_ctzll(mask));
      if (data[at + 1] == '{') return at;
    }
  }
  return npos;
}
#endif

// The next "{{" at or after `from`. The C library's search for one byte is the fastest
// narrow scan there is; a style sheet's few single '{' cost it a restart each.
size_t find_action(std::string_view text, size_t from) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) {
    if (const size_t at = find_action_wide(text, from); at != npos) return at;
  }
#endif
  const char* const end = text.data() + text.size();
  for (const char* at = text.data() + from; at + 1 < end;) {
    at = static_cast<const char*>(std::memchr(at, '{', size_t(end - 1 - at)));
    if (at == nullptr) return npos;
    if (at[1] == '{') return size_t(at - text.data());
    at += 2;  // at[1] is not '{'
  }
  return npos;
}

// Both jump fields are indexes into the plan's ops. They are recorded even when an escaping fault
// keeps the op from being pushed, so they may be followed only while the analysis is still
// running.
struct OpenIf {
  size_t at;         // offset of its "{{"
  size_t jump;       // its JumpIfEmpty op
  size_t else_jump;  // the Jump op of its {{else}}, npos before one
  Context before;    // the context at the {{if}}
  Context then_end;  // the context at the {{else}}
};

// Working space of one thread's parses, kept from one to the next: a parse allocates only
// what its template keeps, the plan with a copy of its ops.
struct Scratch {
  std::vector<OpenIf> ifs;
  std::vector<Span> kept;
  std::vector<Op> ops;

  static Scratch& of_this_thread() {
    thread_local Scratch scratch;
    scratch.ifs.clear();
    scratch.ops.clear();
    return scratch;
  }
};

class Parser {
 public:
  Parser(std::string_view name, std::string_view text)
      : name_(name),
        text_(text),
        scratch_(Scratch::of_this_thread()),
        ifs_(scratch_.ifs),
        kept_(scratch_.kept),
        ops_(scratch_.ops) {}

  const std::vector<Op>& ops() const { return ops_; }
  // The first escaping fault, which render() reports.
  std::optional<base::Error> take_fault() { return std::move(fault_); }

  base::Status run() {
    size_t literal = 0;
    bool trim_leading = false;
    for (;;) {
      const size_t open = find_action(text_, literal);
      size_t literal_end = open == npos ? text_.size() : open;
      const Action action = open == npos ? Action{} : read_action(text_, open);
      if (open != npos && action.kind == ActionKind::Invalid)
        return parse_error(open, fault_description(action));
      size_t begin = literal;
      if (trim_leading)
        while (begin < literal_end && is_trim_space(text_[begin])) ++begin;
      if (action.trim_before)
        while (literal_end > begin && is_trim_space(text_[literal_end - 1])) --literal_end;
      read_literal(begin, literal_end, open == npos);
      if (open == npos) break;
      if (base::Status done = take(action, open); !done) return done;
      literal = action.end;
      trim_leading = action.trim_after;
    }
    if (!ifs_.empty()) return parse_error(ifs_.back().at, "unclosed {{if}}: no {{end}}");
    return base::Ok{};
  }

 private:
  size_t line_at(size_t offset) const {
    return 1 + size_t(std::count(text_.begin(), text_.begin() + offset, '\n'));
  }

  base::Error parse_error(size_t at, std::string_view description) const {
    return base::Error{"template: " + std::string(name_) + ":" + std::to_string(line_at(at)) +
                       ": " + std::string(description)};
  }

  // The first escaping fault is kept; the context machine stops there, the syntax is
  // still checked to the end.
  void escape_fault(size_t at, std::string_view description) {
    if (!fault_) fault_ = parse_error(at, description);
  }

  bool analysing() const { return !fault_; }

  void read_literal(size_t begin, size_t end, bool last) {
    if (!analysing() || begin == end) return;
    // No context is asked after the last text: where it holds neither a comment nor
    // script, it goes to the output whole and cannot fail.
    if (last && holds_no_comment_or_script(context_, text_.substr(begin, end - begin))) {
      ops_.push_back({Step::Text, {}, begin, end - begin});
      return;
    }
    kept_.clear();
    const TextScan scan = context_after_text(context_, text_.substr(begin, end - begin), kept_);
    for (const Span& span : kept_)
      ops_.push_back({Step::Text, {}, begin + span.begin, span.end - span.begin});
    context_ = scan.context;
    if (context_.state == State::Error)
      escape_fault(begin + std::min(scan.fault_at, end - begin), fault_text(context_.fault));
  }

  // Whether the analysis goes on past an action at `at` in the current context.
  bool splits(size_t at) {
    if (!analysing()) return false;
    if (base::Status allowed = can_split_at(context_); !allowed) {
      escape_fault(at, allowed.error().text);
      return false;
    }
    return true;
  }

  base::Status take(const Action& action, size_t at) {
    switch (action.kind) {
      case ActionKind::Insert:
        if (analysing()) {
          base::Result<Escaping> escaping = escaper_for(context_);
          if (!escaping) {
            escape_fault(at, escaping.error().text);
          } else {
            ops_.push_back({Step::Insert, escaping->escaper, 0, 0});
            context_ = escaping->after;
          }
        }
        break;
      case ActionKind::If:
        ifs_.push_back({at, ops_.size(), npos, context_, context_});
        if (splits(at)) ops_.push_back({Step::JumpIfEmpty, {}, 0, 0});
        break;
      case ActionKind::Else: {
        if (ifs_.empty()) return parse_error(at, "{{else}} without {{if}}");
        OpenIf& open = ifs_.back();
        if (open.else_jump != npos) return parse_error(at, "a second {{else}} in one {{if}}");
        open.else_jump = ops_.size();
        if (splits(at)) {
          open.then_end = context_;
          ops_.push_back({Step::Jump, {}, 0, 0});
          ops_[open.jump].begin = ops_.size();
          context_ = open.before;
        }
        break;
      }
      case ActionKind::End: {
        if (ifs_.empty()) return parse_error(at, "{{end}} without {{if}}");
        const OpenIf open = ifs_.back();
        ifs_.pop_back();
        if (!splits(at)) break;
        const bool has_else = open.else_jump != npos;
        ops_[has_else ? open.else_jump : open.jump].begin = ops_.size();
        base::Result<Context> joined =
            join(has_else ? open.then_end : context_, has_else ? context_ : open.before);
        if (!joined)
          escape_fault(at, joined.error().text);
        else
          context_ = *joined;
        break;
      }
      case ActionKind::Comment:
        splits(at);
        break;
      case ActionKind::Invalid:
        break;
    }
    return base::Ok{};
  }

  std::string_view name_;
  std::string_view text_;
  Context context_;
  Scratch& scratch_;
  std::vector<OpenIf>& ifs_;
  std::vector<Span>& kept_;
  std::vector<Op>& ops_;
  std::optional<base::Error> fault_;
};

}  // namespace

base::Result<Template> parse_owned(std::string&& name, std::string&& text) {
  Parser parser(name, text);
  if (base::Status parsed = parser.run(); !parsed) return parsed.error();
  auto plan = Plan::make(std::move(name), std::move(text), parser.ops());
  plan->escape_error = parser.take_fault();
  return PlanAccess::make(std::move(plan));
}

base::Result<Template> parse(std::string name, std::string_view text) {
  return parse_owned(std::move(name), std::string(text));
}

base::Result<Template> parse_file_text(std::string_view path, std::string text) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == npos ? path : path.substr(slash + 1);
  return parse_owned(std::string(name), std::move(text));
}

}  // namespace tmpl
