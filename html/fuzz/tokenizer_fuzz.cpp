// Differential fuzz target: the tokens of an input must not depend on how it is cut into
// chunks, and next() must never ask for more input after finish(). The first bytes choose
// the initial state and the chunk sizes; the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "html/tokenizer.hpp"

namespace {

// Tokens in one comparable string; adjacent characters merged, as chunking may split them.
std::string tokenize(std::string_view input, html::Tokenizer::State state,
                     const std::vector<size_t>& chunks) {
  html::Tokenizer tokenizer;
  tokenizer.set_state(state);
  tokenizer.set_last_start_tag("title");
  std::string out, text;
  auto drain = [&](bool finished) {
    while (const html::Token* token = tokenizer.next()) {
      if (token->type == html::TokenType::Character) {
        text += token->characters;
        continue;
      }
      out += "#" + text + "\n";
      text.clear();
      out += std::to_string(int(token->type)) + " " + std::string(token->name) + " " + token->data +
             " " + token->public_id + " " + token->system_id + " " +
             std::to_string(token->self_closing) + std::to_string(token->force_quirks) +
             std::to_string(token->name_missing) + std::to_string(token->public_id_missing) +
             std::to_string(token->system_id_missing);
      for (const auto& attribute : token->attributes) {
        out.append(" ").append(attribute.name).append("=").append(attribute.value);
      }
      out += "\n";
      if (token->type == html::TokenType::EndOfFile) return;
    }
    if (finished) std::abort();  // nullptr after finish()
  };
  size_t at = 0;
  for (size_t i = 0; at < input.size(); ++i) {
    const size_t length = chunks.empty() ? input.size() : chunks[i % chunks.size()];
    tokenizer.feed(input.substr(at, length));
    at += std::min(length, input.size() - at);
    drain(false);
  }
  tokenizer.finish();
  drain(true);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const html::Tokenizer::State kStates[] = {
      html::Tokenizer::State::Data,      html::Tokenizer::State::RCDATA,
      html::Tokenizer::State::RAWTEXT,   html::Tokenizer::State::ScriptData,
      html::Tokenizer::State::PLAINTEXT, html::Tokenizer::State::CDATASection,
  };
  const html::Tokenizer::State state = kStates[data[0] % 6];
  const std::vector<size_t> chunks = {size_t(data[1] % 8 + 1), size_t(data[2] % 32 + 1),
                                      size_t(data[3] % 3 + 1)};
  const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (tokenize(input, state, {}) != tokenize(input, state, chunks)) std::abort();
  if (tokenize(input, state, {}) != tokenize(input, state, {1})) std::abort();
  return 0;
}
