// Fuzz input to a run of ZEB on the simulated PC, and the judgement of that run. The libFuzzer
// target (tests/fuzz/) and the replay of the seed corpus in the test suite share these routines.
//
// Every byte string decodes to a valid zeb-sim command line (sim_options.h); a byte read past
// the end reads as 0, so 0 is always the plain choice. Layout, one byte per choice unless told
// (the kFuzz tables are in fuzz_scenario.cc; tests/fuzz/make_seeds.py writes seeds in it):
//
//   machine   bit 0 --count-fails, bit 1 --no-fpu, bit 2 --memory (+1 byte, kFuzzMemory),
//             bit 3 --clock (+4 bytes: hours, minutes, seconds, hundredths, each modulo its range)
//   COMSPEC   kFuzzComspec; OS   kFuzzOs
//   arguments count modulo 4; each a choice of kFuzzArguments, or past its end a made-up one
//             (+1 length byte modulo 12, +1 byte per character of kFuzzArgumentChars)
//   drives    count modulo 5; each:
//     size    choice of kFuzzSizes; past its end +8 bytes (little-endian, held below 2^63)
//     ss      modulo 4: 512, 1024, 2048, 4096
//     profile bits 0-1 ext (0 yes, 1 no, 2 nopacket, 3 yes), bit 2 ver= (+1 byte),
//             bit 3 params=fail, bit 4 heal, bit 5 timing (+1 byte: high nibble kFuzzRates,
//             low nibble kFuzzLatencies, modulo their sizes)
//     faults  count modulo 4; each: kind modulo 4 (bad, wbad, flaky, slow), anchor modulo 10
//             (0, 1, 63, 64, size-1, size-2, size-64, size-65, size/2, else +8 bytes), length
//             byte, value byte (status, 0 as 10h; flaky: attempts modulo 8, then a status byte,
//             0 as 80h; slow: kFuzzSlowMs)
//   keys      the rest, one key per byte (FuzzKey)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_runner.h"

namespace zeb {

// Transfers after which a fuzz run is stopped as if the keys had run out: a huge range would
// otherwise make a legitimate run nearly endless.
inline constexpr uint64_t kFuzzRequestBudget = 2000;
// Disk calls of any kind after which a fuzz run is stopped as stuck: also requests that the BIOS
// refuses before they reach a drive (a range far beyond the drive's end, sectors too large for
// the buffer) make a run long without reaching the request budget.
inline constexpr uint64_t kFuzzDiskCallLimit = 3 * kFuzzRequestBudget;
// Keys taken from one input at most.
inline constexpr size_t kFuzzMaxKeys = 4096;

// The zeb-sim command line (without the program name) of the scenario that `data` encodes.
std::vector<std::string> DecodeFuzzInput(const uint8_t* data, size_t size);

// The key script text (key_script.h) of one key byte; `next` is the byte after it, which an
// extended key or a wait consumes (*used set to 2).
std::string FuzzKey(uint8_t key, uint8_t next, int* used);

struct FuzzVerdict {
  std::string problem;          // empty when the run kept every promise
  std::unique_ptr<SimRun> run;  // null when the command line was refused
  bool budget_spent = false;    // stopped by kFuzzRequestBudget
  std::vector<DiskRequest> requests;
};

// Runs ZEB once on the command line's PC with a WriteGuard on every transfer and judges the run:
// it must end by ZEB's own exit (code 0; 255 only without a coprocessor or after Ctrl-Break), by
// running out of keys, by the simulation's stuck detection, by the request budget or the disk
// call limit, and no transfer may break the guard's rules.
FuzzVerdict RunFuzzCase(const std::vector<std::string>& command_line,
                        uint64_t request_budget = kFuzzRequestBudget);

FuzzVerdict RunFuzzInput(const uint8_t* data, size_t size);

// The command line as one shell-quoted zeb-sim command, to reproduce a finding.
std::string ZebSimCommand(const std::vector<std::string>& command_line);

}  // namespace zeb
