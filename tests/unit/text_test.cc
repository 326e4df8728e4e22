// The text routines: German upper-casing, hexadecimal, the number forms, capacity and time texts.
#include "console/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/select_drive.h"
#include "platform/cp437.h"
#include "progress/progress.h"

namespace zeb {
namespace {

// The lower-case umlauts come as code page 437 bytes (84h, 94h, 81h) and as Latin-1 bytes (E4h,
// F6h, FCh), and each stays in its own encoding. E1h, the code page 437 sharp s, has no capital
// there and is kept.
TEST(UpcaseGerman, MapsAsciiAndBothUmlautForms) {
  const struct {
    uint8_t in, out;
  } cases[] = {{'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {0x84, 0x8E}, {0x94, 0x99},
               {0x81, 0x9A}, {0xE4, 0xC4}, {0xF6, 0xD6}, {0xFC, 0xDC}, {0xE1, 0xE1}, {0x8E, 0x8E}};
  // The braces turn the byte into an int, since a uint8_t would be printed as a character.
  for (const auto& c : cases) EXPECT_EQ(UpcaseGerman(c.in), c.out) << int{c.in};
  EXPECT_EQ(UpcaseGermanText("/hilfe"), "/HILFE");
  EXPECT_EQ(UpcaseAscii(0x84), 0x84);  // the plain rule leaves umlauts alone
}

// The second argument is a minimum width: 100h with width 2 keeps its three digits, and zero with
// width 0 still gives one.
TEST(Hex, FormatsPaddedNeverCut) {
  EXPECT_EQ(FormatHex(0, 2), "00");
  EXPECT_EQ(FormatHex(0x6C, 2), "6C");
  EXPECT_EQ(FormatHex(0x100, 2), "100");
  EXPECT_EQ(FormatHex(0, 0), "0");
  EXPECT_EQ(FormatHex(0xFFFFFFFF, 2), "FFFFFFFF");
}

// With nine digits the leading 1 is shifted out. Empty text gives 0, so the result alone cannot
// tell it from "0".
TEST(Hex, ParsesEitherCase) {
  EXPECT_EQ(ParseHex("6C"), 0x6Cu);
  EXPECT_EQ(ParseHex("6c"), 0x6Cu);
  EXPECT_EQ(ParseHex("00F"), 0x0Fu);
  EXPECT_EQ(ParseHex(""), 0u);
  EXPECT_EQ(ParseHex("123456789"), 0x23456789u);  // 32 bits kept
}

TEST(NumberForms, DecimalFieldAndFixedPoint) {
  EXPECT_EQ(FormatDecimal(0), "0");
  EXPECT_EQ(FormatDecimal(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(FormatDecimal(-1), "-1");
  EXPECT_EQ(FormatField2(1), " 1");
  EXPECT_EQ(FormatField2(64), "64");
  EXPECT_EQ(FormatFixed3(0), "0.000");
  EXPECT_EQ(FormatFixed3(1), "1.000");
  EXPECT_EQ(FormatFixed3(0.0625), "0.063");  // a half rounds away from zero
  EXPECT_EQ(FormatFixed3(12345678.9), "12345678.900");
}

// A thousandth is 1,000,000 bytes, so 976 sectors (499,712 bytes) would still round down. The
// INT64_MAX rows give byte counts near 2 to the power 72 and 75, which a 64-bit product could not
// hold.
TEST(Capacity, ExactToTheThousandth) {
  const struct {
    SectorNumber sectors;
    uint16_t size;
    const char* text;
  } cases[] = {
      {1000000000, 512, "512.000"},
      {1000000000, 4096, "4096.000"},
      {0, 512, "0.000"},
      {1, 512, "0.000"},
      {977, 512, "0.001"},  // 500224 bytes: just over half a thousandth
      {INT64_MAX, 512, "4722366482869.645"},
      {INT64_MAX, 4096, "37778931862957.162"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCapacityGb(c.sectors, c.size), c.text) << c.sectors;
}

// Smaller units are cut, not rounded: 1 d 3 drops 46 minutes, and 59.9 stays at 59 secs.
TEST(RemainingTime, EveryForm) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {86400 + 3 * 3600 + 46 * 60 + 40, "1 d 3"},
      {3600 + 2 * 60 + 5, "1:02 h"},
      {125, "2:05 m"},
      {45.9, "45 secs"},
      {0.4, "0 secs"},
      {59.9, "59 secs"},
      {60, "1:00 m"},
      {3600, "1:00 h"},
      {86400, "1 d 0"},
      {3 * 3600 + 9 * 60, "3:09 h"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRemainingTime(c.seconds), c.text) << c.seconds;
  // More seconds than a 64-bit integer holds still give the days form.
  EXPECT_EQ(FormatRemainingTime(4.6e19).rfind("532407407407407 d ", 0), 0u);
}

TEST(Cp437, RoundTripsTheProgramsCharacters) {
  const std::string text = "Füllbyte Überschreiben Kapazität Sektorgrösse ÄÖÜäöüß";
  const std::string encoded = EncodeCp437(text);
  // Every character takes one byte once encoded, so index 1 is the second letter; in UTF-8 it
  // would be a lead byte.
  EXPECT_EQ(static_cast<uint8_t>(encoded[1]), 0x81);  // ü
  // A question mark replaces what the code page lacks, and the text itself contains none, so
  // finding none shows that every character was mapped.
  EXPECT_EQ(encoded.find('?'), std::string::npos);
  EXPECT_EQ(DecodeCp437(encoded), text);
  EXPECT_EQ(EncodeCp437("€"), "?");
  EXPECT_EQ(Cp437FromCodePoint(U'ß'), 0xE1);
}

}  // namespace
}  // namespace zeb
