// Quirks mode from the DOCTYPE token ("The initial insertion mode"): the public and system
// identifiers that old documents carry.
#include <array>
#include <string_view>

#include "base/ascii.hpp"
#include "html/tree_builder.hpp"

namespace html::detail {
namespace {

// Classifies a document as quirks, limited quirks or no quirks from its DOCTYPE token alone. The
// token's identifiers are lowercased once and then run through tests in a fixed order, where the
// first match returns: full quirks tests come first, and what falls through them all is no quirks.
// Entries in this table must be lower case, or they can never match. The array size must equal the
// number of entries, since a spare slot would hold an empty view, which is a prefix of every
// string.
constexpr std::array<std::string_view, 55> kQuirksPublicPrefixes = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Case-sensitive, so callers pass text that is already lowercased. Empty text matches none of the
// prefixes used here.
bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

}  // namespace

QuirksMode quirks_mode_of(const Token& doctype) {
  // The name is compared as it stands, without lowercasing, so it has to arrive in lower case to
  // pass.
  if (doctype.force_quirks || doctype.name != "html") return QuirksMode::Quirks;
  // A missing identifier becomes an empty string here, so the later tests consult the missing
  // flags to tell absent from present but empty.
  std::string public_id =
      doctype.public_id_missing ? std::string() : base::to_ascii_lower(doctype.public_id);
  std::string system_id =
      doctype.system_id_missing ? std::string() : base::to_ascii_lower(doctype.system_id);
  if (!doctype.public_id_missing) {
    // These three must match the whole identifier; "html" as a prefix would catch far more.
    if (public_id == "-//w3o//dtd w3 html strict 3.0//en//" ||
        public_id == "-/w3c/dtd html 4.0 transitional/en" || public_id == "html")
      return QuirksMode::Quirks;
    for (std::string_view prefix : kQuirksPublicPrefixes)
      if (public_id.starts_with(prefix)) return QuirksMode::Quirks;
  }
  // Has to run before the return for a missing public identifier, because this system identifier
  // forces quirks even on its own.
  if (!doctype.system_id_missing &&
      system_id == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")
    return QuirksMode::Quirks;
  // A plain <!DOCTYPE html> ends here.
  if (doctype.public_id_missing) return QuirksMode::NoQuirks;
  // The table's "html 4.0 transitional//" does not catch these, as "4.01" differs at the character
  // after "4.0".
  bool html401 = starts_with_any(
      public_id, {"-//w3c//dtd html 4.01 frameset//", "-//w3c//dtd html 4.01 transitional//"});
  // For these 4.01 identifiers the system identifier decides: absent gives full quirks, present,
  // even if empty, gives limited quirks below.
  if (doctype.system_id_missing && html401) return QuirksMode::Quirks;
  if (starts_with_any(public_id,
                      {"-//w3c//dtd xhtml 1.0 frameset//", "-//w3c//dtd xhtml 1.0 transitional//"}))
    return QuirksMode::LimitedQuirks;
  if (!doctype.system_id_missing && html401) return QuirksMode::LimitedQuirks;
  return QuirksMode::NoQuirks;
}

}  // namespace html::detail
