// The fixed seed corpus of the fuzzers, replayed through the fuzz harness in the test suite, and
// the harness's decoding of fuzz input into zeb-sim command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/sim_options.h"
#include "tests/support/fuzz_scenario.h"

namespace zeb {
namespace {

// Replays stored fuzz inputs through the same harness the fuzzers use and checks how bytes are
// turned into zeb-sim command lines. A seed is read from the corpus directory below the source
// tree and run by RunFuzzInput, whose verdict holds a problem text, empty when all is well, and
// the simulated run. One test runs the whole corpus, another compares named seeds with the ending
// and screen text they should reach. The rest exercise decoding, option parsing and shell quoting
// without running the program.
const std::filesystem::path kCorpus = std::filesystem::path(ZEB_SOURCE_DIR) / "tests/fuzz/corpus";

// A file that cannot be opened gives an empty vector, not an error. The stream buffer iterators
// take raw bytes, so whitespace in a seed is kept.
std::vector<uint8_t> ReadSeed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An empty result is reported as a seed that was not found, but the empty input is still run and a
// verdict returned.
FuzzVerdict RunSeed(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadSeed(kCorpus / name);
  EXPECT_FALSE(bytes.empty()) << "no seed " << name;
  return RunFuzzInput(bytes.data(), bytes.size());
}

// Each row is searched by itself, so the text has to lie within one row. Its spacing counts, too.
bool Shows(const SimRun& run, const std::string& text) {
  const std::vector<std::string> rows = run.RecordRows();
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

TEST(FuzzCorpusTest, EverySeedKeepsEveryPromise) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    // Subdirectories are passed over, and the search does not descend into them.
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the seeds run in the same order everywhere.
  std::sort(seeds.begin(), seeds.end());
  // Without this an empty corpus would pass, as the loop would check nothing.
  ASSERT_FALSE(seeds.empty()) << "empty corpus in " << kCorpus;
  for (const auto& path : seeds) {
    const std::vector<uint8_t> bytes = ReadSeed(path);
    const FuzzVerdict verdict = RunFuzzInput(bytes.data(), bytes.size());
    // On failure the decoded command line is printed, so the case can be repeated by hand.
    EXPECT_EQ(verdict.problem, "") << path.filename() << "\n"
                                   << ZebSimCommand(DecodeFuzzInput(bytes.data(), bytes.size()));
  }
}

// What the seeds named for a path of the program reach on it.
struct SeedCase {
  // The seed's file name within the corpus directory.
  const char* name;
  SimEnd end;
  int exit_code;
  const char* shows;
  // Expected to be true for runs that are cut off when the budget is used up instead of ending by
  // themselves.
  bool budget_spent = false;
};

TEST(FuzzCorpusTest, SeedsReachThePathsTheyAreNamedFor) {
  constexpr SimEnd kExit = SimEnd::kExit, kStopped = SimEnd::kFailed;
  // The rows are matched against the program's German output, including its padding, as in the two
  // spaces before "1 Sektor". Several sit at the limits: 36 sectors from 9223372036854775771 end
  // exactly at the largest size, 2^63 - 1. The three cases with a spent budget are the ones that
  // do not end with kExit, and a run broken off by the user exits with 255.
  const SeedCase cases[] = {
      {"test_whole_drive", kExit, 0, "Anzahl fehlerhafte Zugriffe : 0"},
      {"overwrite_stamp_last_sectors", kExit, 0,
       "Beschreibe Festplatte 0, 36 Sektoren ab 9223372036854775771"},
      {"overwrite_declined_then_read", kExit, 0, "Lese Festplatte 0, 40 Sektoren ab 960"},
      {"read_check_mismatch", kExit, 0, "Vergleichs-Fehler!"},
      {"read_faults_repeat", kExit, 0, "ECC, keine Fehlerkorr."},
      {"test_repair_heal", kExit, 0, "Beschreibe Festplatte 0,  1 Sektor ab 65"},
      {"test_repair_write_fails", kExit, 0,
       "Beschreibe Festplatte 0,  1 Sektor ab 2                  unbekann. Fehler ($03)"},
      {"copy_two_drives", kExit, 0, "Schreibe Festplatte 1, 40 Sektoren ab 960"},
      {"copy_write_repeated", kExit, 0,
       "Schreibe Festplatte 0, 64 Sektoren ab 64                 ECC, keine Fehlerkorr."},
      {"copy_declined_then_compare", kExit, 0, "Anzahl Vergleichs-Fehler    : 0"},
      {"compare_same_drive", kExit, 0, "Vergleiche Festplatte 0,  1 Sektor ab 64"},
      {"list_without_extensions", kExit, 0,
       "Für dieses Laufwerk stellt das Bios keine INT 13 Extensions zur Verfügung."},
      {"no_drive_has_extensions", kExit, 0,
       "Abbruch! Das Bios stellt keine INT 13 Extensions zur Verfügung."},
      {"params_fail", kExit, 0, "Abbruch! Bei Zugriff auf INT 13 trat ein schwerer Fehler auf."},
      {"count_fails", kExit, 0, "Abbruch! Keine Festplatte erkannt."},
      {"no_coprocessor", kExit, 255, "Numeric co-processor required"},
      {"small_memory", kExit, 0, "Abbruch! Arbeitsspeicher ist zu klein."},
      {"windows_nt", kExit, 0, "Bitte den Rechner extern unter DOS booten"},
      {"boot_warning_declined", kExit, 0, "Achtung! Der Rechner wurde nicht extern unter DOS"},
      {"boot_warning_accepted_dos_box", kExit, 0, "INT 13 verzögert!"},
      {"sector_size_4k", kExit, 0, "Beschreibe Festplatte 0,  4 Sektoren ab 96"},
      {"sector_size_mismatch", kExit, 0, "DMA über mehr als 64 K"},
      {"help_pages", kExit, 0, "Der Einsatz von ZEB erfolgt auf eigene Gefahr."},
      {"help_escape", kExit, 0, "Abbruch!"},
      {"invalid_argument", kExit, 0, "Abbruch! Ungültiger Parameter."},
      {"zero_sector_drive", kExit, 0, "erster Sektor (0--1) [0] ?"},
      {"one_sector_drive", kExit, 0, "Beschreibe Festplatte 0,  1 Sektor ab 0"},
      {"huge_prompt_bounds", kExit, 0, "Teste Festplatte 0,  1 Sektor ab 9223372036854775806"},
      {"huge_remaining_time", kStopped, 0, "MB/s", true},
      {"delays_with_wait", kExit, 0, "Anzahl INT 13 verzögert     : "},
      {"clock_minute_wrap", kStopped, 0, "INT 13 verzögert!", true},
      {"escape_during_run", kExit, 0, "Abbruch!"},
      {"break_at_prompt", kExit, 255, "^C"},
      {"break_during_run", kExit, 255, "^C"},
      {"keys_of_every_kind", kExit, 0, "Teste Festplatte 0, 64 Sektoren ab 0"},
      {"range_last_block", kExit, 0, "undefinierter Fehler"},
      {"every_request_refused", SimEnd::kStuck, 0, "Lese     Festplatte 0, 64 Sektoren ab 64",
       true},
      {"four_drives", kExit, 0, "Festplatte 1 : 2199.023 GB"},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FuzzVerdict verdict = RunSeed(c.name);
    // The run is used below, so a verdict without one must end the test here, with its problem as
    // the message.
    ASSERT_NE(verdict.run, nullptr) << verdict.problem;
    EXPECT_EQ(verdict.problem, "");
    EXPECT_EQ(verdict.run->end, c.end) << verdict.run->problem;
    EXPECT_EQ(verdict.run->exit_code, c.exit_code);
    EXPECT_EQ(verdict.budget_spent, c.budget_spent);
    EXPECT_TRUE(Shows(*verdict.run, c.shows)) << "expected a row with: " << c.shows;
  }
}

std::vector<std::string> Decode(const std::vector<uint8_t>& bytes) {
  return DecodeFuzzInput(bytes.data(), bytes.size());
}

// Covers each section of the input in order: machine, environment, arguments, drives, keys. Values
// outside a range are wrapped, not refused: hour 25 becomes 01, minute 61 becomes 01 and
// hundredths 100 become 00. Eight FFh bytes as a size give 9223372036854775807, the largest that
// the drive grammar takes. The pause of 0.7 is kept because Esc follows it.
TEST(FuzzCorpusTest, DecodesEveryPartOfTheLayout) {
  // clang-format off
  const std::vector<uint8_t> bytes = {
      0x0F, 1, 25, 61, 59, 100,   // every machine flag: memory 0, clock 01:01:59.00
      3, 2,                       // COMSPEC a:\command.com, OS Windows_NT
      2, 0, 20, 3, 0, 6, 19,      // arguments: /1K and a made-up one of 3 characters
      1,                          // one drive
      20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // its size, held below 2^63
      3, 0x3E, 0x21, 0x35,        // 4096 bytes; nopacket, ver, params, heal, timing
      1, 2, 4, 9, 0x0B, 0,        // one flaky fault at the last sector
      't', '\r', 0, 2, 0xFE, 7, 0x1B};  // keys
  // clang-format on
  const std::vector<std::string> expected = {
      "--count-fails",
      "--no-fpu",
      "--memory=0",
      "--clock=01:01:59.00",
      "--env=COMSPEC=a:\\command.com",
      "--env=OS=Windows_NT",
      "--drive=sectors=9223372036854775807,ss=4096,ext=nopacket,ver=21,params=fail,heal,"
      "rate=0.1,latency=150,flaky=9223372036854775806:3:80",
      "--keys=t<Enter><Up><wait 0.7><Esc>",
      "--",
      "/1K",
      "/KÄ"};
  EXPECT_EQ(Decode(bytes), expected);
}

TEST(FuzzCorpusTest, PlainChoicesAndDroppedTrailingWaits) {
  // Input that ends early is completed with defaults, so even no bytes at all give a whole command
  // line. In the second case the two waits after the key 1 disappear, as nothing follows that they
  // could delay.
  const struct {
    std::vector<uint8_t> bytes;
    std::vector<std::string> command_line;
  } cases[] = {
      {{}, {"--env=COMSPEC=A:\\COMMAND.COM", "--"}},
      // A drive of every plain choice; waits with no key after them are dropped.
      {{0, 0, 0, 0, 1, 0, 0, 0, 0, '1', 0xFE, 5, 0xFD, 2},
       {"--env=COMSPEC=A:\\COMMAND.COM", "--drive=sectors=1000,ss=512,ext=yes", "--keys=1", "--"}},
      // COMSPEC and OS not set at all; two drives of the table's extremes, with faults.
      {{0, 1, 0, 0, 2, 1, 1, 1, 0, 19, 0, 0, 3, 0, 6, 2, 0, 1, 5, 3, 1, 3, 1, 3, 1},
       {"--drive=sectors=0,ss=1024,ext=no",
        "--drive=sectors=9223372036854775807,ss=512,ext=yes,"
        "bad=9223372036854775743-9223372036854775745:10,"
        "wbad=9223372036854775805-9223372036854775807:01,slow=1-4:1",
        "--"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.command_line);
}

// FuzzKey turns one byte, sometimes with its successor, into a key of the script. FEh counts
// tenths, so 25 is a wait of 2.5, while FDh counts tens, so 7 is a wait of 70. A letter without a
// use of its own, such as z, becomes Enter.
TEST(FuzzCorpusTest, KeyBytesBecomeKeysOfTheScript) {
  const struct {
    uint8_t key, next;
    const char* text;
    // How many bytes the key took: 2 for function keys and waits, whose second byte carries the
    // value, otherwise 1. The decoder needs it to find the next key.
    int used;
  } cases[] = {
      {'7', 0, "7", 1},
      {'j', 0, "j", 1},
      {'V', 0, "V", 1},
      {0x0D, 0, "<Enter>", 1},
      {0x1B, 0, "<Esc>", 1},
      {0x08, 0, "<BS>", 1},
      {0x03, 0, "<Break>", 1},
      {0x00, 0, "<F1>", 2},
      {0x00, 13, "<F10>", 2},
      {0x84, 0, "ä", 1},
      {0xE1, 0, "ß", 1},
      {0x07, 0, "<0x07>", 1},
      {0xFE, 25, "<wait 2.5>", 2},
      {0xFD, 7, "<wait 70>", 2},
      {'z', 0, "<Enter>", 1},
  };
  for (const auto& c : cases) {
    // Reset for each case so that a count left from the one before cannot pass.
    int used = 0;
    EXPECT_EQ(FuzzKey(c.key, c.next, &used), c.text) << int{c.key};
    EXPECT_EQ(used, c.used) << int{c.key};
  }
}

TEST(FuzzCorpusTest, EveryByteStringDecodesToACommandLineThatZebSimTakes) {
  // The state runs on from round to round, so inputs of the same length still differ, while the
  // fixed start makes the sequence repeatable.
  uint64_t state = 0x2545F4914F6CDD1D;
  for (int round = 0; round < 3000; ++round) {
    // Lengths go through 0 to 96 about thirty times, which cuts the input off at many points of
    // its layout.
    std::vector<uint8_t> bytes(static_cast<size_t>(round % 97));
    for (uint8_t& b : bytes) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // The top byte is used because the low bits of such a generator follow short cycles.
      b = static_cast<uint8_t>(state >> 56);
    }
    const std::vector<std::string> command_line = Decode(bytes);
    // The command line is parsed but not run, which keeps 3000 rounds cheap.
    EXPECT_EQ(ParseSimOptions(command_line).error, "") << ZebSimCommand(command_line);
  }
}

// Plain arguments stay bare, while < and > would be taken as redirections and force quotes. A
// single quote cannot stand inside single quotes, so the string is closed, the quote escaped and
// the string opened again.
TEST(FuzzCorpusTest, ReproductionCommandIsQuotedForTheShell) {
  EXPECT_EQ(ZebSimCommand({"--drive=sectors=10", "--keys=j<Enter>", "--", "it's"}),
            "zeb-sim --drive=sectors=10 '--keys=j<Enter>' -- 'it'\\''s'");
}

}  // namespace
}  // namespace zeb
