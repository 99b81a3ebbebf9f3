// The escapers: each writes the data as it must appear in its language, through a Sink
// that adds the HTML markup escaping of the place.
#pragma once

#include <string_view>

#include "tmpl/context.hpp"
#include "tmpl/sink.hpp"
#include "tmpl/tmpl.hpp"

namespace tmpl {

// What replaces data that cannot stand where it is inserted.
inline constexpr std::string_view unsafe_url = "#unsafe";
inline constexpr std::string_view unsafe_css = "unsafe";

// Writes `data` escaped by `escaper`; false when a write failed.
bool escape(Escaper escaper, std::string_view data, Writer& out);

void escape_url(Language language, std::string_view data, Sink& out);
void escape_js(Language language, std::string_view data, Sink& out);
void escape_css(Language language, std::string_view data, Sink& out);

}  // namespace tmpl
