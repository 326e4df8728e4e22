// The one UTF-8 decoder of the tree: what it takes as a character, and how much of a broken or
// unfinished one it names.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace zeb {
namespace {

TEST(Utf8Test, DecodesOneCharacterStrictly) {
  using Kind = Utf8Char::Kind;
  struct Case {
    std::string bytes;
    Kind kind;
    char32_t code_point;  // with kValid
    size_t length;
  };
  const Case cases[] = {
      {"A", Kind::kValid, U'A', 1},
      {"\xC3\xA4x", Kind::kValid, U'ä', 2},
      {"\xE2\x94\x80", Kind::kValid, U'─', 3},
      {"\xF0\x9F\x98\x80", Kind::kValid, 0x1F600, 4},
      {"\x80", Kind::kInvalid, 0, 1},              // a continuation byte
      {"\xC0\x80", Kind::kInvalid, 0, 1},          // no lead byte of a shortest form
      {"\xF5\x80\x80\x80", Kind::kInvalid, 0, 1},  // beyond U+10FFFF by its lead
      {"\xE2\x94\x41", Kind::kInvalid, 0, 2},      // broken after two bytes
      {"\xE0\x80\x80", Kind::kInvalid, 0, 3},      // too long a form
      {"\xED\xA0\x80", Kind::kInvalid, 0, 3},      // a surrogate
      {"\xF4\x90\x80\x80", Kind::kInvalid, 0, 4},  // beyond U+10FFFF
      {"\xF0\x9F\x98", Kind::kIncomplete, 0, 3},   // the text ends inside it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Utf8Char decoded = DecodeUtf8(c.bytes);
    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_EQ(decoded.length, c.length);
    if (c.kind == Kind::kValid) {
      EXPECT_EQ(decoded.code_point, c.code_point);
    }
  }
}

}  // namespace
}  // namespace zeb
