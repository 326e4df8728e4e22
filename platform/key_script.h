// A key script: the keys a script types instead of a person, in one notation for zeb-sim's --keys
// and zeb's ZEB_KEYS.
//
// Every character of the text (UTF-8) is the key of that character, in code page 437. Names in
// angle brackets (case does not matter): <Enter> <Esc> <BS> <Tab> <Space>, the extended keys
// <F1>..<F12> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn> <Ins> <Del> (0, then the
// scan code), <Break> (Ctrl-Break), <0xNN> (the key of that code), << (the character <), and
// <wait S>: the next key is typed S seconds (decimals allowed) after the key before it.
#pragma once

#include <cstdint>
#include <optional>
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

// How far a script has been typed. Keys are typed strictly in order: a timed key at its wait
// after the key before it was typed (or after the start), whatever the program does; a plain key
// when the program waits for a key and has none. Times are nanoseconds of the PC's own clock.
class KeyScriptFeed {
 public:
  explicit KeyScriptFeed(std::vector<ScriptKey> keys) : keys_(std::move(keys)) {}

  bool Done() const { return next_ == keys_.size(); }
  // The time the next key is due when it is a timed one; saturates at the clock's maximum.
  std::optional<int64_t> NextDue() const;
  // The next key is timed and due at or before now_nanos.
  bool TimedDue(int64_t now_nanos) const {
    const std::optional<int64_t> due = NextDue();
    return due && *due <= now_nanos;
  }
  // Types the next key at typed_nanos (a timed key at its due time); not to be called when Done.
  ScriptKey Take(int64_t typed_nanos);

 private:
  std::vector<ScriptKey> keys_;
  size_t next_ = 0;
  int64_t last_typed_ = 0;
};

}  // namespace zeb
