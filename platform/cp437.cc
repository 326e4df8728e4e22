/*
 * Converts between UTF-8 and code page 437 with one table of glyphs, indexed by code in one
 * direction and searched in the other. Encoding goes character by character through the strict
 * decoder, and whatever fails there or is not found ends up as '?'. The two directions are not
 * exact inverses: the symbols shown for codes 01h to 1Fh and 7Fh do not encode back to those
 * codes.
 */
#include "platform/cp437.h"

#include <array>

namespace zeb {
namespace {

// The glyph of every code as the PC character ROM draws it.
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  "►",  "◄", "↕",
    "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",  "$", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5",  "6",  "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I",  "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",  "\\", "]", "^",
    "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",  "o",  "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü",  "é",  "â", "ä",
    "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö",  "ò",  "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  "¿",  "⌐", "¬",
    "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║",  "╗",  "╝", "╜",
    "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═",  "╬",  "╧", "╨",
    "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α",  "ß",  "Γ", "π",
    "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±", "≥", "≤",  "⌠",  "⌡", "÷",
    "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

}  // namespace

Utf8Char DecodeUtf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Reads the first byte unconditionally, so the text must not be empty.
  const uint8_t lead = byte(0);
  Utf8Char c;
  if (lead < 0x80) return {Utf8Char::Kind::kValid, lead, 1};
  size_t length;
  char32_t minimum;
  // The lead byte gives the length and the top bits; each further byte adds six. E2h 98h BAh gives
  // 2, then 98h, then 263Ah. C0h and C1h are left out, as they could only start a form that is too
  // long.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, c.code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, c.code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, c.code_point = lead & 0x07;
  } else {
    return c;  // a continuation byte or no lead byte of a shortest form
  }
  for (size_t k = 1; k < length; ++k) {
    // The end is tested before byte k is read, so a cut-off character is told apart from a broken
    // one.
    if (k >= text.size()) return {Utf8Char::Kind::kIncomplete, 0, text.size()};
    // The offending byte is not counted, so it is decoded afresh: E2h 41h gives one error of
    // length 1, then 'A'.
    if ((byte(k) & 0xC0) != 0x80) return {Utf8Char::Kind::kInvalid, 0, k};
    c.code_point = (c.code_point << 6) | (byte(k) & 0x3F);
  }
  c.length = length;
  const bool surrogate = c.code_point >= 0xD800 && c.code_point <= 0xDFFF;
  // Two-byte forms cannot fall below their minimum, but longer ones can: E0h 80h 80h decodes to 0,
  // below 800h.
  c.kind = c.code_point < minimum || c.code_point > 0x10FFFF || surrogate ? Utf8Char::Kind::kInvalid
                                                                          : Utf8Char::Kind::kValid;
  return c;
}

char32_t NextUtf8CodePoint(std::string_view text, size_t& i) {
  const Utf8Char c = DecodeUtf8(text.substr(i));
  // The length is at least 1 in each case, so a loop over i always moves on.
  i += c.length;
  return c.kind == Utf8Char::Kind::kValid ? c.code_point : 0xFFFD;
}

namespace {

char32_t FirstCodePoint(std::string_view glyph) {
  size_t i = 0;
  return NextUtf8CodePoint(glyph, i);
}

}  // namespace

int Cp437FromCodePoint(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  // The search begins at 80h, as ASCII is already answered above; the symbols of the low codes are
  // therefore never found.
  for (int code = 0x80; code < 256; ++code) {
    if (FirstCodePoint(kGlyphs[code]) == code_point) return code;
  }
  return -1;
}

std::string EncodeCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextUtf8CodePoint(utf8, i);
    const int code = Cp437FromCodePoint(cp);
    // U+FFFD is not in the table either, so malformed input takes the same path: "Ü€" becomes 9Ah
    // 3Fh.
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return out;
}

// The view points into the constant table and stays valid for the whole run.
std::string_view Cp437ToUtf8(uint8_t code) {
  return kGlyphs[code];
}

std::string DecodeCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  // Without the cast, codes from 80h on would be negative indexes where char is signed.
  for (char c : cp437) out += kGlyphs[static_cast<uint8_t>(c)];
  return out;
}

}  // namespace zeb
