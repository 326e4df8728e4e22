/*
 * Turns a byte string into a zeb-sim command line, runs that line on the simulated PC under a
 * WriteGuard, and condenses the end of the run into a FuzzVerdict. Decoding is a single forward
 * pass over one shared ByteReader, so the order of the reads is the seed format: adding, dropping
 * or swapping a read changes the meaning of the bytes after it. RunFuzzCase works from the command
 * line rather than from the bytes, so a finding can be replayed from the text that ZebSimCommand
 * quotes. The guard and the disk observer are tied to one run, and the observer is removed before
 * the guard goes out of scope.
 */
#include "tests/support/fuzz_scenario.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "driver/entry.h"
#include "platform/sim/sim_options.h"
#include "tests/support/write_guard.h"

namespace zeb {
namespace {

// 2^63 - 1, the largest signed 64-bit value. All its low 63 bits are set, so it also serves as the
// mask that keeps an arbitrary Quad() in range.
constexpr uint64_t kMaxSectors = (uint64_t{1} << 63) - 1;

// Choices of the layout; entry 0 of each is the plain one.
constexpr std::array<uint32_t, 8> kFuzzMemory = {655360, 0,     1024,  32768,
                                                 65535,  65536, 65537, 98304};
// nullopt: the variable is not set at all.
const std::array<std::optional<std::string_view>, 11> kFuzzComspec = {"A:\\COMMAND.COM",
                                                                      std::nullopt,
                                                                      "",
                                                                      "a:\\command.com",
                                                                      "C:\\COMMAND.COM",
                                                                      "C:\\WINDOWS\\COMMAND.COM",
                                                                      "c:\\win98\\command.com",
                                                                      "C:\\DOS\\COMMAND.COM",
                                                                      "ä:\\WINDOWS",
                                                                      "A:",
                                                                      "D:\\Win"};
const std::array<std::optional<std::string_view>, 7> kFuzzOs = {
    std::nullopt, "", "Windows_NT", "WINDOWS_NT", "DOS", "Windows_NT ", "wINDOWS_nt"};
constexpr std::array<std::string_view, 20> kFuzzArguments = {
    "/1K",    "/2K",  "/4K", "/1k", "/2k", "/4k", "/?",   "/HELP", "/help", "/Hilfe",
    "/hilfe", "/512", "/8K", "/",   "",    "/ä",  "/ÄÖÜ", "-1K",   "1K",    "/1K/2K"};
constexpr std::array<std::string_view, 28> kFuzzArgumentChars = {
    "/", "?", "1", "2", "4", "8", "K", "k", "H", "E", "L", "P", "h", "e",
    "l", "p", "I", "i", "F", "Ä", "ä", "Ö", "ö", "Ü", "ü", "ß", "-", " "};
// Values on both sides of 64, 2^32 and 10^18, and at the top of the range. A choice byte equal to
// the table's size means eight raw bytes instead.
constexpr std::array<uint64_t, 20> kFuzzSizes = {1000,
                                                 0,
                                                 1,
                                                 2,
                                                 7,
                                                 63,
                                                 64,
                                                 65,
                                                 100,
                                                 128,
                                                 1000000,
                                                 (uint64_t{1} << 32) - 1,
                                                 uint64_t{1} << 32,
                                                 1000000000,
                                                 999999999999999999,
                                                 1000000000000000000,
                                                 kMaxSectors - 64,
                                                 kMaxSectors - 63,
                                                 kMaxSectors - 1,
                                                 kMaxSectors};
constexpr std::array<std::string_view, 8> kFuzzRates = {"100", "0.001", "0.01", "0.1",
                                                        "1",   "10",    "1000", "1000000"};
constexpr std::array<std::string_view, 8> kFuzzLatencies = {"0.1", "0",   "1",    "10",
                                                            "140", "150", "1000", "100000"};
constexpr std::array<std::string_view, 7> kFuzzSlowMs = {"150",  "1",     "100",    "149",
                                                         "1000", "60000", "1000000"};
constexpr std::array<std::string_view, 12> kExtendedKeys = {"<F1>",   "<F10>",   "<Up>",   "<Down>",
                                                            "<Left>", "<Right>", "<Home>", "<End>",
                                                            "<PgUp>", "<PgDn>",  "<Ins>",  "<Del>"};
// What other key bytes stand for: the keys the dialogs take, Enter twice as often.
constexpr std::array<std::string_view, 42> kKeyAlphabet = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",       "j",       "n",    "y",     "t",
    "s", "l", "k", "v", "w", "J", "N", "Y", "T", "S",       "L",       "K",    "V",     "W",
    "a", "b", "c", "d", "e", "f", "A", "F", "x", "<Enter>", "<Enter>", "<BS>", "<Esc>", "ä"};

// The fuzz input, a byte at a time; past the end every byte is 0.
class ByteReader {
 public:
  // Borrows the bytes without copying them, so they must outlive the reader.
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Uses one byte, so `choices` must be 1 to 256: 0 would divide by zero, and entries past 256
  // could not be reached. Byte 23 with 10 choices gives 3.
  size_t Pick(size_t choices) { return Byte() % choices; }
  // Low byte first: 01 02 followed by six zero bytes gives 1 + 2 * 256 = 513. Near the end of the
  // input the missing high bytes read as 0.
  uint64_t Quad() {
    uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value |= uint64_t{Byte()} << (8 * k);
    return value;
  }
  uint8_t Peek() const { return pos_ < size_ ? data_[pos_] : 0; }
  bool Done() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The mask keeps the number to two digits, which with the terminating zero exactly fill `text`.
std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// Subtraction that stops at 0 instead of wrapping, for drives smaller than the distance:
// Below(1000, 64) is 936, Below(1, 64) is 0.
uint64_t Below(uint64_t total, uint64_t back) {
  return total > back ? total - back : 0;
}

// A sector of the drive (or just beyond it) where faults are interesting.
uint64_t Anchor(ByteReader& in, uint64_t total) {
  // The tenth choice takes eight more bytes from the input; the other nine take none.
  switch (in.Pick(10)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 63;
    case 3:
      return 64;
    case 4:
      return Below(total, 1);
    case 5:
      return Below(total, 2);
    case 6:
      return Below(total, 64);
    case 7:
      return Below(total, 65);
    case 8:
      return total / 2;
    default:
      return in.Quad() & kMaxSectors;
  }
}

// Kind, anchor, length and value are read for every kind, even where the kind leaves one unused;
// flaky alone reads one byte more. The reads stand in separate statements because their order is
// part of the seed format.
std::string Fault(ByteReader& in, uint64_t total) {
  const size_t kind = in.Pick(4);
  const uint64_t first = Anchor(in, total);
  const uint64_t length = in.Byte();
  // The length is added to an inclusive end, so 0 gives a range of one sector. The sum cannot
  // wrap, since `first` is at most 2^63 - 1 and `length` at most 255. On a drive of 1000 sectors,
  // anchor 999 with length 5 gives 999-1004, which runs past the end on purpose.
  const uint64_t last = std::min(kMaxSectors, first + length);
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  const uint8_t value = in.Byte();
  // Status 0 means success to the BIOS, so a zero byte is replaced by a real error code.
  const std::string status = Hex2(value == 0 ? 0x10 : value);
  switch (kind) {
    case 0:
      return "bad=" + range + ":" + status;
    case 1:
      return "wbad=" + range + ":" + status;
    case 2: {
      const uint8_t failures = static_cast<uint8_t>(value % 8);
      const uint8_t code = in.Byte();
      return "flaky=" + std::to_string(first) + ":" + std::to_string(failures) + ":" +
             Hex2(code == 0 ? 0x80 : code);
    }
    default:
      // Here the value byte is a table index, not a status: 150 % 7 = 3 selects "149".
      return "slow=" + range + ":" + std::string(kFuzzSlowMs[value % kFuzzSlowMs.size()]);
  }
}

// The size is settled first because the faults at the end of the text are anchored to it.
std::string DriveDescriptionText(ByteReader& in) {
  const size_t size_choice = in.Pick(kFuzzSizes.size() + 1);
  const uint64_t total =
      size_choice < kFuzzSizes.size() ? kFuzzSizes[size_choice] : in.Quad() & kMaxSectors;
  std::string text = "sectors=" + std::to_string(total);
  // A pick of 2 gives 512 << 2 = 2048.
  text += ",ss=" + std::to_string(512u << in.Pick(4));
  // Bits 2 and 5 each bring one more byte, read only when the bit is set. Profile 26h, for
  // example, means ext=nopacket with a version byte and then a timing byte following.
  const uint8_t profile = in.Byte();
  constexpr std::array<std::string_view, 4> kExt = {"yes", "no", "nopacket", "yes"};
  text += ",ext=" + std::string(kExt[profile & 3]);
  if (profile & 0x04) text += ",ver=" + Hex2(in.Byte());
  if (profile & 0x08) text += ",params=fail";
  if (profile & 0x10) text += ",heal";
  if (profile & 0x20) {
    const uint8_t timing = in.Byte();
    // Timing byte 19h selects rate 1 ("0.001") by its high nibble, and latency 9 % 8 = 1 ("0") by
    // its low one.
    text += ",rate=" + std::string(kFuzzRates[(timing >> 4) % kFuzzRates.size()]);
    text += ",latency=" + std::string(kFuzzLatencies[(timing & 0x0F) % kFuzzLatencies.size()]);
  }
  const size_t faults = in.Pick(4);
  for (size_t k = 0; k < faults; ++k) text += "," + Fault(in, total);
  return text;
}

// The choice one past the table builds an argument of 0 to 11 characters. The length counts table
// entries, not bytes, as the umlauts take more than one byte in UTF-8.
std::string Argument(ByteReader& in) {
  const size_t choice = in.Pick(kFuzzArguments.size() + 1);
  if (choice < kFuzzArguments.size()) return std::string(kFuzzArguments[choice]);
  std::string made_up;
  const size_t length = in.Pick(12);
  for (size_t k = 0; k < length; ++k) {
    made_up += kFuzzArgumentChars[in.Pick(kFuzzArgumentChars.size())];
  }
  return made_up;
}

// Pads to two digits for the clock text, 7 becoming "07"; meant for values below 100.
std::string Two(unsigned value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// Looks at the parsed script rather than its text, so it sees the keys as the simulation gets
// them.
bool HasBreak(const SimScenario& scenario) {
  return std::any_of(scenario.keys.begin(), scenario.keys.end(),
                     [](const ScriptKey& key) { return key.kind == ScriptKey::Kind::kBreak; });
}

// A list of allowed characters, so anything unlisted, such as the angle brackets of key names,
// leads to quoting. An empty argument counts as unsafe because unquoted it would vanish from the
// command.
bool ShellSafe(std::string_view text) {
  return !text.empty() && text.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                              "XYZ0123456789-_=,.:/+@%") == std::string::npos;
}

}  // namespace

std::string FuzzKey(uint8_t key, uint8_t next, int* used) {
  *used = 1;
  switch (key) {
    // A zero byte is a prefix, as with the extended keys of a PC keyboard. As the last byte of the
    // input it is followed by a read of 0 and so means F1.
    case 0x00:
      *used = 2;
      return std::string(kExtendedKeys[next % kExtendedKeys.size()]);
    case 0x03:
      return "<Break>";
    case 0x08:
    case 0x7F:
      return "<BS>";
    case 0x09:
      return "<Tab>";
    case 0x0A:
    case 0x0D:
      return "<Enter>";
    case 0x1B:
      return "<Esc>";
    case 0x20:
      return "<Space>";
    // From here to 0xE1 the bytes are the code page 437 codes of the German letters, returned as
    // UTF-8.
    case 0x81:
      return "ü";
    case 0x84:
      return "ä";
    case 0x8E:
      return "Ä";
    case 0x94:
      return "ö";
    case 0x99:
      return "Ö";
    case 0x9A:
      return "Ü";
    case 0xE1:
      return "ß";
    case 0xFD:  // a long pause: tens of seconds, across minute boundaries
      *used = 2;
      return "<wait " + std::to_string(next * 10) + ">";
    // A following byte of 37 gives "<wait 3.7>"; the longest short pause is 25.5 seconds.
    case 0xFE:  // a short pause, in tenths of a second
      *used = 2;
      return "<wait " + std::to_string(next / 10) + "." + std::to_string(next % 10) + ">";
  }
  // Control codes without a name above go into the script by number, 0x01 as "<0x01>".
  if (key < 0x20) return "<0x" + Hex2(key) + ">";
  // Digits, hex letters and the command letters of the dialogs stand for themselves, which keeps
  // hand-written seeds readable.
  const bool plain = (key >= '0' && key <= '9') || (key >= 'a' && key <= 'f') ||
                     (key >= 'A' && key <= 'F') ||
                     std::string_view("jnytslkvwxJNYTSLKVWX").find(static_cast<char>(key)) !=
                         std::string_view::npos;
  if (plain) return std::string(1, static_cast<char>(key));
  // The remaining bytes are folded onto useful keys so that few are wasted: 'z' is 122, and 122 %
  // 42 = 38 is an Enter.
  return std::string(kKeyAlphabet[key % kKeyAlphabet.size()]);
}

std::vector<std::string> DecodeFuzzInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  std::vector<std::string> args;
  const uint8_t machine = in.Byte();
  if (machine & 0x01) args.push_back("--count-fails");
  if (machine & 0x02) args.push_back("--no-fpu");
  if (machine & 0x04) {
    args.push_back("--memory=" + std::to_string(kFuzzMemory[in.Pick(kFuzzMemory.size())]));
  }
  if (machine & 0x08) {
    // The initializers of one declaration run from left to right, so the hours byte comes first.
    // As arguments of a single call the four reads would have no fixed order.
    const unsigned hours = in.Pick(24), minutes = in.Pick(60), seconds = in.Pick(60),
                   hundredths = in.Pick(100);
    args.push_back("--clock=" + Two(hours) + ":" + Two(minutes) + ":" + Two(seconds) + "." +
                   Two(hundredths));
  }
  // Tests whether the entry is set, not whether it is empty: "" still yields "--env=COMSPEC=",
  // while nullopt adds no option.
  if (const auto comspec = kFuzzComspec[in.Pick(kFuzzComspec.size())]) {
    args.push_back("--env=COMSPEC=" + std::string(*comspec));
  }
  if (const auto os = kFuzzOs[in.Pick(kFuzzOs.size())]) {
    args.push_back("--env=OS=" + std::string(*os));
  }
  // Read before the drives, but appended to the command line only at the end, after "--".
  std::vector<std::string> arguments(in.Pick(4));
  for (std::string& argument : arguments) argument = Argument(in);
  const size_t drives = in.Pick(5);
  for (size_t k = 0; k < drives; ++k) args.push_back("--drive=" + DriveDescriptionText(in));

  std::string keys;
  // A wait must be followed by a key: waits at the end are dropped.
  size_t trailing_waits = std::string::npos;
  // The limit counts keys, not bytes, and waits count as keys too.
  for (size_t count = 0; !in.Done() && count < kFuzzMaxKeys; ++count) {
    const uint8_t key = in.Byte();
    int used = 1;
    // The next byte is only peeked at, since FuzzKey decides whether it belongs to this key; the
    // line below then consumes it.
    const std::string text = FuzzKey(key, in.Peek(), &used);
    if (used == 2) in.Byte();
    if (!text.starts_with("<wait ")) {
      trailing_waits = std::string::npos;
    } else if (trailing_waits == std::string::npos) {
      // Remembers where the current run of waits began; any other key clears it. For "j<wait
      // 5.0><wait 10>" it is 1, and the erase after the loop leaves "j".
      trailing_waits = keys.size();
    }
    keys += text;
  }
  if (trailing_waits != std::string::npos) keys.erase(trailing_waits);
  if (!keys.empty()) args.push_back("--keys=" + keys);
  // Ends the options, so that a program argument such as "-1K" is not taken for one.
  args.push_back("--");
  args.insert(args.end(), arguments.begin(), arguments.end());
  return args;
}

FuzzVerdict RunFuzzCase(const std::vector<std::string>& command_line, uint64_t request_budget) {
  FuzzVerdict verdict;
  // A refusal is itself a problem, as decoded input is meant to give valid command lines; the
  // verdict then has no run.
  SimOptionsResult options = ParseSimOptions(command_line);
  if (!options.error.empty()) {
    verdict.problem = "zeb-sim refuses the command line: " + options.error;
    return verdict;
  }
  SimBuild build = BuildSimPc(options.scenario);
  if (!build.pc) {
    verdict.problem = "zeb-sim refuses a drive: " + build.error;
    return verdict;
  }
  WriteGuard guard(request_budget);
  build.pc->SetDiskCallLimit(kFuzzDiskCallLimit);
  verdict.run = std::make_unique<SimRun>(
      RunOnSimPc(std::move(build.pc), Guarded(guard, [](RunState& st) { RunZeb(st); })));
  SimRun& run = *verdict.run;
  // The observer refers to `guard`, a local, while the PC lives on in the verdict. Without this
  // reset a later transfer would call into a destroyed guard.
  run.pc->Disk().SetRequestObserver({});
  // True for either limit, the guard's transfers or the PC's disk calls.
  verdict.budget_spent = guard.BudgetSpent() || run.pc->DiskCalls() >= kFuzzDiskCallLimit;
  verdict.requests = guard.Requests();

  switch (run.end) {
    case SimEnd::kExit:
      // Exit code 255 leaves the switch without a problem if the PC has no coprocessor or the
      // script holds a break key. In any other run it is reported like every nonzero code.
      if (run.exit_code == 255 && (!options.scenario.coprocessor || HasBreak(options.scenario)))
        break;
      if (run.exit_code != 0) verdict.problem = "exit code " + std::to_string(run.exit_code);
      break;
    case SimEnd::kNoMoreKeys:
    case SimEnd::kStuck:
      break;
    case SimEnd::kFailed:
      // The guard stops a run by throwing, which arrives here as a failure; such a stop is not a
      // finding.
      if (!guard.BudgetSpent()) verdict.problem = run.problem;
      break;
    case SimEnd::kReturned:
      verdict.problem = run.problem;
      break;
  }
  // A problem with the run's end takes precedence over the violations. Of several violations the
  // first is quoted and the rest counted: three give the first plus "(and 2 more)".
  if (verdict.problem.empty() && !guard.Violations().empty()) {
    verdict.problem = guard.Violations().front();
    if (guard.Violations().size() > 1) {
      verdict.problem += " (and " + std::to_string(guard.Violations().size() - 1) + " more)";
    }
  }
  // Rows and columns count from 1, so 0 is already off the screen.
  const ScreenModel& screen = run.pc->Screen();
  if (verdict.problem.empty() &&
      (screen.CursorRow() < 1 || screen.CursorRow() > kScreenRows || screen.CursorColumn() < 1 ||
       screen.CursorColumn() > kScreenColumns)) {
    verdict.problem = "cursor off the screen";
  }
  return verdict;
}

FuzzVerdict RunFuzzInput(const uint8_t* data, size_t size) {
  return RunFuzzCase(DecodeFuzzInput(data, size));
}

std::string ZebSimCommand(const std::vector<std::string>& command_line) {
  std::string command = "zeb-sim";
  for (const std::string& arg : command_line) {
    command += ' ';
    if (ShellSafe(arg)) {
      command += arg;
      continue;
    }
    command += '\'';
    // Inside single quotes only the quote itself is special to a POSIX shell. It is written by
    // closing the string, adding an escaped quote and opening it again: it's becomes 'it'\''s'.
    for (char c : arg) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += '\'';
  }
  return command;
}

}  // namespace zeb
