// Text routines shared by the whole program: German upper-casing, hexadecimal and the number
// text forms. Texts here are code page 437 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

// a-z to A-Z; the code page 437 umlauts 84h, 94h, 81h to 8Eh, 99h, 9Ah; the ISO-8859-1 umlauts
// E4h, F6h, FCh to C4h, D6h, DCh. Every other code, sharp s included, stays.
uint8_t UpcaseGerman(uint8_t ch);
std::string UpcaseGermanText(std::string_view text);
// a-z to A-Z only.
uint8_t UpcaseAscii(uint8_t ch);

// Upper-case hexadecimal, zero-padded on the left to min_width, never cut. 0 gives "0".
std::string FormatHex(uint32_t value, uint8_t min_width);
// The inverse for hexadecimal digits (either case), 32 bits kept; empty text gives 0.
uint32_t ParseHex(std::string_view text);

// Decimal without blanks or separators; a minus sign for negative values.
std::string FormatDecimal(int64_t value);
// Decimal right-aligned in a field of 2 (one leading blank for a single digit).
std::string FormatField2(int64_t value);
// Fixed point with exactly three decimals, "." as the point, rounded to the nearest with halves
// away from zero; never an exponent.
std::string FormatFixed3(double value);

// Writes the decimal digits of a non-negative value into out (room for 20) and returns their
// number. For the per-block paths, which must not allocate.
int DecimalDigits(uint64_t value, char* out);

}  // namespace zeb
