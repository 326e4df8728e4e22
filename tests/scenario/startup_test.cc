// Start-up on the simulated PC: the coprocessor check, banner, memory, switches, usage line,
// the Windows NT refusal and what start-up leaves in the run record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/help_text.h"
#include "tests/scenario/dialog_support.h"

namespace zeb {
namespace {

using dialog::BannerRows;
using dialog::Concat;
using dialog::Cursor;
using dialog::CursorOf;
using dialog::kBootedFromA;
using dialog::kErrorSweep;
using dialog::Record;
using dialog::StartUpRows;
using dialog::ToneText;

// zeb-sim OPTIONS -- ARGUMENTS
SimOutcome RunZeb(std::vector<std::string> options, const std::vector<std::string>& arguments) {
  options.push_back("--");
  options.insert(options.end(), arguments.begin(), arguments.end());
  SimOutcome outcome = RunScenario(options);
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

const std::string kNtLine =
    "Abbruch! ZEB läuft nicht unter NT-basierenden Windows-Versionen (NT 2K XP ..).";
const std::string kNtAdvice =
    "Bitte den Rechner extern unter DOS booten (Diskette, CD oder USB-Stick).";

struct RefusalCase {
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> arguments;
  std::vector<std::string> record;  // without the empty rows at its end
};

TEST(StartUpScenarioTest, RefusalsShowTheirTextSweepAndEndWithCodeZero) {
  const std::vector<std::string> memory =
      Concat({BannerRows(), {"Abbruch! Arbeitsspeicher ist zu klein."}});
  const std::vector<std::string> invalid =
      Concat({BannerRows(), {"Abbruch! Ungültiger Parameter."}});
  const std::vector<std::string> nt = Concat({StartUpRows(), {kNtLine, kNtAdvice}});
  const std::vector<RefusalCase> cases = {
      {"memory just too small", {"--memory", "65535"}, {}, memory},
      {"no free memory at all", {"--memory", "0"}, {}, memory},
      // The memory check comes before the switches: not even the help is shown.
      {"too little memory with /?", {"--memory", "65535"}, {"/?"}, memory},
      {"too little memory with /hilfe", {"--memory", "4096"}, {"/hilfe"}, memory},
      {"too little memory with a bad switch", {"--memory", "1000"}, {"/8K"}, memory},
      // Exactly two buffers' worth is enough: the switch is examined next.
      {"exactly 64 KiB, bad switch", {"--memory", "65536"}, {"/x"}, invalid},
      {"/512", {}, {"/512"}, invalid},
      {"/8K", {}, {"/8K"}, invalid},
      {"/1", {}, {"/1"}, invalid},
      {"size without slash", {}, {"1K"}, invalid},
      {"help word without slash", {}, {"hilfe"}, invalid},
      {"help with extra letters", {}, {"/hilfen"}, invalid},
      {"empty argument", {}, {""}, invalid},
      {"a size switch then a bad one", {}, {"/1K", "/x"}, invalid},
      {"a bad switch before the help", {}, {"/x", "/?"}, invalid},
      {"a bad switch before NT is noticed", {"--env", "OS=Windows_NT"}, {"-?"}, invalid},
      // The NT refusal follows the usage line; the confirmations (no COMSPEC: boot warning)
      // and the sector-size warning are never reached.
      {"NT", {"--env", "OS=Windows_NT"}, {}, nt},
      {"NT upper case", {"--env", "OS=WINDOWS_NT"}, {}, nt},
      {"NT lower case", {"--env", "OS=windows_nt"}, {}, nt},
      {"NT with a size switch", {"--env", "OS=Windows_NT"}, {"/4K"}, nt},
  };
  for (const RefusalCase& c : cases) {
    const SimOutcome run = RunZeb(c.options, c.arguments);
    ASSERT_NE(run.run, nullptr) << c.name;
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(Record(run), c.record) << c.name;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(kErrorSweep)) << c.name;
    // The screen is left as it is, the cursor on the row below the last text.
    EXPECT_EQ(CursorOf(run), (Cursor{static_cast<int>(c.record.size()) + 1, 1})) << c.name;
  }
}

TEST(StartUpScenarioTest, WithoutACoprocessorOnlyItsLineIsWrittenAndTheCodeIs255) {
  // Nothing else comes first: not the memory check, the switches or the NT refusal.
  const std::vector<std::vector<std::string>> option_sets = {
      {"--no-fpu"},
      {"--no-fpu", "--memory", "0"},
      {"--no-fpu", "--env", "OS=Windows_NT"},
      {"--no-fpu", "--keys", "<Esc>"},
  };
  const std::vector<std::vector<std::string>> argument_sets = {{}, {"/?"}, {"/x"}, {"/4K"}};
  for (const auto& options : option_sets) {
    for (const auto& arguments : argument_sets) {
      const SimOutcome run = RunZeb(options, arguments);
      const std::string name = options.back() + " " + (arguments.empty() ? "" : arguments[0]);
      EXPECT_EQ(run.status, 255) << name;
      EXPECT_EQ(Record(run), std::vector<std::string>{"Numeric co-processor required"}) << name;
      EXPECT_TRUE(run.Tones().empty()) << name;
      EXPECT_EQ(CursorOf(run), (Cursor{2, 1})) << name;
      EXPECT_EQ(run.Lines().back(), "exit: 255") << name;
    }
  }
}

TEST(StartUpScenarioTest, WithoutSwitchesStartUpReturnsWith512ByteSectorsAndBothBuffers) {
  // Booted from A: and no drive: start-up, the Esc hint, then drive selection ends the run.
  const SimOutcome run = RunZeb({"--env", std::string(kBootedFromA)}, {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Record(run),
            Concat({StartUpRows(),
                    {std::string(dialog::kEscHint), "", "Abbruch! Keine Festplatte erkannt."}}));
  const RunState& st = run.State();
  EXPECT_EQ(st.sectorSize, 512);
  EXPECT_EQ(st.sectorsPerBlock, 64);
  EXPECT_FALSE(st.windowsNt);
  EXPECT_FALSE(st.windows9xBox);
  // Two separate 32 KiB buffers in conventional memory.
  ASSERT_NE(st.ReadBuffer.data, nullptr);
  ASSERT_NE(st.PatternBuffer.data, nullptr);
  const uint32_t read = st.ReadBuffer.address.Linear();
  const uint32_t pattern = st.PatternBuffer.address.Linear();
  EXPECT_TRUE(read + BlockSize <= pattern || pattern + BlockSize <= read);
  EXPECT_LE(std::max(read, pattern) + BlockSize, ConventionalMemory::kSizeBytes);
  EXPECT_EQ(run.run->pc->Memory().RoomAt(st.ReadBuffer.address), BlockSize);
  EXPECT_EQ(run.run->pc->Memory().RoomAt(st.PatternBuffer.address), BlockSize);
}

TEST(StartUpScenarioTest, SizeSwitchesInAnyCaseAndTheLastOneWins) {
  struct Case {
    std::vector<std::string> arguments;
    uint16_t sector_size;
    uint8_t sectors_per_block;
  };
  const std::vector<Case> cases = {
      {{}, 512, 64},
      {{"/1K"}, 1024, 32},
      {{"/1k"}, 1024, 32},
      {{"/2K"}, 2048, 16},
      {{"/2k"}, 2048, 16},
      {{"/4K"}, 4096, 8},
      {{"/4k"}, 4096, 8},
      {{"/1K", "/4K"}, 4096, 8},
      {{"/4K", "/1k"}, 1024, 32},
      {{"/2K", "/2K"}, 2048, 16},
      {{"/1K", "/2K", "/4K", "/2k"}, 2048, 16},
  };
  for (const Case& c : cases) {
    // Esc at the sector-size question (or no drive for 512 bytes) ends the run after start-up.
    const SimOutcome run =
        RunZeb({"--env", std::string(kBootedFromA), "--keys", "<Esc>"}, c.arguments);
    const std::string name = c.arguments.empty() ? "none" : c.arguments.back();
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.State().sectorSize, c.sector_size) << name;
    EXPECT_EQ(run.State().sectorsPerBlock, c.sectors_per_block) << name;
    EXPECT_EQ(run.State().sectorSize * run.State().sectorsPerBlock, BlockSize) << name;
    // The usage line follows the switches.
    ASSERT_GE(Record(run).size(), 5u) << name;
    EXPECT_EQ(Record(run)[3], dialog::kUsage) << name;
  }
}

TEST(StartUpScenarioTest, AHelpSwitchShowsTheHelpAtOnceAndNothingAfterItIsExamined) {
  const std::vector<std::vector<std::string>> cases = {
      {"/?"},       {"/help"},        {"/HELP"},     {"/Help"},     {"/hilfe"},
      {"/HILFE"},   {"/Hilfe"},       {"/hIlFe"},    {"/4K", "/?"}, {"/1k", "/Hilfe"},
      {"/?", "/x"}, {"/help", "/8K"}, {"/?", "/4K"}, {"/?", "/?"},
  };
  for (const auto& arguments : cases) {
    std::string name;
    for (const std::string& a : arguments) name += a + " ";
    // Seven keys page through the whole help, which ends the program.
    const SimOutcome run = RunZeb({"--env", "OS=Windows_NT", "--keys", "       "}, arguments);
    EXPECT_EQ(run.status, 0) << name << run.err;
    const std::vector<std::string> rows = Record(run);
    ASSERT_GT(rows.size(), 4u) << name;
    // The help follows the banner directly: no usage line, no refusal, no warning.
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3), BannerRows()) << name;
    EXPECT_EQ(rows[3], kHelpRows[0]) << name;
    EXPECT_EQ(rows.back(), kHelpIdentification) << name;
    EXPECT_FALSE(run.Shows(dialog::kUsage)) << name;
    EXPECT_FALSE(run.Shows("Abbruch!")) << name;
    EXPECT_FALSE(run.Shows("Achtung! Der Rechner")) << name;
    EXPECT_FALSE(run.Shows("Sie haben die Sektorgrösse")) << name;
  }
}

TEST(StartUpScenarioTest, TheEnvironmentSetsTheDosBoxAndNtFlags) {
  struct Case {
    std::string comspec;  // empty: COMSPEC not set
    bool windows9x_box;
  };
  // COMSPEC's characters 2 to 6 upper-cased are ":\WIN".
  const std::vector<Case> comspecs = {
      {"C:\\WINDOWS\\COMMAND.COM", true},
      {"c:\\win98\\command.com", true},
      {"D:\\Win95\\COMMAND.COM", true},
      {"A:\\WINDOWS\\COMMAND.COM", true},
      {"C:\\WIN", true},
      {"C:\\wIn", true},
      {"C:\\DOS\\COMMAND.COM", false},
      {"C:\\COMMAND.COM", false},
      {"C:\\WI", false},
      {"C:WINDOWS\\COMMAND.COM", false},
      {"CC:\\WINDOWS", false},
      {"\\WINDOWS\\COMMAND.COM", false},
      {"", false},
  };
  for (const Case& c : comspecs) {
    std::vector<std::string> options = {"--keys", "<Esc>"};
    if (!c.comspec.empty()) options.insert(options.end(), {"--env", "COMSPEC=" + c.comspec});
    const SimOutcome run = RunZeb(options, {});
    ASSERT_EQ(run.status, 0) << c.comspec << ": " << run.err;
    EXPECT_EQ(run.State().windows9xBox, c.windows9x_box) << c.comspec;
    EXPECT_FALSE(run.State().windowsNt) << c.comspec;
  }
  struct OsCase {
    std::string os;
    bool windows_nt;
  };
  const std::vector<OsCase> systems = {
      {"Windows_NT", true},   {"WINDOWS_NT", true},  {"windows_nt", true}, {"Windows", false},
      {"Windows_NT4", false}, {"Windows NT", false}, {"OS/2", false},      {"", false},
  };
  for (const OsCase& c : systems) {
    const SimOutcome run = RunZeb({"--env", "OS=" + c.os, "--env", std::string(kBootedFromA)}, {});
    ASSERT_EQ(run.status, 0) << c.os << ": " << run.err;
    EXPECT_EQ(run.State().windowsNt, c.windows_nt) << c.os;
    EXPECT_EQ(run.Shows(kNtLine), c.windows_nt) << c.os;
    EXPECT_FALSE(run.State().windows9xBox) << c.os;
  }
}

}  // namespace
}  // namespace zeb
