// The simulated PC: deterministic, scripted and fast.
//
// Virtual time (virtual_clock.h) moves only with disk requests, tones and waits for timed keys.
// The keyboard plays a script (sim_keyboard.h), the speaker records every tone, the rows that
// scroll off the screen are kept, and DOS answers with the arguments, environment, free memory
// and coprocessor of the scenario. Exit stops the run by throwing SimExitStop (sim_stop.h); a
// key read with no key left throws SimNoKeysStop. Drives are added through Disk().AddDrive, built
// on Clock() (drive_from_text.h); the screen starts blank with the cursor at row 1, column 1.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/virtual_clock.h"

namespace zeb {

struct SimTone {
  uint16_t hz = 0;
  uint16_t ms = 0;
  bool operator==(const SimTone&) const = default;
};

struct SimMachine {
  std::vector<std::string> arguments;              // code page 437
  std::map<std::string, std::string> environment;  // upper-case name -> code page 437 value
  uint32_t free_memory_bytes = ConventionalMemory::kMaxFreeBytes;
  bool coprocessor = true;
  TimeOfDay start_time;
  std::vector<ScriptKey> keys;
};

// Holds the clock in a base class ahead of Pc, so that it is built before and destroyed after the
// drives in Pc's BiosDisk that spend time on it.
struct SimClockHolder {
  explicit SimClockHolder(TimeOfDay start) : clock_(start) {}
  VirtualClock clock_;
};

class SimPc : private SimClockHolder, public Pc, private ScrollObserver {
 public:
  // Key polls in a row with nothing else happening (no time spent, no output, no disk call) after
  // which a polling program counts as waiting: the clock moves to the next timed key, or, when
  // there is none, the run stops as stuck instead of hanging.
  static constexpr int kIdlePollLimit = 100000;

  explicit SimPc(SimMachine machine);

  VirtualClock& Clock() { return clock_; }
  const std::vector<SimTone>& Tones() const { return tones_; }
  const std::vector<ScreenRow>& ScrolledRows() const { return scrolled_; }
  uint64_t DiskCalls() const { return disk_calls_; }
  // Right after its `calls`-th disk call the run stops as stuck (0: no limit). A bound for runs
  // that are legitimate but nearly endless, such as a huge range whose every request fails.
  void SetDiskCallLimit(uint64_t calls) { disk_call_limit_ = calls; }

  std::vector<std::string> Arguments() const override { return machine_.arguments; }
  std::string Environment(std::string_view name) const override;
  TimeOfDay Now() override { return clock_.Now(); }
  bool HasCoprocessor() const override { return machine_.coprocessor; }
  [[noreturn]] void Exit(uint8_t code) override;

 protected:
  bool HostKeyWaiting() override;
  int HostReadKey() override;
  bool HostTakeBreak() override { return keyboard_.TakeBreak(); }
  void HostDiscardKeys() override { keyboard_.Discard(); }
  void HostTone(uint16_t hz, uint16_t ms) override;
  void AfterDiskCall() override;
  int64_t HostMonotonicNanos() override { return clock_.ElapsedNanos(); }

 private:
  void RowScrolledOff(const ScreenRow& row) override { scrolled_.push_back(row); }

  SimMachine machine_;
  SimKeyboard keyboard_;
  std::vector<SimTone> tones_;
  std::vector<ScreenRow> scrolled_;
  uint64_t disk_calls_ = 0;
  uint64_t disk_call_limit_ = 0;

  // What the last poll saw, to tell a polling loop that does nothing else.
  struct Activity {
    int64_t elapsed_nanos;
    uint64_t screen_generation;
    uint64_t disk_calls;
    bool operator==(const Activity&) const = default;
  };
  Activity last_poll_{-1, 0, 0};
  int idle_polls_ = 0;
};

}  // namespace zeb
