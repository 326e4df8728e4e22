// Code page 437, the character set of the PC text screen.
//
// The program's texts are UTF-8 in the source; everything on the screen, in the keyboard and in
// typed answers is code page 437. These two conversions are the only bridge between the two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

// UTF-8 text to code page 437 bytes. ASCII passes unchanged; a character that code page 437
// lacks becomes '?'. Malformed UTF-8 bytes become '?' as well.
std::string EncodeCp437(std::string_view utf8);

// One code page 437 byte as UTF-8. Codes below 20h and 7Fh are shown as the graphic symbols of
// the PC character ROM, except 00h, which is a blank.
std::string_view Cp437ToUtf8(uint8_t code);

// Code page 437 bytes to UTF-8, byte by byte as above.
std::string DecodeCp437(std::string_view cp437);

// One UTF-8 character at the start of `text` (not empty), decoded strictly: shortest form, no
// surrogates, at most U+10FFFF.
struct Utf8Char {
  enum class Kind { kValid, kInvalid, kIncomplete };
  Kind kind = Kind::kInvalid;
  char32_t code_point = 0;  // with kValid
  // kValid: the character's bytes. kInvalid: the bytes of the broken sequence, at least 1 (a
  // bad lead byte alone; the lead and the continuation bytes before a bad one; all of a
  // sequence that is too long a form, a surrogate or beyond U+10FFFF). kIncomplete: `text` ends
  // inside the character, all of it so far well formed.
  size_t length = 1;
};
Utf8Char DecodeUtf8(std::string_view text);

// Decodes the UTF-8 sequence at text[i] and advances i past it; U+FFFD for a malformed one
// (DecodeUtf8's kInvalid and kIncomplete, past the bytes it names).
char32_t NextUtf8CodePoint(std::string_view text, size_t& i);

// The code page 437 code of one Unicode code point, or -1 when code page 437 has none.
int Cp437FromCodePoint(char32_t code_point);

}  // namespace zeb
