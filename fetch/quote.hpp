// Quoting of addresses and header values inside error texts: the text in double quotes, with
// every byte that could confuse a reader of the log written as an escape.
#pragma once

#include <string>
#include <string_view>

namespace fetch {

// `"` + text + `"`: a backslash before `"` and `\`; \a \b \f \n \r \t \v for those controls;
// \xhh (lower-case hex) for any other control byte, DEL and each byte that is not part of
// valid UTF-8; \uhhhh (or \Uhhhhhhhh above U+FFFF) for other characters that are not
// printable; printable characters, ASCII or not, as they are.
std::string quote(std::string_view text);

// operation + " " + quote(address) + ": " + cause: the shape of every address-bearing error.
std::string address_error(std::string_view operation, std::string_view address,
                          std::string_view cause);

}  // namespace fetch
