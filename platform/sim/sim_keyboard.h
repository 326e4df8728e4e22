// The simulated keyboard: a script of keys, the PC's keyboard buffer and Ctrl-Break.
//
// A plain key of the script is typed only when the program waits for a key (Read) and the
// buffer is empty. A timed key is typed at its time (its wait after the key before it was typed,
// or after the start) whether or not the program waits; it then sits in the buffer, which holds
// 15 keys as a PC's does (a key typed into a full buffer is lost), until it is read or thrown
// away. A poll (KeyWaiting) only lets timed keys arrive whose time has come: it never types a
// plain key and never moves time. Keys are typed strictly in script order.
//
// An extended key takes one place in the buffer and is read as two codes: 0, then the scan code.
// Ctrl-Break never enters the buffer; it makes a break pending, which TakeBreak reports once.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/break_key.h"
#include "platform/key_script.h"
#include "platform/sim/virtual_clock.h"

namespace zeb {

class SimKeyboard {
 public:
  static constexpr size_t kBufferKeys = 15;

  // `clock` must outlive the keyboard.
  SimKeyboard(std::vector<ScriptKey> script, VirtualClock& clock);

  bool KeyWaiting();
  // The next code (0 to 255) or kBreakKey. Waits, moving the clock, for a timed key that is due
  // later. Nothing when no key is waiting and the script has none left.
  std::optional<int> Read();
  // True once for each Ctrl-Break that arrived.
  bool TakeBreak();
  // Empties the buffer (the second half of an extended key included).
  void Discard();

  // Moves the clock to the time of the next timed key when that key is next in the script;
  // false when the next key is plain or the script is empty.
  bool WaitForTimedKey();
  bool ScriptDone() const { return script_.Done(); }

 private:
  // Types every timed key whose time has come.
  void Arrive();
  // Puts a typed key into the buffer (or makes a break pending).
  void Type(const ScriptKey& key);
  std::optional<int> TakeFromBuffer();

  KeyScriptFeed script_;
  VirtualClock& clock_;
  std::deque<ScriptKey> buffer_;
  std::optional<uint8_t> pending_scan_;  // second half of an extended key already read
  bool break_pending_ = false;
};

}  // namespace zeb
