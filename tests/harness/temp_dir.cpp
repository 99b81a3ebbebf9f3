/*
 * Creates a uniquely named directory with mkdtemp, keeps its path for building file names, and
 * deletes the whole tree on destruction.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/harness/harness.hpp"

namespace e2e {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/lunch-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // An exception leaving a destructor would end the program, so errors are dropped.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

bool TempDir::write(std::string_view name, std::string_view contents) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out);
}

bool TempDir::remove(std::string_view name) const {
  std::error_code ec;
  return std::filesystem::remove(file(name), ec);
}

}  // namespace e2e
