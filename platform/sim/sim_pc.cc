/*
 * Connects the PC's host hooks to the scripted keyboard, virtual clock and recorded tones. Runs
 * end by exceptions thrown through the program, and a poll counter detects loops that wait for a
 * key without reading.
 */
#include "platform/sim/sim_pc.h"

#include <cctype>

#include "platform/sim/sim_stop.h"

namespace zeb {

SimPc::SimPc(SimMachine machine)
    : SimClockHolder(machine.start_time),
      Pc(machine.free_memory_bytes),
      machine_(std::move(machine)),
      keyboard_(machine_.keys, clock_) {
  MutableScreen().SetScrollObserver(this);
}

std::string SimPc::Environment(std::string_view name) const {
  std::string upper(name);
  // The map's names are upper case; the cast keeps bytes above 127 from reaching toupper as
  // negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto it = machine_.environment.find(upper);
  return it == machine_.environment.end() ? std::string() : it->second;
}

void SimPc::Exit(uint8_t code) {
  throw SimExitStop{code};
}

void SimPc::AfterDiskCall() {
  ++disk_calls_;
  // The call is counted first, so a limit of 3 stops the run right after the third.
  if (disk_call_limit_ != 0 && disk_calls_ >= disk_call_limit_) {
    throw SimStuckStop{"stopped after " + std::to_string(disk_calls_) + " disk calls"};
  }
}

bool SimPc::HostKeyWaiting() {
  if (keyboard_.KeyWaiting()) {
    idle_polls_ = 0;
    return true;
  }
  // A change in time, screen or disk calls since the last poll restarts the idle count.
  const Activity now{clock_.ElapsedNanos(), Screen().Generation(), disk_calls_};
  if (now != last_poll_) {
    last_poll_ = now;
    idle_polls_ = 0;
    return false;
  }
  if (++idle_polls_ < kIdlePollLimit) return false;
  idle_polls_ = 0;
  if (!keyboard_.WaitForTimedKey()) {
    throw SimStuckStop{"ZEB polls the keyboard without end, and no timed key is left to arrive"};
  }
  // Still false when the key that arrived is Ctrl-Break, which never enters the buffer.
  return keyboard_.KeyWaiting();
}

int SimPc::HostReadKey() {
  idle_polls_ = 0;
  const std::optional<int> key = keyboard_.Read();
  if (!key) throw SimNoKeysStop{};
  return *key;
}

void SimPc::HostTone(uint16_t hz, uint16_t ms) {
  tones_.push_back({hz, ms});
  // A 250 ms tone advances the clock by 250,000,000 ns.
  clock_.AdvanceNanos(int64_t{ms} * (kNanosPerSecond / 1000));
}

}  // namespace zeb
