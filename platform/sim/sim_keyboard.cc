/*
 * Feeds scripted keys into a bounded buffer and hands them out as codes. Polls, reads, break
 * checks and discards first call Arrive, so that each acts on the keys due by the current virtual
 * time.
 */
#include "platform/sim/sim_keyboard.h"

namespace zeb {

SimKeyboard::SimKeyboard(std::vector<ScriptKey> script, VirtualClock& clock)
    : script_(std::move(script)), clock_(clock) {}

void SimKeyboard::Type(const ScriptKey& key) {
  if (key.kind == ScriptKey::Kind::kBreak) {
    break_pending_ = true;
  } else if (buffer_.size() < kBufferKeys) {
    buffer_.push_back(key);
  }
}

// Takes each key at its due time, not at the current one, so a late poll does not delay the timed
// keys that follow.
void SimKeyboard::Arrive() {
  while (script_.TimedDue(clock_.ElapsedNanos())) Type(script_.Take(*script_.NextDue()));
}

std::optional<int> SimKeyboard::TakeFromBuffer() {
  if (pending_scan_) {
    const uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  if (buffer_.empty()) return std::nullopt;
  const ScriptKey key = buffer_.front();
  buffer_.pop_front();
  if (key.kind == ScriptKey::Kind::kExtended) {
    // The key has already left the buffer, so its scan code is kept here; code 72 reads as 0, then
    // 72.
    pending_scan_ = key.code;
    return 0;
  }
  return key.code;
}

bool SimKeyboard::KeyWaiting() {
  Arrive();
  return pending_scan_.has_value() || !buffer_.empty();
}

bool SimKeyboard::TakeBreak() {
  Arrive();
  const bool pending = break_pending_;
  break_pending_ = false;
  return pending;
}

void SimKeyboard::Discard() {
  Arrive();
  buffer_.clear();
  pending_scan_.reset();
}

bool SimKeyboard::WaitForTimedKey() {
  const std::optional<int64_t> due = script_.NextDue();
  if (!due) return false;
  clock_.AdvanceTo(*due);
  return true;
}

std::optional<int> SimKeyboard::Read() {
  while (true) {
    Arrive();
    // A pending break overtakes keys already buffered.
    if (break_pending_) {
      break_pending_ = false;
      return kBreakKey;
    }
    if (const auto code = TakeFromBuffer()) return code;
    if (ScriptDone()) return std::nullopt;
    // The clock now stands at the due time, so the next pass's Arrive types the key.
    if (WaitForTimedKey()) continue;
    // A plain key: typed now, into the empty buffer.
    Type(script_.Take(clock_.ElapsedNanos()));
  }
}

}  // namespace zeb
