// ZEB at the edges of what a drive can be: 2^63 - 1 sectors (and a BIOS that reports all ones),
// 0 and 1 sector, ranges that end at the last sector, 19-digit sector numbers in prompts, block
// lines, stamps and the remaining time, and every sector size with its block length. Every run
// is watched by the WriteGuard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "platform/drives/drive_layer.h"
#include "platform/sim/sim_options.h"
#include "tests/scenario/dialog_support.h"
#include "tests/support/sim_run.h"
#include "tests/support/write_guard.h"

namespace zeb {
namespace {

constexpr int64_t kMaxSectors = INT64_MAX;  // 2^63 - 1: the largest drive
constexpr int64_t kLastOfLargest = kMaxSectors - 1;
const std::string kMaxSectorsText = "9223372036854775807";
const std::string kLastText = "9223372036854775806";
const std::string kLargestDrive = "sectors=" + kMaxSectorsText;
const std::string kSummaryNoErrors = "Anzahl fehlerhafte Zugriffe : 0";

using dialog::kErrorSweep;  // signal kind 3

struct Transfer {
  uint8_t function;
  int64_t lba;
  uint32_t count;
  bool operator==(const Transfer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Transfer& t) {
  return out << std::hex << int{t.function} << std::dec << "h " << t.lba << "+" << t.count;
}

std::vector<Transfer> Transfers(const std::vector<DiskRequest>& requests) {
  std::vector<Transfer> out;
  for (const DiskRequest& r : requests) {
    out.push_back({r.function, static_cast<int64_t>(r.lba), r.count});
  }
  return out;
}

// The transfers of one function over [first, last] in blocks of `per_block` sectors.
std::vector<Transfer> Blocks(uint8_t function, int64_t first, int64_t last, uint32_t per_block) {
  std::vector<Transfer> out;
  for (int64_t s = first; s <= last; s += per_block) {
    out.push_back({function, s, static_cast<uint32_t>(std::min<int64_t>(per_block, last - s + 1))});
    if (last - s < per_block) break;  // s + per_block would pass the largest sector number
  }
  return out;
}

// zeb-sim booted from A: with these drives and keys, then ZEB's own arguments.
std::vector<std::string> Args(const std::vector<std::string>& drives, const std::string& keys,
                              const std::vector<std::string>& zeb_args = {}) {
  std::vector<std::string> args = {"--env", "COMSPEC=A:\\COMMAND.COM"};
  for (const std::string& drive : drives) args.insert(args.end(), {"--drive", drive});
  if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
  args.push_back("--");
  args.insert(args.end(), zeb_args.begin(), zeb_args.end());
  return args;
}

// The switch for a sector size and the answer to the warning that it brings.
std::vector<std::string> SizeSwitch(uint32_t sector_size) {
  if (sector_size == 512) return {};
  return {"/" + std::to_string(sector_size / 1024) + "K"};
}
std::string SizeWarningAnswer(uint32_t sector_size) {
  return sector_size == 512 ? "" : "j<Enter>";
}

std::string CursorRowText(const SimOutcome& r) {
  return r.Row(r.run->pc->Screen().CursorRow());
}

// The header line of a block as AccessBlock writes it.
std::string Header(const std::string& label, int64_t first, int64_t count) {
  return label + " Festplatte 0, " + (count < 10 ? " " : "") + std::to_string(count) +
         (count == 1 ? " Sektor ab " : " Sektoren ab ") + std::to_string(first);
}

// Sector `n` as Overwrite stamps it: fill, blank, the decimal digits, blank, fill.
std::vector<uint8_t> StampedSector(int64_t n, uint32_t sector_size, uint8_t fill) {
  std::vector<uint8_t> sector(sector_size, fill);
  const std::string text = " " + std::to_string(n) + " ";
  std::copy(text.begin(), text.end(), sector.begin() + 16);
  return sector;
}

// Answers from the first-sector prompt to the operation menu: the range, wait on errors, not on
// delays.
std::string Range(int64_t first, const std::string& last = "") {
  return std::to_string(first) + "<Enter>" + last + "<Enter><Enter><Enter>";
}

// ---------------------------------------------------------------------------------------------
// The largest drive: capacity, count and the bounds of the prompts.

struct CapacityCase {
  uint32_t sector_size;
  const char* capacity;
};

TEST(ExtremesScenarioTest, LargestDriveShowsCapacityCountAndPromptBoundsAtEverySectorSize) {
  // (2^63 - 1) * sector size / 10^9, rounded to the nearest thousandth.
  const CapacityCase cases[] = {{512, "4722366482869.645"},
                                {1024, "9444732965739.290"},
                                {2048, "18889465931478.581"},
                                {4096, "37778931862957.162"}};
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.sector_size);
    const std::string drive = kLargestDrive + ",ss=" + std::to_string(c.sector_size);
    const SimOutcome r =
        RunScenario(Args({drive}, SizeWarningAnswer(c.sector_size), SizeSwitch(c.sector_size)));
    ASSERT_NE(r.run, nullptr) << r.err;
    EXPECT_TRUE(r.Shows("Kapazität       : " + std::string(c.capacity) + " GB"));
    EXPECT_TRUE(r.Shows("Anzahl Sektoren : " + kMaxSectorsText));
    EXPECT_TRUE(r.Shows("Sektorgrösse    : " + std::to_string(c.sector_size) + " Bytes"));
    // The run waits at the first prompt, whose upper bound is the last sector.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(CursorRowText(r), "erster Sektor (0-" + kLastText + ") [0] ?");
  }
}

TEST(ExtremesScenarioTest, DriveListShowsTheLargestAndAnEmptyDrive) {
  const SimOutcome r = RunScenario(Args({kLargestDrive, "sectors=0"}, ""));
  ASSERT_NE(r.run, nullptr) << r.err;
  EXPECT_TRUE(r.Shows("Festplatte 0 : 4722366482869.645 GB"));
  EXPECT_TRUE(r.Shows("Festplatte 1 : 0.000 GB"));
  EXPECT_EQ(CursorRowText(r), "Festplatte (0-1) [0] ?");
}

// A drive whose function 48h reports 2^64 - 1 sectors, as some BIOSes do for unknown media.
class AllOnesDrive : public Drive {
 public:
  uint64_t SectorCount() const override { return UINT64_MAX; }
  uint32_t SectorSize() const override { return 512; }
  uint8_t Read(uint64_t, uint32_t count, uint8_t* data) override {
    std::fill(data, data + size_t{count} * 512, uint8_t{0});
    return 0;
  }
  uint8_t Write(uint64_t, uint32_t, const uint8_t*) override { return 0; }
  uint8_t Verify(uint64_t, uint32_t) override { return 0; }
};

TEST(ExtremesScenarioTest, CountOfAllOnesIsHeldAtTheLargestSectorNumber) {
  SimMachine machine;
  machine.environment["COMSPEC"] = "A:\\COMMAND.COM";
  const KeyScriptResult keys = ParseKeyScript(kLastText + "<Enter><Enter><Enter><Enter>t<Enter>");
  ASSERT_EQ(keys.error, "");
  machine.keys = keys.keys;
  auto pc = std::make_unique<SimPc>(std::move(machine));
  pc->Disk().AddDrive(std::make_unique<AllOnesDrive>());
  WriteGuard guard;
  const SimRun run = RunOnSimPc(std::move(pc), Guarded(guard, [](RunState& st) { RunZeb(st); }));
  ASSERT_EQ(run.end, SimEnd::kExit) << run.problem;
  const std::vector<std::string> rows = run.RecordRows();
  auto shows = [&](const std::string& text) {
    return std::find(rows.begin(), rows.end(), text) != rows.end();
  };
  EXPECT_TRUE(shows("Anzahl Sektoren : " + kMaxSectorsText));
  EXPECT_TRUE(shows("Kapazität       : 4722366482869.645 GB"));
  EXPECT_TRUE(shows("erster Sektor (0-" + kLastText + ") [0] ? " + kLastText));
  EXPECT_TRUE(shows(Header("Teste", kLastOfLargest, 1)));
  EXPECT_TRUE(shows(kSummaryNoErrors));
  EXPECT_EQ(Transfers(guard.Requests()), (std::vector<Transfer>{{0x44, kLastOfLargest, 1}}));
  EXPECT_EQ(guard.Violations(), std::vector<std::string>{});
  EXPECT_EQ(run.state->totalSectors, kMaxSectors);
}

// ---------------------------------------------------------------------------------------------
// Sector prompts with 19-digit bounds.

struct AnswerCase {
  const char* typed;
  bool accepted;
  int64_t value;  // when accepted
};

TEST(ExtremesScenarioTest, FirstSectorPromptTakesNineteenDigitsAndOnlyValuesInRange) {
  const AnswerCase cases[] = {
      {"0", true, 0},
      {"9223372036854775806", true, kLastOfLargest},
      {"9223372036854775807", false, 0},   // the sector count itself
      {"9999999999999999999", false, 0},   // beyond every 64-bit sector number
      {"99999999999999999999", false, 0},  // the 20th digit is not taken
      // Leading zeros count towards the 19 digits: the last three digits are not taken.
      {"0009223372036854775806", true, 9223372036854775},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const SimOutcome r = RunScenario(Args({kLargestDrive}, std::string(c.typed) + "<Enter>"));
    ASSERT_NE(r.run, nullptr) << r.err;
    EXPECT_EQ(r.status, 3) << r.err;
    if (c.accepted) {
      EXPECT_EQ(r.State().firstSector, c.value);
      EXPECT_TRUE(r.Tones().empty());
      EXPECT_TRUE(r.Shows("letzter Sektor (" + std::to_string(c.value) + "-" + kLastText + ") [" +
                          kLastText + "] ?"));
    } else {
      // "Falsche Eingabe!" with the error sweep, and the question again on the same row.
      EXPECT_EQ(r.Tones(), kErrorSweep);
      EXPECT_EQ(CursorRowText(r), "erster Sektor (0-" + kLastText + ") [0] ?");
      EXPECT_FALSE(r.Shows("letzter Sektor"));
    }
  }
}

TEST(ExtremesScenarioTest, AnswerEchoesAtMostTheDigitsOfTheUpperBound) {
  const SimOutcome r = RunScenario(Args({kLargestDrive}, std::string(25, '9')));
  ASSERT_NE(r.run, nullptr) << r.err;
  EXPECT_EQ(CursorRowText(r), "erster Sektor (0-" + kLastText + ") [0] ? " + std::string(19, '9'));
}

TEST(ExtremesScenarioTest, LastSectorOfTheLargestDriveIsAnswerable) {
  // Typed or taken as the default, the last sector ends the range; a run of one sector follows.
  for (const std::string& last : {std::string(), kLastText}) {
    SCOPED_TRACE(last.empty() ? "default" : "typed");
    WriteGuard guard;
    const SimOutcome r =
        RunGuardedScenario(Args({kLargestDrive}, Range(kLastOfLargest, last) + "t<Enter>"), guard);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.State().firstSector, kLastOfLargest);
    EXPECT_EQ(r.State().lastSector, kLastOfLargest);
    EXPECT_EQ(Transfers(r.requests), (std::vector<Transfer>{{0x44, kLastOfLargest, 1}}));
    EXPECT_TRUE(r.Shows(Header("Teste", kLastOfLargest, 1)));
    EXPECT_EQ(guard.Violations(), std::vector<std::string>{});
  }
}

TEST(ExtremesScenarioTest, RangeOfLargeSectorNumbersIsShownAcrossTheWrappedPrompt) {
  // With a 19-digit first sector the last-sector question is 81 characters long: it wraps onto a
  // second row, and a refused answer is asked again from that row.
  const SimOutcome r = RunScenario(Args({kLargestDrive}, kLastText + "<Enter>1<Enter>"));
  ASSERT_NE(r.run, nullptr) << r.err;
  EXPECT_EQ(r.Tones(), kErrorSweep);
  EXPECT_TRUE(
      r.Shows("letzter Sektor (" + kLastText + "-" + kLastText + ") [" + kLastText + "] ?"));
  EXPECT_EQ(r.State().firstSector, kLastOfLargest);
}

// ---------------------------------------------------------------------------------------------
// Runs that end at the last sector of the largest drive.

struct BlockCase {
  uint32_t sector_size;
  uint32_t per_block;
};
const BlockCase kBlockCases[] = {{512, 64}, {1024, 32}, {2048, 16}, {4096, 8}};

TEST(ExtremesScenarioTest, RunOverTheLastBlocksEndsAtTheLastSectorWithoutOverflow) {
  const int64_t first = kMaxSectors - 101;  // 100 sectors: ... to 2^63 - 2
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.sector_size);
    WriteGuard guard;
    const std::string drive = kLargestDrive + ",ss=" + std::to_string(c.sector_size);
    const SimOutcome r = RunGuardedScenario(
        Args({drive}, SizeWarningAnswer(c.sector_size) + Range(first) + "t<Enter>",
             SizeSwitch(c.sector_size)),
        guard);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Transfer> expected = Blocks(0x44, first, kLastOfLargest, c.per_block);
    EXPECT_EQ(Transfers(r.requests), expected);
    // currentSector ends one past the last sector: the largest sector number, exactly.
    EXPECT_EQ(r.State().currentSector, kMaxSectors);
    EXPECT_EQ(r.State().blockSectors, expected.back().count);
    EXPECT_TRUE(r.Shows(Header("Teste", expected.back().lba, expected.back().count)));
    EXPECT_TRUE(r.Shows(kSummaryNoErrors));
    EXPECT_EQ(guard.Violations(), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------------------------
// Stamps of 19-digit sector numbers: written by Overwrite, expected by the Read check.

struct StampCase {
  int64_t total;
  int64_t first, last;
};

// Runs ZEB on the PC of `args` whose drive 0 holds `bytes` from sector `lba` on.
SimRun RunOnPreparedDrive(const std::vector<std::string>& args, int64_t lba,
                          const std::vector<uint8_t>& bytes, WriteGuard& guard) {
  SimOptionsResult options = ParseSimOptions(args);
  EXPECT_EQ(options.error, "");
  SimBuild build = BuildSimPc(options.scenario);
  EXPECT_NE(build.pc, nullptr) << build.error;
  Drive& store = InnermostDrive(build.pc->Disk().DriveAt(0));
  EXPECT_EQ(store.Write(static_cast<uint64_t>(lba),
                        static_cast<uint32_t>(bytes.size() / store.SectorSize()), bytes.data()),
            0);
  return RunOnSimPc(std::move(build.pc), Guarded(guard, [](RunState& st) { RunZeb(st); }));
}

bool RecordShows(const SimRun& run, const std::string& text) {
  for (const std::string& row : run.RecordRows()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(ExtremesScenarioTest, NineteenDigitStampsAreWrittenAndReadBackWithoutMismatch) {
  const StampCase cases[] = {
      {kMaxSectors, kMaxSectors - 101, kLastOfLargest},  // the last 100 sectors
      // 18 and 19 digits within one block.
      {1000000000000000064, 999999999999999990, 1000000000000000009},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string drive = "sectors=" + std::to_string(c.total);
    const std::string range = Range(c.first, std::to_string(c.last));
    WriteGuard write_guard;
    const SimOutcome written =
        RunGuardedScenario(Args({drive}, range + "s<Enter><Enter>j<Enter>j<Enter>"), write_guard);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(write_guard.Violations(), std::vector<std::string>{});
    EXPECT_EQ(written.CountRequests(0x43), written.requests.size());

    const auto count = static_cast<uint32_t>(c.last - c.first + 1);
    const std::vector<uint8_t> bytes = written.DriveBytes(0, c.first, count);
    for (uint32_t k = 0; k < count; ++k) {
      const std::vector<uint8_t> sector(bytes.begin() + k * 512, bytes.begin() + (k + 1) * 512);
      EXPECT_EQ(sector, StampedSector(c.first + k, 512, 0x6C)) << "sector " << c.first + k;
    }
    EXPECT_EQ(written.DriveBytes(0, c.first - 1, 1), std::vector<uint8_t>(512, 0))
        << "the sector before the range";

    // The Read check with stamps finds every sector where it was written.
    WriteGuard read_guard;
    const SimRun checked = RunOnPreparedDrive(
        Args({drive}, range + "l<Enter><Enter><Enter>j<Enter>"), c.first, bytes, read_guard);
    ASSERT_EQ(checked.end, SimEnd::kExit) << checked.problem;
    EXPECT_EQ(checked.state->mismatchCount, 0);
    EXPECT_FALSE(RecordShows(checked, "Vergleichs-Fehler!"));
    EXPECT_TRUE(RecordShows(checked, kSummaryNoErrors));
    EXPECT_EQ(read_guard.Violations(), std::vector<std::string>{});

    // Expected without the stamps, every block differs.
    WriteGuard plain_guard;
    const SimRun plain = RunOnPreparedDrive(Args({drive}, range + "l<Enter><Enter><Enter><Enter>"),
                                            c.first, bytes, plain_guard);
    ASSERT_EQ(plain.end, SimEnd::kNoMoreKeys) << "waits at the first mismatch";
    EXPECT_TRUE(RecordShows(plain, "Vergleichs-Fehler!"));
  }
}

// ---------------------------------------------------------------------------------------------
// The remaining time of runs over huge sector numbers.

// A drive of 2^63 - 1 sectors whose 32 KiB verify takes 10.33 ms: the first interval of five
// seconds ends with the 485th request, after 484 blocks of 64 sectors (30976 sectors).
const std::string kTimedLargestDrive = kLargestDrive + ",latency=10";
constexpr int64_t kFirstIntervalSectors = 30976;

TEST(ExtremesScenarioTest, RemainingTimeOfARunOverNineteenDigitSectorNumbers) {
  // (2^63 - 2 - (first + 30976)) / 30976 * 5 = 5948919.3 s: 68 days and 20 hours.
  const int64_t first = 9223372000000000000;
  WriteGuard guard(600);
  const SimOutcome r =
      RunGuardedScenario(Args({kTimedLargestDrive}, Range(first) + "t<Enter>"), guard);
  ASSERT_NE(r.run, nullptr) << r.err;
  EXPECT_TRUE(guard.BudgetSpent());
  EXPECT_EQ(guard.Violations(), std::vector<std::string>{});
  EXPECT_DOUBLE_EQ(r.State().lastRate, 512.0 * kFirstIntervalSectors / 1024 / 1024 / 5);
  // Later header lines have overwritten the row's start; the figures stand from columns 58 and 72.
  const std::string row = CursorRowText(r);
  ASSERT_GE(row.size(), 72u);
  EXPECT_EQ(row.substr(57), "3.025 MB/s    68 d 20");
}

// The remaining time of a run over the whole largest drive has 11 digits of days ("17231403532 d
// 22", 16 characters): written from column 72 in full it would run past column 80, so the row
// would advance and every progress update would leave a row of its own in the record, where only
// rows with reports belong. The figures stay on their row (columns 58 to 79).
TEST(ExtremesScenarioTest, RemainingTimeOfTheWholeLargestDriveStaysOnItsRow) {
  WriteGuard guard(1500);
  const SimOutcome r = RunGuardedScenario(Args({kTimedLargestDrive}, Range(0) + "t<Enter>"), guard);
  ASSERT_NE(r.run, nullptr) << r.err;
  EXPECT_TRUE(guard.BudgetSpent());
  const std::vector<std::string> rows = r.run->RecordRows();
  const auto progress_rows = std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.find("MB/s") != std::string::npos;
  });
  EXPECT_EQ(progress_rows, 1) << "one row, overwritten at each update";
  EXPECT_LE(CursorRowText(r).size(), 79u);
}

// ---------------------------------------------------------------------------------------------
// Drives of 0 and of 1 sector.

TEST(ExtremesScenarioTest, DriveOfNoSectorsHasNoValidFirstSectorAndOnlyEscEnds) {
  // No answer lies in 0 to -1, the default 0 neither; the bound -1 has two characters, so two
  // digits are taken. Esc leaves the last answer on its row.
  const SimOutcome r = RunScenario(Args({"sectors=0"}, "0<Enter><Enter>00<Enter>123<Esc>"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Shows("Kapazität       : 0.000 GB"));
  EXPECT_TRUE(r.Shows("Anzahl Sektoren : 0"));
  EXPECT_TRUE(r.Shows("erster Sektor (0--1) [0] ? 12"));
  EXPECT_FALSE(r.Shows("letzter Sektor"));
  std::vector<SimTone> tones;
  for (int k = 0; k < 3; ++k) tones.insert(tones.end(), kErrorSweep.begin(), kErrorSweep.end());
  tones.push_back({1000, 100});
  EXPECT_EQ(r.Tones(), tones);
  EXPECT_EQ(r.Row(r.run->pc->Screen().CursorRow() - 1), "Abbruch!");
  EXPECT_TRUE(r.requests.empty());
}

TEST(ExtremesScenarioTest, DriveOfOneSectorOffersOnlySectorZero) {
  WriteGuard guard;
  const SimOutcome r = RunGuardedScenario(
      Args({"sectors=1"},
           "1<Enter><Enter>1<Enter><Enter><Enter><Enter>s<Enter><Enter>j<Enter>j<Enter>"),
      guard);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Shows("erster Sektor (0-0) [0] ? 0"));
  EXPECT_TRUE(r.Shows("letzter Sektor (0-0) [0] ? 0"));
  EXPECT_EQ(r.Tones().size(), 2 * kErrorSweep.size() + 1) << "two refusals, then the end signal";
  EXPECT_EQ(Transfers(r.requests), (std::vector<Transfer>{{0x43, 0, 1}}));
  EXPECT_TRUE(r.Shows(Header("Beschreibe", 0, 1)));
  EXPECT_EQ(r.DriveBytes(0, 0, 1), StampedSector(0, 512, 0x6C));
  EXPECT_EQ(guard.Violations(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Every sector size with its block length, on image files: a range that ends at the drive's last
// sector is written in full blocks and one short one, and nothing outside it changes.

class ImageFile {
 public:
  ImageFile(uint32_t sector_size, uint32_t sectors, uint8_t fill)
      : path_(std::filesystem::temp_directory_path() /
              ("zeb-extremes-" + std::to_string(sector_size) + "-" +
               std::to_string(reinterpret_cast<uintptr_t>(this)) + ".img")) {
    std::ofstream out(path_, std::ios::binary);
    const std::vector<char> bytes(size_t{sector_size} * sectors, static_cast<char>(fill));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~ImageFile() { std::filesystem::remove(path_); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  std::string Path() const { return path_.string(); }
  std::vector<uint8_t> Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

TEST(ExtremesScenarioTest, EverySectorSizeWritesARangeToTheLastSectorInItsBlockLength) {
  constexpr uint32_t kSectors = 1000;
  constexpr int64_t kFirst = 900;
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.sector_size);
    const ImageFile image(c.sector_size, kSectors, 0x11);
    const std::string drive = "image=" + image.Path() + ",ss=" + std::to_string(c.sector_size);
    WriteGuard guard;
    const SimOutcome r = RunGuardedScenario(
        Args({drive},
             SizeWarningAnswer(c.sector_size) + Range(kFirst) + "s<Enter>A5<Enter><Enter>j<Enter>",
             SizeSwitch(c.sector_size)),
        guard);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Transfer> expected = Blocks(0x43, kFirst, kSectors - 1, c.per_block);
    EXPECT_EQ(Transfers(r.requests), expected);
    EXPECT_EQ(expected.size(), 100 / c.per_block + 1) << "full blocks and one of 100 % per_block";
    EXPECT_TRUE(r.Shows(Header("Beschreibe", expected.back().lba, expected.back().count)));
    EXPECT_EQ(guard.Violations(), std::vector<std::string>{});

    const std::vector<uint8_t> bytes = image.Bytes();
    ASSERT_EQ(bytes.size(), size_t{c.sector_size} * kSectors);
    const auto split = bytes.begin() + kFirst * c.sector_size;
    EXPECT_TRUE(std::all_of(bytes.begin(), split, [](uint8_t b) { return b == 0x11; }))
        << "sectors before the range unchanged";
    EXPECT_TRUE(std::all_of(split, bytes.end(), [](uint8_t b) { return b == 0xA5; }))
        << "the range up to the last sector written";
  }
}

}  // namespace
}  // namespace zeb
