// Content sniffing of replies without a declared type (WHATWG MIME Sniffing, "rules for
// identifying an unknown MIME type", sniff-scriptable).
#include "web/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace web::internal {
namespace {

using namespace std::string_literals;

TEST(Sniff, Table) {
  const std::string html = "text/html; charset=utf-8";
  const std::string text = "text/plain; charset=utf-8";
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      // HTML patterns: any letter case, leading whitespace skipped, a space or ">" after.
      {"<!DOCTYPE HTML>", html},
      {"<!doctype html><p>", html},
      {" \t\r\n\x0c<html>", html},
      {"<HEAD ", html},
      {"<script>", html},
      {"<iframe>", html},
      {"<h1>", html},
      {"<div>", html},
      {"<font>", html},
      {"<table>", html},
      {"<a href=x>", html},
      {"<style>", html},
      {"<title>", html},
      {"<b>", html},
      {"<body>", html},
      {"<br>", html},
      {"<p>", html},
      {"<!-- c -->", html},
      {"<!---->", text},  // "<!--" must be followed by a space or ">"
      {"<html", text},    // no tag-terminating byte
      {"<htmlx>", text},
      {"<h2>", text},                              // not a pattern
      {"\x0b<html>", "application/octet-stream"},  // VT is no whitespace byte here
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"  <?xml", "text/xml; charset=utf-8"},
      {"<?XML", text},
      {"%PDF-1.7", "application/pdf"},
      {" %PDF-1.7", text},  // no whitespace skipped before PDF
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      // Images, audio and video, fonts, archives.
      {"\x00\x00\x01\x00rest"s, "image/x-icon"},
      {"\x00\x00\x02\x00rest"s, "image/x-icon"},
      {"BMxx", "image/bmp"},
      {"GIF87a", "image/gif"},
      {"GIF89a...", "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"FORM\x00\x00\x00\x10"
       "AIFFxxxx"s,
       "audio/aiff"},
      {"ID3\x04", "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"RIFF\x10\x00\x00\x00"
       "AVI LIST"s,
       "video/avi"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00isommp41"s,
       "video/mp4"},
      {"\x00\x00\x00\x14"
       "ftypisom\x00\x00\x00\x00mp41"s,
       "video/mp4"},
      {"\x00\x00\x00\x14"
       "ftypisom\x00\x00\x00\x00qt  "s,
       "application/octet-stream"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"s, "video/webm"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska"s, "application/octet-stream"},
      {std::string(34, '\x00') + "LP", "application/vnd.ms-fontobject"},
      {"\x00\x01\x00\x00\x00\x10"s, "font/ttf"},
      {"OTTO", "font/otf"},
      {"ttcf", "font/collection"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"Rar!\x1A\x07\x00"s, "application/x-rar-compressed"},
      // Text or binary.
      {"Hello, world", text},
      {"caf\xC3\xA9 \x1b[0m", text},  // ESC (0x1B) is no binary data byte
      {"tab\tfeed\x0c", text},
      {"nul\x00"s, "application/octet-stream"},
      {"\x08", "application/octet-stream"},
      {"\x1c", "application/octet-stream"},
      {std::string(512, 'a') + '\x00', text},  // only the first 512 bytes count
      {std::string(600, ' ') + "<html>", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    EXPECT_EQ(sniff_content_type(c.body), c.want);
  }
}

}  // namespace
}  // namespace web::internal
