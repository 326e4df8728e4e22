// The keyboard script of a simulated run, parsed from the text of zeb-sim's --keys.
//
// Every character of the text (UTF-8) is the key of that character, in code page 437. Names in
// angle brackets (case does not matter): <Enter> <Esc> <BS> <Tab> <Space>, the extended keys
// <F1>..<F12> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn> <Ins> <Del> (0, then the
// scan code), <Break> (Ctrl-Break), <0xNN> (the key of that code), << (the character <), and
// <wait S>: the next key is typed S seconds (decimals allowed) after the key before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

struct ScriptKey {
  enum class Kind { kCode, kExtended, kBreak };
  Kind kind = Kind::kCode;
  uint8_t code = 0;  // the character code, or the scan code of an extended key
  // A timed key is typed wait_nanos after the key before it (or after the start), whether or
  // not the program waits; a plain key is typed when the program waits for a key.
  bool timed = false;
  int64_t wait_nanos = 0;

  bool operator==(const ScriptKey&) const = default;
};

struct KeyScriptResult {
  std::vector<ScriptKey> keys;
  std::string error;  // one line naming the offending part; empty when the text is good
};

KeyScriptResult ParseKeyScript(std::string_view utf8);

}  // namespace zeb
