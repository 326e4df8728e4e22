/*
 * Checks which key codes the decoder makes of terminal input, and when. Decode runs a fresh
 * KeyDecoder over a list of chunks, so the split into reads is part of the test input. One table
 * is decoded both whole and byte by byte; the other compares the keys before and after a Flush,
 * which stands for the input going quiet. The last test keeps one decoder across Reset and Flush
 * to see that nothing is left behind.
 */
#include "platform/linux/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace zeb {
namespace {

// An extended key takes two entries in the expected lists: up is 0, then 0x48.
constexpr int X = 0;  // the extended-key prefix, for readability of the tables

// The keys of all chunks collect in one queue. Without the final flush, an Esc or a sequence still
// waiting for bytes leaves nothing in the result.
std::vector<int> Decode(const std::vector<std::string>& chunks, bool flush_at_end) {
  KeyDecoder decoder;
  std::deque<int> keys;
  for (const std::string& chunk : chunks) decoder.Feed(chunk, keys);
  if (flush_at_end) decoder.Flush(keys);
  return std::vector<int>(keys.begin(), keys.end());
}

// Test names from the cases' own names.
template <typename T>
std::string CaseName(const testing::TestParamInfo<T>& param_info) {
  // gtest accepts no blanks or hyphens in these names and needs them unique within a suite:
  // "ctrl-up" becomes ctrl_up, so two names that differ only in punctuation would clash.
  std::string name;
  for (const char* p = param_info.param.name; *p != 0; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// The bytes are a std::string because they may contain NUL, which then needs an explicit length.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

class KeyDecoderTable : public testing::TestWithParam<Case> {};

// Nothing is flushed here, so a case must be complete in itself; input that ends in a lone Esc
// belongs in the quiet table.
TEST_P(KeyDecoderTable, DecodesInOneRead) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode({c.bytes}, false), c.keys) << c.name;
}

// The same bytes arriving one at a time must give the same keys.
TEST_P(KeyDecoderTable, DecodesByteByByte) {
  const Case& c = GetParam();
  std::vector<std::string> chunks;
  // Each byte becomes a string of its own, so every sequence and every UTF-8 character is cut at
  // each possible place and the decoder has to carry its state from one Feed to the next.
  for (char b : c.bytes) chunks.emplace_back(1, b);
  EXPECT_EQ(Decode(chunks, false), c.keys) << c.name;
}

// CR LF is one Enter but LF CR is two: only an LF right after a CR is swallowed. Modifiers are
// ignored, so ctrl-up equals up. The x10 mouse report takes three bytes after its M (blank, 1, 5),
// which leaves the 7 as a key. Of the overlong sequence's 40 digits, 32 vanish before the decoder
// gives up and passes on the rest. Octal escapes stand where a letter from a to f follows, since a
// hex escape would absorb it: "\x03b" is one escape, "\003b" is two characters.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTable,
    testing::Values(
        // Plain characters and the control codes with a meaning of their own.
        Case{"ascii", "jN5", {'j', 'N', '5'}}, Case{"enter cr", "\r", {0x0D}},
        Case{"enter lf", "\n", {0x0D}}, Case{"cr lf is one enter", "1\r\n2", {'1', 0x0D, '2'}},
        Case{"two enters", "\r\r", {0x0D, 0x0D}}, Case{"lf cr", "\n\r", {0x0D, 0x0D}},
        Case{"backspace del", "\x7f", {0x08}}, Case{"backspace ctrl-h", "\x08", {0x08}},
        Case{"ctrl-c", "a\003b", {'a', kKeyBreak, 'b'}},
        Case{"nul dropped", std::string("a\0b", 3), {'a', 'b'}},
        Case{"tab and other controls pass", "\t\x01\x1a", {0x09, 0x01, 0x1A}},
        // UTF-8 letters become code page 437.
        Case{"umlauts", "äöüÄÖÜß", {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1}},
        Case{"not in cp437 dropped", "a€b", {'a', 'b'}},
        Case{"stray continuation dropped", "a\200b", {'a', 'b'}},
        Case{"broken utf-8 dropped", "\303a", {'a'}}, Case{"overlong dropped", "\300\257a", {'a'}},
        // Cursor and editing keys, xterm normal and application modes.
        Case{"up", "\x1b[A", {X, 0x48}}, Case{"down", "\x1b[B", {X, 0x50}},
        Case{"right", "\x1b[C", {X, 0x4D}}, Case{"left", "\x1b[D", {X, 0x4B}},
        Case{"ss3 up", "\x1bOA", {X, 0x48}}, Case{"ss3 left", "\x1bOD", {X, 0x4B}},
        Case{"home csi", "\x1b[H", {X, 0x47}}, Case{"end csi", "\x1b[F", {X, 0x4F}},
        Case{"home ss3", "\x1bOH", {X, 0x47}}, Case{"end ss3", "\x1bOF", {X, 0x4F}},
        Case{"home vt220", "\x1b[1~", {X, 0x47}}, Case{"end vt220", "\x1b[4~", {X, 0x4F}},
        Case{"home rxvt", "\x1b[7~", {X, 0x47}}, Case{"end rxvt", "\x1b[8~", {X, 0x4F}},
        Case{"insert", "\x1b[2~", {X, 0x52}}, Case{"delete", "\x1b[3~", {X, 0x53}},
        Case{"page up", "\x1b[5~", {X, 0x49}}, Case{"page down", "\x1b[6~", {X, 0x51}},
        Case{"ctrl-up", "\x1b[1;5A", {X, 0x48}}, Case{"shift-delete", "\x1b[3;2~", {X, 0x53}},
        Case{"back tab", "\x1b[Z", {X, 0x0F}},
        // Function keys: xterm, VT220, and the Linux console's F1 to F5.
        Case{"f1 ss3", "\x1bOP", {X, 0x3B}}, Case{"f4 ss3", "\x1bOS", {X, 0x3E}},
        Case{"f1 modified", "\x1b[1;2P", {X, 0x3B}}, Case{"f1 vt220", "\x1b[11~", {X, 0x3B}},
        Case{"f5", "\x1b[15~", {X, 0x3F}}, Case{"f6", "\x1b[17~", {X, 0x40}},
        Case{"f10", "\x1b[21~", {X, 0x44}}, Case{"f11", "\x1b[23~", {X, 0x85}},
        Case{"f12", "\x1b[24~", {X, 0x86}}, Case{"f1 console", "\x1b[[A", {X, 0x3B}},
        Case{"f5 console", "\x1b[[E", {X, 0x3F}},
        // Keypad in application mode gives its characters.
        Case{"keypad digits", "\x1bOp\x1bOy\x1bOM", {'0', '9', 0x0D}},
        // Sequences of keys the PC has no code for are dropped whole.
        Case{"keypad centre", "\x1b[E\x1b[G", {}}, Case{"shift-f1 console", "\x1b[25~", {}},
        Case{"paste marks", "\x1b[200~x\x1b[201~", {'x'}}, Case{"focus report", "\x1b[I\x1b[O", {}},
        Case{"x10 mouse report", "\x1b[M 157", {'7'}},
        Case{"sgr mouse report", "\x1b[<0;12;5M\x1b[<0;12;5m", {}},
        Case{"unknown console", "\x1b[[Z", {}},
        Case{"sequence broken by control", "\x1b[1\r", {0x0D}},
        Case{"overlong sequence",
             "\x1b[" + std::string(40, '1') + "~a",
             {'1', '1', '1', '1', '1', '1', '1', '1', '~', 'a'}},
        // Esc followed by another key is Esc, then that key.
        Case{"esc esc", "\x1b\x1bOA", {0x1B, X, 0x48}},
        Case{"esc then letter", "\x1bj", {0x1B, 'j'}},
        Case{"esc then enter", "\x1b\r", {0x1B, 0x0D}},
        Case{"keys between sequences", "1\x1b[A2\x1b[24~3", {'1', X, 0x48, '2', X, 0x86, '3'}}),
    CaseName<Case>);

TEST(KeyDecoder, CarriageReturnNulCountsOnce) {
  // The length 3 is needed because a string built from the bare literal would end at the NUL. The
  // second check puts a read boundary on both sides of the NUL.
  EXPECT_EQ(Decode({std::string("\r\0x", 3)}, false), (std::vector<int>{0x0D, 'x'}));
  EXPECT_EQ(Decode({"\r", std::string("\0", 1), "x"}, false), (std::vector<int>{0x0D, 'x'}));
}

// Both lists start from the first key: after_quiet repeats what before_quiet holds and adds what
// the flush resolved.
struct QuietCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<int> before_quiet;  // keys decoded before the input went quiet
  std::vector<int> after_quiet;   // all keys once it did
};

class KeyDecoderQuiet : public testing::TestWithParam<QuietCase> {};

// Each Decode call starts a new decoder, so the second line replays the whole input instead of
// continuing the first.
TEST_P(KeyDecoderQuiet, ResolvesUnfinishedInputWhenQuiet) {
  const QuietCase& c = GetParam();
  EXPECT_EQ(Decode(c.chunks, false), c.before_quiet) << c.name;
  EXPECT_EQ(Decode(c.chunks, true), c.after_quiet) << c.name;
}

// Going quiet turns a waiting Esc into a key but drops anything longer that is unfinished. With
// two Escs the second settles the first at once, so one 0x1B comes before the flush and the other
// with it. A sequence completed over several reads gives the same keys either way.
INSTANTIATE_TEST_SUITE_P(
    Quiet, KeyDecoderQuiet,
    testing::Values(
        QuietCase{"lone esc", {"\x1b"}, {}, {0x1B}},
        QuietCase{"esc after a key", {"j\x1b"}, {'j'}, {'j', 0x1B}},
        QuietCase{"two lone escs", {"\x1b\x1b"}, {0x1B}, {0x1B, 0x1B}},
        QuietCase{"sequence split over reads", {"\x1b", "[", "2", "4~"}, {X, 0x86}, {X, 0x86}},
        QuietCase{"unfinished csi dropped", {"\x1b[1;5"}, {}, {}},
        QuietCase{"unfinished ss3 dropped", {"\x1bO"}, {}, {}},
        QuietCase{"unfinished console f-key dropped", {"\x1b[["}, {}, {}},
        QuietCase{"utf-8 split over reads", {"\xc3", "\xa4"}, {0x84}, {0x84}},
        QuietCase{"unfinished utf-8 dropped", {"a\xe2\x82"}, {'a'}, {'a'}}),
    CaseName<QuietCase>);

TEST(KeyDecoder, StateAfterFlushAndReset) {
  KeyDecoder decoder;
  std::deque<int> keys;
  decoder.Feed("\x1b[", keys);
  EXPECT_TRUE(decoder.Incomplete());
  // Without the reset, the A fed next would complete ESC [ A and come out as up (0, 0x48) instead
  // of a letter.
  decoder.Reset();
  EXPECT_FALSE(decoder.Incomplete());
  decoder.Feed("A", keys);  // no longer part of a sequence
  decoder.Feed("\x1b", keys);
  // The flush has to hand out the Esc and also forget it, so that the ESC O B that follows is read
  // as a fresh sequence and gives just down.
  decoder.Flush(keys);
  EXPECT_FALSE(decoder.Incomplete());
  decoder.Feed("\x1bOB", keys);
  EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), (std::vector<int>{'A', 0x1B, X, 0x50}));
}

}  // namespace
}  // namespace zeb
