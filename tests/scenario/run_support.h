// Helpers of the run scenarios: the keys of the dialog up to the run, the texts of the run rows,
// image files whose every byte is known, the transfers a run made, and a run that looks at the
// screen each time the run loop polls the keyboard between blocks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entry.h"
#include "platform/drives/drive_from_text.h"
#include "platform/key_script.h"
#include "platform/sim/sim_options.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_runner.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace run_test {

inline constexpr uint8_t kRead = 0x42;
inline constexpr uint8_t kWrite = 0x43;
inline constexpr uint8_t kVerify = 0x44;

// The start-up and the dialog up to the run, answered by keys.
struct Dialog {
  std::vector<std::string> drives;          // zeb-sim's drive descriptions, unit 80h first
  std::string size_switch;                  // "", "/1K", "/2K" or "/4K" (the warning is answered j)
  std::string comspec = "A:\\COMMAND.COM";  // outside A: the boot warning is answered j
  std::string clock;                        // the time of day at the start, HH:MM:SS.CC
  int drive = 0;                            // answered when there are two drives or more
  std::string first, last;                  // typed at the sector prompts; empty takes the default
  bool wait_on_error = false;
  bool wait_on_delay = false;
  std::string operation;  // the menu letter and the operation's dialog, e.g. TestKeys()
  std::string run_keys;   // keys for the run itself (prompts, timed keys)
};

inline std::string YesNo(bool yes) {
  return yes ? "j<Enter>" : "n<Enter>";
}

inline std::string TestKeys() {
  return "t<Enter>";
}
// Fill byte as typed (empty takes the offered one), stamp answer, confirmation j.
inline std::string OverwriteKeys(const std::string& fill, bool stamp) {
  return "s<Enter>" + fill + "<Enter>" + YesNo(stamp) + "j<Enter>";
}
inline std::string ReadKeys() {
  return "l<Enter>n<Enter>";
}
inline std::string ReadCheckKeys(const std::string& fill, bool stamp) {
  return "l<Enter>j<Enter>" + fill + "<Enter>" + YesNo(stamp);
}
inline std::string CopyKeys(int target) {
  return "k<Enter>" + std::to_string(target) + "<Enter>j<Enter>";
}
inline std::string CompareKeys(int second) {
  return "v<Enter>" + std::to_string(second) + "<Enter>";
}

inline std::vector<std::string> Args(const Dialog& d) {
  std::vector<std::string> args = {"--env", "COMSPEC=" + d.comspec};
  for (const std::string& drive : d.drives) args.insert(args.end(), {"--drive", drive});
  if (!d.clock.empty()) args.insert(args.end(), {"--clock", d.clock});
  std::string keys;
  if (d.comspec.rfind("A:\\", 0) != 0) keys += "j<Enter>";
  if (!d.size_switch.empty()) keys += "j<Enter>";
  if (d.drives.size() > 1) keys += std::to_string(d.drive) + "<Enter>";
  keys += d.first + "<Enter>" + d.last + "<Enter>";
  keys += YesNo(d.wait_on_error) + YesNo(d.wait_on_delay);
  keys += d.operation + d.run_keys;
  args.insert(args.end(), {"--keys", keys});
  if (!d.size_switch.empty()) args.insert(args.end(), {"--", d.size_switch});
  return args;
}

inline SimOutcome RunDialog(const Dialog& d) {
  SimOutcome outcome = RunScenario(Args(d));
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

// Runs the dialog with `before` called on ZEB's state just before ZEB starts (to attach
// observers of the PC, say).
inline SimOutcome RunDialogWith(const Dialog& d, const std::function<void(RunState&)>& before) {
  return RunScenarioWith(
      [&before](RunState& st) {
        before(st);
        RunZeb(st);
      },
      Args(d));
}

// The header line of a request: "Teste Festplatte 0, 64 Sektoren ab 2048".
inline std::string Header(std::string_view label, int drive, uint64_t count, uint64_t start) {
  std::string text = std::string(label) + " Festplatte " + std::to_string(drive) + ", ";
  if (count < 10) text += ' ';
  text += std::to_string(count) + (count > 1 ? " Sektoren ab " : " Sektor ab ");
  return text + std::to_string(start);
}

// A row with something written from `column` behind what it already shows.
inline std::string At(std::string row, int column, std::string_view text) {
  const size_t at = static_cast<size_t>(column - 1);
  if (row.size() < at) row.resize(at, ' ');
  return row.substr(0, at) + std::string(text);
}
// A header row with a report from column 58.
inline std::string Reported(const std::string& header, std::string_view report) {
  return At(header, 58, report);
}

inline const std::string kErrorPrompt =
    "<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten.";
inline const std::string kNoRepeatPrompt = "<Ret> fortsetzen, <N>icht auf Taste warten.";

// The summary rows; the mismatch line only for Compare and a Read with content check.
inline std::vector<std::string> Summary(int errors, int delays) {
  return {"Anzahl fehlerhafte Zugriffe : " + std::to_string(errors), "",
          "Anzahl INT 13 verzögert     : " + std::to_string(delays)};
}
inline std::vector<std::string> Summary(int errors, int delays, int mismatches) {
  std::vector<std::string> rows = Summary(errors, delays);
  rows.insert(rows.end(), {"", "Anzahl Vergleichs-Fehler    : " + std::to_string(mismatches)});
  return rows;
}

inline bool IsHeader(const std::string& row) {
  for (std::string_view label : {"Teste ", "Beschreibe ", "Lese ", "Schreibe ", "Vergleiche "}) {
    if (row.rfind(label, 0) == 0 && row.find(" Festplatte ") != std::string::npos) return true;
  }
  return false;
}

// The rows of the run: from the first header row to the last row written.
inline std::vector<std::string> RunRows(const SimRun& run) {
  std::vector<std::string> rows = run.RecordRows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  size_t first = 0;
  while (first < rows.size() && !IsHeader(rows[first])) ++first;
  return std::vector<std::string>(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
}
inline std::vector<std::string> RunRows(const SimOutcome& outcome) {
  return RunRows(*outcome.run);
}

inline std::vector<std::string> Concat(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline size_t CountTones(const SimOutcome& outcome, SimTone tone) {
  size_t n = 0;
  for (const SimTone& t : outcome.Tones()) n += t == tone ? 1 : 0;
  return n;
}
inline constexpr SimTone kShortTone{1000, 100};

// --- Transfers.

struct Transfer {
  uint8_t function;
  uint16_t drive;
  uint64_t lba;
  uint32_t count;
  bool operator==(const Transfer&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Transfer& t) {
  return os << std::hex << int{t.function} << std::dec << " drive " << t.drive << " lba " << t.lba
            << " count " << t.count;
}
inline std::vector<Transfer> Transfers(const SimOutcome& outcome) {
  std::vector<Transfer> all;
  for (const DiskRequest& r : outcome.requests)
    all.push_back({r.function, r.drive, r.lba, r.count});
  return all;
}

// The blocks of a range: (first sector, sector count) with at most `per_block` sectors each.
struct Block {
  uint64_t lba;
  uint32_t count;
};
inline std::vector<Block> Blocks(uint64_t first, uint64_t last, uint32_t per_block) {
  std::vector<Block> blocks;
  for (uint64_t s = first; s <= last; s += per_block) {
    blocks.push_back({s, static_cast<uint32_t>(std::min<uint64_t>(per_block, last - s + 1))});
  }
  return blocks;
}

// Every write of the run went to `drive` and lay within first..last.
inline void ExpectWritesOnlyWithin(const SimOutcome& outcome, uint16_t drive, uint64_t first,
                                   uint64_t last) {
  for (const DiskRequest& r : outcome.requests) {
    if (r.function != kWrite) continue;
    EXPECT_EQ(r.drive, drive) << "write at " << r.lba;
    EXPECT_GE(r.lba, first);
    EXPECT_LE(r.lba + r.count - 1, last);
  }
}

// --- Image files.

// A byte pattern that differs from sector to sector and from the fill bytes the tests use, so a
// sector that was written, or written to the wrong place, shows.
inline std::vector<uint8_t> PatternBytes(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    data[i] = static_cast<uint8_t>((i * 131 + (i >> 9) * 7 + seed) & 0xFF);
  }
  return data;
}

// A temporary image file, removed again at the end of the test.
class ImageFile {
 public:
  explicit ImageFile(const std::vector<uint8_t>& bytes) {
    std::string name = ::testing::TempDir() + "zeb_run_XXXXXX";
    const int fd = ::mkstemp(name.data());
    EXPECT_GE(fd, 0) << "cannot create an image in " << ::testing::TempDir();
    if (fd >= 0) ::close(fd);
    path_ = name;
    Store(bytes);
  }
  ~ImageFile() { ::unlink(path_.c_str()); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::string& Path() const { return path_; }
  // zeb-sim's description of a drive on the image, with further items.
  std::string Drive(const std::string& items = "") const {
    return "image=" + path_ + (items.empty() ? "" : "," + items);
  }
  void Store(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// What Overwrite writes into one sector: the fill byte, with the stamp " N " from byte 16.
inline std::vector<uint8_t> WrittenSector(uint64_t lba, uint32_t sector_size, uint8_t fill,
                                          bool stamp) {
  std::vector<uint8_t> sector(sector_size, fill);
  if (stamp) {
    const std::string text = " " + std::to_string(lba) + " ";
    std::copy(text.begin(), text.end(), sector.begin() + 16);
  }
  return sector;
}

// `image` with sectors first..last replaced as Overwrite writes them.
inline std::vector<uint8_t> Overwritten(std::vector<uint8_t> image, uint32_t sector_size,
                                        uint64_t first, uint64_t last, uint8_t fill, bool stamp) {
  for (uint64_t s = first; s <= last; ++s) {
    const std::vector<uint8_t> sector = WrittenSector(s, sector_size, fill, stamp);
    std::copy(sector.begin(), sector.end(),
              image.begin() + static_cast<std::ptrdiff_t>(s * sector_size));
  }
  return image;
}

// The sector numbers whose bytes differ between two images of the same size.
inline std::vector<uint64_t> DifferingSectors(const std::vector<uint8_t>& a,
                                              const std::vector<uint8_t>& b, uint32_t sector_size) {
  std::vector<uint64_t> sectors;
  for (size_t at = 0; at < a.size() && at < b.size(); at += sector_size) {
    if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(at),
                    a.begin() + static_cast<std::ptrdiff_t>(at + sector_size),
                    b.begin() + static_cast<std::ptrdiff_t>(at))) {
      sectors.push_back(at / sector_size);
    }
  }
  return sectors;
}

// --- A run watched between blocks.

// What the screen showed when the run loop polled the keyboard before a block: the row of the
// cursor and the cursor's column.
struct Poll {
  std::string row;
  int column = 0;
};

// The simulated PC of zeb-sim, noting the screen at every keyboard poll. Only the run loop polls
// the keyboard; prompts read keys.
class PollWatchingPc : public SimPc {
 public:
  explicit PollWatchingPc(SimMachine machine) : SimPc(std::move(machine)) {}
  const std::vector<Poll>& Polls() const { return polls_; }

 protected:
  bool HostKeyWaiting() override {
    polls_.push_back({RowUtf8(Screen().Row(Screen().CursorRow())), Screen().CursorColumn()});
    return SimPc::HostKeyWaiting();
  }

 private:
  std::vector<Poll> polls_;
};

struct WatchedRun {
  std::unique_ptr<SimRun> run;
  const std::vector<Poll>& Polls() const {
    return static_cast<const PollWatchingPc&>(*run->pc).Polls();
  }
};

// Runs the dialog on a PC built as zeb-sim builds it (ASCII arguments and environment).
inline WatchedRun RunWatched(const Dialog& d) {
  const SimOptionsResult options = ParseSimOptions(Args(d));
  EXPECT_EQ(options.error, "");
  const SimScenario& scenario = options.scenario;
  SimMachine machine;
  machine.arguments = scenario.arguments;
  for (const auto& [name, value] : scenario.environment) machine.environment[name] = value;
  machine.start_time = scenario.start_time;
  machine.keys = scenario.keys;
  auto pc = std::make_unique<PollWatchingPc>(std::move(machine));
  for (const std::string& description : scenario.drives) {
    DriveSpecResult drive = MakeDriveFromSpec(description, pc->Clock());
    EXPECT_NE(drive.drive, nullptr) << drive.error;
    pc->Disk().AddDrive(std::move(drive.drive));
  }
  WatchedRun watched;
  watched.run =
      std::make_unique<SimRun>(RunOnSimPc(std::move(pc), [](RunState& st) { RunZeb(st); }));
  return watched;
}

}  // namespace run_test
}  // namespace zeb
