// Reading a file whole with plain system calls, for the programs that own their I/O.
#pragma once

#include <string>

#include "base/result.hpp"

namespace base {

// The file's bytes: open, reads until the end, close. Errors read "open PATH: <system
// message>" or "read PATH: <system message>", the message as strerror words it.
Result<std::string> read_file(const std::string& path);

// "OPERATION PATH: <system message>" for an error number, as read_file words its errors.
Error file_error(const char* operation, const std::string& path, int error);

}  // namespace base
