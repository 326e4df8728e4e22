// Scenario tests: ZEB run once on the simulated PC, in-process, from zeb-sim's own command line.
//
//   SimOutcome r = RunScenario({"--drive", "sectors=1000", "--keys", "j<Enter>", "--", "/2K"});
//   EXPECT_EQ(r.status, 0);
//   EXPECT_TRUE(r.Shows("Anzahl erkannte Festplatten : 1"));
//   EXPECT_EQ(r.Row(25), "...");
//   EXPECT_EQ(r.DriveBytes(0, 0, 1), std::vector<uint8_t>(512, 0x6C));
//
// Options, key names and drive specs are zeb-sim's (platform/sim/sim_options.h, key_script.h,
// platform/drives/drive_from_text.h). `out`, `err` and `status` are exactly what zeb-sim would
// print and return; `run` keeps the simulated PC and ZEB's RunState for a closer look.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_command.h"

namespace zeb {

struct SimOutcome {
  std::string out;  // standard output: the record
  std::string err;  // standard error: empty, or one line
  int status = 0;   // exit status: ZEB's exit code, 2 bad option, 3 no more keys, 4 no exit
  std::unique_ptr<SimRun> run;        // null when the command line was refused
  std::vector<DiskRequest> requests;  // every transfer that reached a drive, in order

  // Row, Shows and DriveBytes answer empty (false) when there was no run; State and Tones need
  // one.
  // Row 1 to 25 of the final screen, UTF-8 without trailing blanks.
  std::string Row(int row) const;
  // The lines of `out`.
  std::vector<std::string> Lines() const;
  // Some row of the record (scrolled-off rows included) contains `text`.
  bool Shows(std::string_view text) const;
  // The sectors as drive `drive` (0 is unit 80h) holds them now, read below its fault and timing
  // layers: no fault applies and no time passes. Empty for a drive that does not exist.
  std::vector<uint8_t> DriveBytes(size_t drive, uint64_t lba, uint32_t count) const;
  // ZEB's record at the end of the run.
  const RunState& State() const { return *run->state; }
  const std::vector<SimTone>& Tones() const { return run->pc->Tones(); }
  // Transfers of one BIOS function (42h read, 43h write, 44h verify).
  size_t CountRequests(uint8_t function) const;
};

// Runs ZEB (RunZeb).
SimOutcome RunScenario(const std::vector<std::string>& args);
// Runs another program on the same PC, for tests of the simulation itself.
SimOutcome RunScenarioWith(const SimProgram& program, const std::vector<std::string>& args);

}  // namespace zeb
