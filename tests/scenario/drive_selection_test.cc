// Drive selection on the simulated PC: the count line, the drive list with capacities, the
// notice and refusals for drives without disk extensions, the drive question and the parameter
// lines of the chosen drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/scenario/dialog_support.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace {

// Everything ZEB writes before it asks the BIOS for drives, booted from A: without switches.
const std::vector<std::string> kStartRows = {
    "", "***** ZEB : Festplatte Testen/Überschreiben/Lesen/Kopieren/Vergleichen. *****",
    "", "Hilfe : zeb /?, /help oder /hilfe",
    "", "Abbruch mit <ESC>.",
    ""};

using dialog::kErrorSweep;  // signal kind 3
// A single tone, where dialog::kShortTone is a whole sequence; the ESC test therefore wraps it in
// a vector of one element before comparing.
constexpr SimTone kShortTone = {1000, 100};

// The part of a list row that stands in place of the capacity; the tests put "Festplatte n : " in
// front of it.
const std::string kNoAccess = "Kein Zugriff möglich. INT 13 Extensions nicht verfügbar.";
// The notice follows the drive list once, however many drives lack the extensions. It is also
// expected when the only drive lacks them and no list is shown.
const std::vector<std::string> kExtensionsRequired = {
    "Die INT 13 Extensions sind für ZEB zwingend notwendig, der alte C/H/S-Modus",
    "wird nicht mehr unterstützt. ZEB 1.33 ist die letzte C/H/S-fähige Version."};
// Last message when no drive at all can be used: the program ends. kChosenWithoutExtensions, in
// contrast, refuses one choice and leads back to the list.
const std::string kNoExtensionsAbort =
    "Abbruch! Das Bios stellt keine INT 13 Extensions zur Verfügung.";
const std::string kChosenWithoutExtensions =
    "Für dieses Laufwerk stellt das Bios keine INT 13 Extensions zur Verfügung.";

// zeb-sim booted from A: (no boot warning) with these drives, keys and ZEB arguments.
SimOutcome RunWithDrives(const std::vector<std::string>& drives, const std::string& keys = "",
                         const std::vector<std::string>& zeb_args = {}) {
  std::vector<std::string> args = {"--env", "COMSPEC=A:\\COMMAND.COM"};
  // The order of the specs sets the drive numbers: drives[0] becomes drive 0.
  for (const std::string& spec : drives) args.insert(args.end(), {"--drive", spec});
  if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
  // Everything after "--" goes to ZEB and not to zeb-sim, so this part has to come after all
  // simulator options.
  if (!zeb_args.empty()) {
    args.push_back("--");
    args.insert(args.end(), zeb_args.begin(), zeb_args.end());
  }
  SimOutcome outcome = RunScenario(args);
  // ASSERT_NE would need a function returning void, so a refused command line is only recorded
  // here. The tests check the status before they use outcome.run.
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

// The record up to the cursor's row: the rows below it were never written.
std::vector<std::string> Transcript(const SimOutcome& outcome) {
  std::vector<std::string> rows = outcome.run->RecordRows();
  // The screen has 25 rows and CursorRow() counts from 1. With 5 scrolled-off rows and the cursor
  // in row 10, the record has 30 rows, 15 are cut and 15 remain. Empty rows above the cursor stay,
  // so the expected transcripts must contain them too, including the "" at their end.
  rows.resize(rows.size() - (25 - outcome.run->pc->Screen().CursorRow()));
  return rows;
}

// Puts the parts in order into one list of rows, so that an expected transcript can mix named
// blocks with rows written in place. Nothing is inserted between parts: empty rows must be given
// explicitly.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The parameter lines of a drive with 512-byte sectors and the first question of the range.
std::vector<std::string> ParameterRows(int drive, const std::string& gb, SectorNumber sectors) {
  // The capacity comes in as text so that the expectation does not repeat the rounding under test.
  // The highest sector is one less than the count: 1000000 sectors give "(0-999999)", so sectors
  // must be at least 1. The last row ends at the question mark because these runs have no key left
  // to answer it.
  return {"Parameter von Festplatte " + std::to_string(drive) + " :",
          "",
          "Kapazität       : " + gb + " GB",
          "Anzahl Sektoren : " + std::to_string(sectors),
          "Sektorgrösse    : 512 Bytes",
          "",
          "erster Sektor (0-" + std::to_string(sectors - 1) + ") [0] ?"};
}

// No keys are given, so reaching the question for the first sector shows that no drive question
// came before it. The capacity is decimal: 1000000 * 512 bytes = 512,000,000 bytes = 0.512 GB.
TEST(DriveSelectionScenarioTest, OneDriveIsTakenWithoutListOrQuestion) {
  const SimOutcome r = RunWithDrives({"sectors=1000000"});
  // kSimStatusNoMoreKeys means that ZEB was still waiting for input when the script ran out; runs
  // in which the program ends by itself are expected to give 0.
  ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << r.err;
  EXPECT_EQ(Transcript(r), Join({kStartRows,
                                 {"Anzahl erkannte Festplatten : 1", ""},
                                 ParameterRows(0, "0.512", 1000000)}));
  EXPECT_TRUE(r.Tones().empty());
  EXPECT_EQ(r.State().drive, 0);
  EXPECT_TRUE(r.State().extensionsPresent);
  EXPECT_EQ(r.State().totalSectors, 1000000);
}

TEST(DriveSelectionScenarioTest, SeveralDrivesAreListedAndTheChosenOneIsShown) {
  // The sizes all differ, so both the capacity and the sector count tell which drive was taken.
  const std::vector<std::string> drives = {"sectors=1000000", "sectors=2000000", "sectors=4000000"};
  const std::vector<std::string> list = {
      "Anzahl erkannte Festplatten : 3", "", "Festplatte 0 : 0.512 GB", "Festplatte 1 : 1.024 GB",
      "Festplatte 2 : 2.048 GB",         ""};
  struct Case {
    std::string keys;
    int drive;
    std::string gb;
    SectorNumber sectors;
  };
  const Case cases[] = {
      {"<Enter>", 0, "0.512", 1000000},  // the default, echoed
      {"0<Enter>", 0, "0.512", 1000000},
      {"1<Enter>", 1, "1.024", 2000000},
      {"2<Enter>", 2, "2.048", 4000000},
      {"21<Enter>", 2, "2.048", 4000000},  // one digit only: the 1 is not taken
      {"1<BS>2<Enter>", 2, "2.048", 4000000},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunWithDrives(drives, c.keys);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.keys << ": " << r.err;
    // All drives have extensions: no notice, one empty line between list and question.
    EXPECT_EQ(Transcript(r), Join({kStartRows,
                                   list,
                                   {"Festplatte (0-2) [0] ? " + std::to_string(c.drive), ""},
                                   ParameterRows(c.drive, c.gb, c.sectors)}))
        << c.keys;
    EXPECT_EQ(r.State().drive, c.drive) << c.keys;
    // Listing the drives leaves the count of drive 2, 4000000, in the state. After the answer 0 it
    // must be 1000000, which needs a further probe of the chosen drive.
    EXPECT_EQ(r.State().totalSectors, c.sectors) << c.keys << ": the chosen drive is probed last";
    EXPECT_TRUE(r.Tones().empty()) << c.keys;
  }
}

TEST(DriveSelectionScenarioTest, ChoosingADriveWithoutExtensionsListsAllDrivesAgain) {
  // Missing extensions and extensions without the packet interface must be treated alike. The loop
  // variable is a std::string, not a const char*, because it is appended to a literal below.
  for (const std::string no_extensions : {"ext=no", "ext=nopacket"}) {
    // The first <Enter> takes the default, drive 0, which is refused; the 1 then answers the
    // repeated question.
    const SimOutcome r =
        RunWithDrives({"sectors=1000," + no_extensions, "sectors=2000000"}, "<Enter>1<Enter>");
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << no_extensions << ": " << r.err;
    const std::vector<std::string> list = {"Festplatte 0 : " + kNoAccess, "Festplatte 1 : 1.024 GB",
                                           ""};
    // A refusal brings back the list and the notice, not just the question, and the default is
    // still 0.
    EXPECT_EQ(Transcript(r),
              Join({kStartRows,
                    {"Anzahl erkannte Festplatten : 2", ""},
                    list,
                    kExtensionsRequired,
                    {"", "Festplatte (0-1) [0] ? 0", "", kChosenWithoutExtensions, ""},
                    list,
                    kExtensionsRequired,
                    {"", "Festplatte (0-1) [0] ? 1", ""},
                    ParameterRows(1, "1.024", 2000000)}))
        << no_extensions;
    EXPECT_EQ(r.Tones(), kErrorSweep) << no_extensions << ": one refusal";
    EXPECT_EQ(r.State().drive, 1);
    EXPECT_EQ(r.State().totalSectors, 2000000);
  }
}

TEST(DriveSelectionScenarioTest, TheDriveQuestionRepeatsForEveryDriveWithoutExtensions) {
  // Drive 2 of three is refused twice, then drive 0 is taken.
  const SimOutcome r = RunWithDrives({"sectors=1000", "sectors=2000", "sectors=3000,ext=no"},
                                     "2<Enter>2<Enter><Enter>");
  ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << r.err;
  // Drives 0 and 1 show the same capacity: 1000 sectors are 512,000 bytes and 2000 sectors are
  // 1,024,000 bytes, and both round to 0.001 GB.
  const std::vector<std::string> list = {"Festplatte 0 : 0.001 GB", "Festplatte 1 : 0.001 GB",
                                         "Festplatte 2 : " + kNoAccess, ""};
  const std::vector<std::string> refused = {"", "Festplatte (0-2) [0] ? 2", "",
                                            kChosenWithoutExtensions, ""};
  EXPECT_EQ(Transcript(r), Join({kStartRows,
                                 {"Anzahl erkannte Festplatten : 3", ""},
                                 list,
                                 kExtensionsRequired,
                                 refused,
                                 list,
                                 kExtensionsRequired,
                                 refused,
                                 list,
                                 kExtensionsRequired,
                                 {"", "Festplatte (0-2) [0] ? 0", ""},
                                 ParameterRows(0, "0.001", 1000)}));
  std::vector<SimTone> two_sweeps = kErrorSweep;
  two_sweeps.insert(two_sweeps.end(), kErrorSweep.begin(), kErrorSweep.end());
  EXPECT_EQ(r.Tones(), two_sweeps) << "one error signal per refusal";
  // Drive 2 leaves the sector count untouched, so after the list it is still the 2000 of drive 1.
  // The value 1000 shows that drive 0 was probed again once chosen.
  EXPECT_EQ(r.State().totalSectors, 1000);
}

TEST(DriveSelectionScenarioTest, NoDriveWithExtensionsEndsTheProgram) {
  struct Case {
    std::vector<std::string> drives;
    std::vector<std::string> rows;  // after the start rows
  };
  // A single drive gets no list row, only the notice and the abort; several drives are all listed
  // first.
  const Case cases[] = {
      {{"sectors=1000,ext=no"},
       Join({{"Anzahl erkannte Festplatten : 1", ""},
             kExtensionsRequired,
             {"", kNoExtensionsAbort, ""}})},
      {{"sectors=1000,ext=nopacket"},
       Join({{"Anzahl erkannte Festplatten : 1", ""},
             kExtensionsRequired,
             {"", kNoExtensionsAbort, ""}})},
      {{"sectors=1000,ext=no", "sectors=1000,ext=nopacket", "sectors=5,ext=no"},
       Join({{"Anzahl erkannte Festplatten : 3", "", "Festplatte 0 : " + kNoAccess,
              "Festplatte 1 : " + kNoAccess, "Festplatte 2 : " + kNoAccess, ""},
             kExtensionsRequired,
             {"", kNoExtensionsAbort, ""}})},
  };
  for (const Case& c : cases) {
    // The keys stay unused: the transcript holds no drive question, and the program ends by itself
    // with status 0.
    const SimOutcome r = RunWithDrives(c.drives, "1<Enter>");
    ASSERT_EQ(r.status, 0) << c.drives[0] << ": " << r.err;
    EXPECT_EQ(Transcript(r), Join({kStartRows, c.rows})) << c.drives.size() << " drives";
    EXPECT_EQ(r.Tones(), kErrorSweep);
    EXPECT_FALSE(r.State().extensionsPresent);
  }
}

TEST(DriveSelectionScenarioTest, ADriveNumberOutsideTheListIsRefused) {
  struct Case {
    size_t drives;
    std::string keys;
    std::string question;  // as it stands when answered
    int drive;
    size_t refusals;
  };
  const Case cases[] = {
      {2, "2<Enter>1<Enter>", "Festplatte (0-1) [0] ? 1", 1, 1},
      {2, "9<Enter>5<Enter><Enter>", "Festplatte (0-1) [0] ? 0", 0, 2},
      // Eleven drives: two digits can be typed; leading zeros are allowed.
      {11, "10<Enter>", "Festplatte (0-10) [0] ? 10", 10, 0},
      {11, "11<Enter>99<Enter>01<Enter>", "Festplatte (0-10) [0] ? 01", 1, 2},
      {11, "100<Enter>", "Festplatte (0-10) [0] ? 10", 10, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> drives;
    // Drive d has d + 1 sectors, so the sector count checked below identifies the drive: answer 10
    // must give 11.
    for (size_t d = 0; d < c.drives; ++d) drives.push_back("sectors=" + std::to_string(d + 1));
    const SimOutcome r = RunWithDrives(drives, c.keys);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.keys << ": " << r.err;
    // The question is asked again in the same row, so only its final state with the accepted
    // answer can be found in the record. Typed text stays as it was, such as "01" for drive 1.
    EXPECT_TRUE(r.Shows(c.question)) << c.keys;
    EXPECT_FALSE(r.Shows("Falsche Eingabe!")) << c.keys << ": overwritten by the question";
    EXPECT_EQ(r.State().drive, c.drive) << c.keys;
    EXPECT_EQ(r.State().totalSectors, c.drive + 1) << c.keys;
    // The refusal text is gone by the end of the run, so refusals are counted by their signals.
    // One sweep has 12 tones; two refusals give 24, and an answer accepted at once gives none.
    EXPECT_EQ(r.Tones().size(), c.refusals * kErrorSweep.size()) << c.keys;
  }
}

TEST(DriveSelectionScenarioTest, TheCapacityUsesTheSectorSizeChosenAtStartUp) {
  struct Case {
    std::string zeb_switch;  // empty: 512-byte sectors
    std::string drive_sector_size;
    std::string gb;
    std::string bytes;
  };
  // The drive's own sector size must not matter: 1000000000 sectors without a switch are 512.000
  // GB even on a drive of 4096-byte sectors, and with /4K they are 4096.000 GB even on one of
  // 512-byte sectors.
  const Case cases[] = {
      {"", "512", "512.000", "512"},       {"", "4096", "512.000", "512"},
      {"/1K", "512", "1024.000", "1024"},  {"/2K", "512", "2048.000", "2048"},
      {"/4K", "512", "4096.000", "4096"},  {"/4K", "4096", "4096.000", "4096"},
      {"/4k", "1024", "4096.000", "4096"},
  };
  for (const Case& c : cases) {
    const std::string spec = "sectors=1000000000,ss=" + c.drive_sector_size;
    // The sector-size warning is answered with j.
    const std::string keys = c.zeb_switch.empty() ? "<Enter>" : "j<Enter><Enter>";
    std::vector<std::string> zeb_args;
    if (!c.zeb_switch.empty()) zeb_args.push_back(c.zeb_switch);
    const SimOutcome r = RunWithDrives({spec, spec}, keys, zeb_args);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.zeb_switch << ": " << r.err;
    std::vector<std::string> rows = Transcript(r);
    // With a switch, start-up also shows the sector-size warning, so kStartRows does not fit every
    // case. The comparison starts at the count line instead.
    const auto count_row = std::find(rows.begin(), rows.end(), "Anzahl erkannte Festplatten : 2");
    ASSERT_NE(count_row, rows.end()) << c.zeb_switch;
    // The parentheses around the expected vector are needed: the preprocessor would otherwise
    // split the macro argument at the commas inside the braces.
    EXPECT_EQ(std::vector<std::string>(count_row, rows.end()),
              (std::vector<std::string>{
                  "Anzahl erkannte Festplatten : 2", "", "Festplatte 0 : " + c.gb + " GB",
                  "Festplatte 1 : " + c.gb + " GB", "", "Festplatte (0-1) [0] ? 0", "",
                  "Parameter von Festplatte 0 :", "", "Kapazität       : " + c.gb + " GB",
                  "Anzahl Sektoren : 1000000000", "Sektorgrösse    : " + c.bytes + " Bytes", "",
                  "erster Sektor (0-999999999) [0] ?"}))
        << c.zeb_switch << " on a drive of " << c.drive_sector_size << "-byte sectors";
  }
}

TEST(DriveSelectionScenarioTest, TheCapacityIsExactToTheNearestThousandth) {
  struct Case {
    std::string sectors;
    std::string zeb_switch;
    std::string gb;
  };
  // Rounding goes to the nearest 1,000,000 bytes, so the step from 0.000 to 0.001 lies at 500,000
  // bytes, between 976 and 977 sectors. The largest count times 512 is about 4.7 * 10^21 bytes,
  // more than 64 bits can hold, and still has to be exact in the last digit.
  const Case cases[] = {
      {"0", "", "0.000"},
      {"1", "", "0.000"},
      {"976", "", "0.000"},  // 499,712 bytes
      {"977", "", "0.001"},  // 500,224 bytes
      {"1953125", "", "1.000"},
      {"4294967296", "", "2199.023"},
      {"9223372036854775807", "", "4722366482869.645"},
      {"9223372036854775807", "/4K", "37778931862957.162"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> zeb_args;
    if (!c.zeb_switch.empty()) zeb_args.push_back(c.zeb_switch);
    // Two drives are needed to get list rows. The drive question stays unanswered; with a switch,
    // the keys only confirm the sector-size warning.
    const SimOutcome r = RunWithDrives({"sectors=" + c.sectors, "sectors=" + c.sectors},
                                       c.zeb_switch.empty() ? "" : "j<Enter>", zeb_args);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.sectors << ": " << r.err;
    EXPECT_TRUE(r.Shows("Festplatte 0 : " + c.gb + " GB")) << c.sectors << " " << c.zeb_switch;
    EXPECT_TRUE(r.Shows("Festplatte 1 : " + c.gb + " GB")) << c.sectors << " " << c.zeb_switch;
  }
}

TEST(DriveSelectionScenarioTest, EscAtTheDriveQuestionEndsTheProgram) {
  for (const std::string typed : {"", "1", "1<BS>"}) {
    const SimOutcome r = RunWithDrives({"sectors=1000", "sectors=1000"}, typed + "<Esc>");
    ASSERT_EQ(r.status, 0) << typed << ": " << r.err;
    // A digit typed before <Esc> stays visible after the question mark. Once deleted with <BS>,
    // the row looks as if nothing had been typed.
    const std::string shown = typed == "1" ? " 1" : "";
    EXPECT_EQ(Transcript(r), Join({kStartRows,
                                   {"Anzahl erkannte Festplatten : 2", "",
                                    "Festplatte 0 : 0.001 GB", "Festplatte 1 : 0.001 GB", "",
                                    "Festplatte (0-1) [0] ?" + shown, "", "Abbruch!", ""}}))
        << typed;
    // Ending with <Esc> gives the short tone, not the error sweep of the refusals and aborts
    // above.
    EXPECT_EQ(r.Tones(), std::vector<SimTone>{kShortTone}) << typed;
  }
}

}  // namespace
}  // namespace zeb
