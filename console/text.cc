/*
 * Turns numbers into text and hexadecimal text back into numbers, and upper-cases bytes, keeping
 * no state between calls. The decimal forms share DecimalDigits, while ParseHex folds case through
 * UpcaseAscii so that one letter range is enough.
 */
#include "console/text.h"

#include <cmath>
#include <cstdio>

namespace zeb {

uint8_t UpcaseAscii(uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? ch - ('a' - 'A') : ch;
}

uint8_t UpcaseGerman(uint8_t ch) {
  switch (ch) {
    case 0x84:
      return 0x8E;  // ä, code page 437
    case 0x94:
      return 0x99;  // ö
    case 0x81:
      return 0x9A;  // ü
    case 0xE4:
      return 0xC4;  // ä, ISO-8859-1
    case 0xF6:
      return 0xD6;  // ö
    case 0xFC:
      return 0xDC;  // ü
    default:
      return UpcaseAscii(ch);
  }
}

std::string UpcaseGermanText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpcaseGerman(static_cast<uint8_t>(c)));
  return out;
}

std::string FormatHex(uint32_t value, uint8_t min_width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Runs at least once, so 0 still gives a digit.
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (text.size() < min_width) text.insert(0, min_width - text.size(), '0');
  return text;
}

// Each digit moves the value up four bits: "1F" gives 1, then 1 * 16 + 15 = 31. Characters are not
// checked, so the text must hold hexadecimal digits only.
uint32_t ParseHex(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    const uint8_t ch = UpcaseAscii(static_cast<uint8_t>(c));
    const uint32_t digit = (ch >= 'A') ? ch - 'A' + 10 : ch - '0';
    value = (value << 4) + digit;
  }
  return value;
}

int DecimalDigits(uint64_t value, char* out) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

std::string FormatDecimal(int64_t value) {
  char digits[21];
  if (value < 0) {
    digits[0] = '-';
    // Negated as unsigned because the lowest int64_t has no positive counterpart; its digits come
    // out as 9223372036854775808.
    const int n = DecimalDigits(0 - static_cast<uint64_t>(value), digits + 1);
    return std::string(digits, n + 1);
  }
  return std::string(digits, DecimalDigits(static_cast<uint64_t>(value), digits));
}

std::string FormatField2(int64_t value) {
  std::string text = FormatDecimal(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
  return text;
}

std::string FormatFixed3(double value) {
  // Rounded to thousandths, halves away from zero, then printed without an exponent.
  const double scaled = std::round(value * 1000.0) / 1000.0;
  // The largest double has 309 digits before the point, so sign, point, decimals and terminator
  // fit.
  char text[400];
  std::snprintf(text, sizeof text, "%.3f", scaled);
  return text;
}

}  // namespace zeb
