// The key script of zeb-sim's --keys.
#include "platform/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

using Kind = ScriptKey::Kind;

// Checks how a key script's text becomes a list of keys, each a plain code, an extended scan code
// or a break, with an optional wait before it. Small builders write the expected keys and one
// helper parses a script that must be valid, so the tests compare whole lists. Malformed scripts
// are checked by their exact error text.
ScriptKey Code(uint8_t code) {
  return {Kind::kCode, code};
}
ScriptKey Extended(uint8_t scan) {
  return {Kind::kExtended, scan};
}
// Works on its own copy of the key. A wait of 0 still marks the key as timed, which differs from a
// key without a wait.
ScriptKey Timed(ScriptKey key, int64_t nanos) {
  key.timed = true;
  key.wait_nanos = nanos;
  return key;
}

// For valid scripts only. The error check is not fatal, so after a failure the caller still
// compares whatever keys came back.
std::vector<ScriptKey> Keys(const std::string& text) {
  KeyScriptResult r = ParseKeyScript(text);
  EXPECT_EQ(r.error, "") << text;
  return r.keys;
}

TEST(KeyScriptTest, EveryNamedKey) {
  struct Case {
    std::string name;
    ScriptKey key;
  };
  // Names match in any case, and a hex code takes one or two digits. F11 and F12 do not continue
  // the run of F1 to F10, which ends at 44h. `<<` stands for a single `<`, while `>` on its own
  // needs no escape.
  const std::vector<Case> cases = {
      {"<Enter>", Code(0x0D)},        {"<Esc>", Code(0x1B)},      {"<BS>", Code(0x08)},
      {"<Tab>", Code(0x09)},          {"<Space>", Code(0x20)},    {"<F1>", Extended(0x3B)},
      {"<F2>", Extended(0x3C)},       {"<F3>", Extended(0x3D)},   {"<F4>", Extended(0x3E)},
      {"<F5>", Extended(0x3F)},       {"<F6>", Extended(0x40)},   {"<F7>", Extended(0x41)},
      {"<F8>", Extended(0x42)},       {"<F9>", Extended(0x43)},   {"<F10>", Extended(0x44)},
      {"<F11>", Extended(0x85)},      {"<F12>", Extended(0x86)},  {"<Up>", Extended(0x48)},
      {"<Down>", Extended(0x50)},     {"<Left>", Extended(0x4B)}, {"<Right>", Extended(0x4D)},
      {"<Home>", Extended(0x47)},     {"<End>", Extended(0x4F)},  {"<PgUp>", Extended(0x49)},
      {"<PgDn>", Extended(0x51)},     {"<Ins>", Extended(0x52)},  {"<Del>", Extended(0x53)},
      {"<Break>", {Kind::kBreak, 0}}, {"<0x00>", Code(0x00)},     {"<0xff>", Code(0xFF)},
      {"<0x7>", Code(0x07)},          {"<0XAB>", Code(0xAB)},     {"<enter>", Code(0x0D)},
      {"<ESC>", Code(0x1B)},          {"<<", Code('<')},          {">", Code('>')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Keys(c.name), std::vector<ScriptKey>{c.key});
  }
}

TEST(KeyScriptTest, CharactersArriveInCodePage437) {
  EXPECT_EQ(Keys("aZ9 "), (std::vector<ScriptKey>{Code('a'), Code('Z'), Code('9'), Code(' ')}));
  // Each umlaut is two bytes in UTF-8 but must give one key.
  EXPECT_EQ(Keys("äöüÄÖÜß"), (std::vector<ScriptKey>{Code(0x84), Code(0x94), Code(0x81), Code(0x8E),
                                                     Code(0x99), Code(0x9A), Code(0xE1)}));
  // A line feed in the text stays 0Ah and does not become the 0Dh of `<Enter>`.
  EXPECT_EQ(Keys("$6C\n"), (std::vector<ScriptKey>{Code('$'), Code('6'), Code('C'), Code(0x0A)}));
  EXPECT_EQ(Keys("a<<b"), (std::vector<ScriptKey>{Code('a'), Code('<'), Code('b')}));
}

TEST(KeyScriptTest, WaitsTimeTheNextKey) {
  EXPECT_EQ(Keys("<wait 2>x"), (std::vector<ScriptKey>{Timed(Code('x'), 2'000'000'000)}));
  // A wait belongs to the next key alone: `b` comes out untimed.
  EXPECT_EQ(Keys("a<wait 0.25><Esc>b"),
            (std::vector<ScriptKey>{Code('a'), Timed(Code(0x1B), 250'000'000), Code('b')}));
  EXPECT_EQ(Keys("<wait 0><Break>"), (std::vector<ScriptKey>{Timed({Kind::kBreak, 0}, 0)}));
  // Waits in a row add up: 1 s and 0.5 s give 1,500,000,000 ns on the one key.
  EXPECT_EQ(Keys("<wait 1><wait 0.5><F1>"),
            (std::vector<ScriptKey>{Timed(Extended(0x3B), 1'500'000'000)}));
  // Nine decimals, one nanosecond, is the finest wait; a tenth decimal is an error, as the
  // malformed scripts show.
  EXPECT_EQ(Keys("<WAIT 0.000000001>x"), (std::vector<ScriptKey>{Timed(Code('x'), 1)}));
  EXPECT_EQ(Keys(""), std::vector<ScriptKey>{});
}

TEST(KeyScriptTest, MalformedScripts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The message quotes just the faulty part, so `ab<F13>` names `<F13>`, and an unclosed `<` is
  // quoted from there to the end. Waits take no sign, exponent or bare decimal point. A wait at
  // the end has no key to time. A valid character without a key is reported differently from
  // broken UTF-8, such as C3h with no byte after it.
  const std::vector<Case> cases = {
      {"<Foo>", "bad key '<Foo>'"},
      {"ab<F13>", "bad key '<F13>'"},
      {"<>", "bad key '<>'"},
      {"<0x>", "bad key '<0x>'"},
      {"<0x123>", "bad key '<0x123>'"},
      {"<0xG1>", "bad key '<0xG1>'"},
      {"<Enter", "unclosed '<' in keys '<Enter'"},
      {"x<", "unclosed '<' in keys '<'"},
      {"<wait>x", "bad key '<wait>'"},
      {"<wait x>y", "bad key '<wait x>'"},
      {"<wait -1>y", "bad key '<wait -1>'"},
      {"<wait 1.>y", "bad key '<wait 1.>'"},
      {"<wait 1e3>y", "bad key '<wait 1e3>'"},
      {"<wait 1.0000000001>y", "bad key '<wait 1.0000000001>'"},
      {"a<wait 2>", "'<wait 2>' is not followed by a key"},
      {"€", "no key for '€' in keys"},
      {"☺", "no key for '☺' in keys"},
      {"\xC3", "malformed UTF-8 in keys"},
      {"\xFF", "malformed UTF-8 in keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseKeyScript(c.text).error, c.error);
  }
}

}  // namespace
}  // namespace zeb
