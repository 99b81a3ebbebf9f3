// application/x-www-form-urlencoded decoding and the media-type check for bodies.
#include "web/form.hpp"

#include <gtest/gtest.h>

namespace web::internal {
namespace {

// Checks form decoding and the media-type test against tables of inputs. Decoded fields are
// flattened to text such as "[a=1][a=2]", so one string comparison covers their order, repeated
// names and empty values. The decoding rows check fields and status separately, because a bad
// piece makes the status fail while the good pieces around it are still delivered.
std::string render(const std::vector<FormField>& fields) {
  std::string out;
  for (const FormField& f : fields) out += "[" + f.name + "=" + f.value + "]";
  return out;
}

TEST(Form, DecodingTable) {
  struct Case {
    const char* text;
    const char* want;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"day=mon&how=lunch", "[day=mon][how=lunch]", true},
      {"a=1&a=2", "[a=1][a=2]", true},
      {"&&a=1&", "[a=1]", true},
      {"flag", "[flag=]", true},
      {"=v", "[=v]", true},
      {"a=b=c", "[a=b=c]", true},
      {"a+b=c+d%20e", "[a b=c d e]", true},
      {"%41%62=%e2%82%ac", "[Ab=\xe2\x82\xac]", true},
      {"a=1;b=2&c=3", "[c=3]", false},
      {"a=%zz&b=2", "[b=2]", false},
      {"a=%4&b=2", "[b=2]", false},
      {"%=x&b=2", "[b=2]", false},
      {"a=1&b=%&c=;&d=4", "[a=1][d=4]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<FormField> fields;
    const base::Status status = decode_form(c.text, fields);
    EXPECT_EQ(render(fields), c.want);
    EXPECT_EQ(status.ok(), c.ok);
  }
  std::vector<FormField> fields;
  // Both pieces are bad, the first for its semicolon and the second for its lone percent sign; the
  // error reported is the first one's.
  EXPECT_EQ(decode_form("a;b=1&c=%", fields).error().text, "invalid semicolon separator in query");
}

TEST(Form, MediaType) {
  struct Case {
    const char* type;
    bool want;
  } cases[] = {
      {"application/x-www-form-urlencoded", true},
      {"Application/X-WWW-Form-URLEncoded", true},
      {"  application/x-www-form-urlencoded ; charset=utf-8", true},
      {"application/x-www-form-urlencoded;", true},
      {"multipart/form-data; boundary=x", false},
      {"application/octet-stream", false},
      {"", false},
      {"application/x-www-form-urlencodedx", false},
  };
  // Case, surrounding blanks and parameters after a semicolon don't matter, but the last row's
  // extra "x" shows that a matching prefix isn't enough.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(is_urlencoded_form(c.type), c.want);
  }
}

}  // namespace
}  // namespace web::internal
