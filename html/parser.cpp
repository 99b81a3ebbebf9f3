// html::Parser: owns the tree builder (and with it the tokenizer and the document), and the
// setup of the fragment parsing algorithm.
#include "base/ascii.hpp"
#include "html/tag_lookup.hpp"
#include "html/tag_sets.hpp"
#include "html/tree_builder.hpp"

namespace html {

namespace detail {

// "Parsing HTML fragments": the context element decides the tokenizer state and the mode.
void TreeBuilder::start_fragment(const FragmentContext& fragment) {
  const std::string name = base::to_ascii_lower(fragment.name);
  Tag context_tag = lookup_tag(name);
  context = edit.create_element(fragment.ns, context_tag, name, {},
                                fragment.ns == Namespace::SVG      ? AttributeAdjustment::SVG
                                : fragment.ns == Namespace::MathML ? AttributeAdjustment::MathML
                                                                   : AttributeAdjustment::None);
  if (fragment.ns == Namespace::HTML) {
    switch (context_tag) {
      case Tag::Title:
      case Tag::Textarea:
        tokenizer.set_state(Tokenizer::State::RCDATA);
        break;
      case Tag::Style:
      case Tag::Xmp:
      case Tag::Iframe:
      case Tag::Noembed:
      case Tag::Noframes:
        tokenizer.set_state(Tokenizer::State::RAWTEXT);
        break;
      case Tag::Script:
        tokenizer.set_state(Tokenizer::State::ScriptData);
        break;
      case Tag::Noscript:
        if (scripting) tokenizer.set_state(Tokenizer::State::RAWTEXT);
        break;
      case Tag::Plaintext:
        tokenizer.set_state(Tokenizer::State::PLAINTEXT);
        break;
      default:
        break;
    }
    // The tokenizer has emitted no start tag, so no end tag is "appropriate" in these
    // states: "</script>" in a script context stays text.
  }
  NodeId root =
      edit.create_element(Namespace::HTML, Tag::Html, "html", {}, AttributeAdjustment::None);
  edit.append(0, root);
  push(root);
  if (is(context, Tag::Template)) template_modes.push_back(InsertionMode::InTemplate);
  reset_insertion_mode();
}

}  // namespace detail

Parser::Parser(Options options) : builder_(std::make_unique<detail::TreeBuilder>(options)) {}

Parser::Parser(Options options, const FragmentContext& context)
    : builder_(std::make_unique<detail::TreeBuilder>(options, context)) {}

Parser::~Parser() = default;

void Parser::feed(std::string_view bytes) {
  builder_->feed(bytes);
}
void Parser::finish() {
  builder_->finish();
}
const Document& Parser::document() const {
  return builder_->document;
}
Document Parser::take_document() {
  return std::move(builder_->document);
}

}  // namespace html
