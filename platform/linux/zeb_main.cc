// zeb: ZEB on the Linux host, in the terminal it is started from.
//
// The drives are the machine's whole disks, or the list in ZEB_DRIVES (see disk/README-disks.md in this
// folder). ZEB_KEYS is a key script (key_script.h), typed before any key from the terminal; with
// a script, standard input or output may be other than a terminal: then no screen is drawn
// (unattended.h). Exit status: the program's own (0, or 255 after Ctrl-C); 128 + signal after
// SIGTERM, SIGHUP or any other ending signal; 3 when the script is used up and no terminal can
// give the next key; 1 when zeb cannot start (no usable terminal, an unusable setting), when it
// runs out of memory, or when a written drive's final flush or the report or map failed in a
// run that would have ended with 0.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entry.h"
#include "driver/run_state.h"
#include "help/version.h"
#include "platform/cp437.h"
#include "platform/drives/standard_streams.h"
#include "platform/linux/disk/block_drive.h"
#include "platform/linux/base/display_text.h"
#include "platform/linux/drives/drive_files.h"
#include "platform/linux/drives/drive_lines.h"
#include "platform/linux/base/host_clock.h"
#include "platform/linux/drives/host_drives.h"
#include "platform/linux/process/host_exit.h"
#include "platform/linux/process/host_signals.h"
#include "platform/linux/linux_pc.h"
#include "platform/linux/disk/queue/read_ahead.h"
#include "platform/linux/process/out_of_memory.h"
#include "platform/linux/record/run_recorder.h"
#include "platform/linux/terminal/speaker.h"
#include "platform/linux/terminal/terminal.h"
#include "platform/linux/unattended.h"
#include "platform/pc_observer.h"

namespace {

constexpr std::string_view kUsage = R"(Usage: zeb [/? | /1K | /2K | /4K]
       zeb --help | --version

ZEB checks, wipes, clones and verifies whole disks sector by sector: Test,
Overwrite, Read, Copy and Compare on a chosen range of sectors, in a German
80x25 text dialog. Every answer and menu letter is ended with Enter; Esc ends
ZEB at any prompt and during a run; Ctrl-C is Ctrl-Break.

Drives: the machine's whole disks (sd, nvme, vd, mmcblk), or ZEB_DRIVES:
  ZEB_DRIVES=/dev/sdb zeb                 one disk (check its name with lsblk)
  ZEB_DRIVES="/dev/sdb;/dev/sdc" zeb      two disks, for Copy and Compare
  ZEB_DRIVES="old.img;new.img" zeb        image files
  ZEB_DRIVES="disk.img,ss=4096" zeb /4K   an image of 4096-byte sectors
  ZEB_DRIVES="sim:sectors=100000" zeb     a simulated drive, for practice
Before the dialog, zeb names each drive: path, size, model, serial, transport,
what is on it and what keeps it from being written. A disk in use is not
written.

Settings (environment):
  ZEB_DRIVES        the drives, separated by ';': PATH[,ss=N] or sim:SPEC
  ZEB_SHOW_NAMES=0  leave out the drive lines above and below the screen
  ZEB_KEYS          a key script typed before the terminal's keys, as zeb-sim
                    --keys ("<Enter><Enter>n<Enter>..."); needs ZEB_DRIVES
  ZEB_QUEUE_DEPTH   reads in flight per drive, 1-64, default 16 (1: one by one)
  ZEB_PIN_CPU=1     keep zeb on one CPU during a run
  ZEB_LOG           the run log: off, or a file to append to; unset, a file per
                    run in $XDG_STATE_HOME/zeb/ (else ~/.local/state/zeb/)
  ZEB_REPORT        a file for the JSON report of the run
  ZEB_MAPFILE       a file for the failed sectors, a GNU ddrescue mapfile
  COMSPEC           A:\COMMAND.COM skips the question about booting from DOS

Arguments: /?, /help or /hilfe show the German help (zeb /?); /1K, /2K and /4K
set sectors of 1024, 2048 or 4096 bytes.

Terminal: standard input and output, at least 80 columns and 25 rows. With
ZEB_KEYS and no terminal (a pipe, a file, cron, ssh without -t), no screen is
drawn: each finished row goes to standard output, and a script that runs out
ends zeb with 3.

Exit status: 0 when ZEB ends by itself (run done, help, refusal, Esc); 255
after Ctrl-C; 128 + signal after SIGTERM, SIGHUP, a closed terminal or another
ending signal; 3 when the key script is used up without a terminal; 1 when zeb
cannot start (no usable terminal, an unusable setting), runs out of memory, or a
written drive's final flush or the report or map of ZEB_REPORT or ZEB_MAPFILE
failed.

More: man 8 zeb, and README.md and README-disks.md in share/doc/zeb (installed)
or in the source.
)";

bool HasArgument(int argc, char** argv, std::string_view wanted) {
  return std::any_of(argv + 1, argv + argc, [&](const char* a) { return a == wanted; });
}

class UsedDrives final : public zeb::PcObserver {
 public:
  void BiosCallFinished(const zeb::BiosCall& call) override {
    if (!call.IsTransfer() || !call.reached_drive) return;
    if (std::find(drives.begin(), drives.end(), call.Drive()) == drives.end()) {
      drives.push_back(call.Drive());
    }
  }
  std::vector<int> drives;
};

// What the records say of the run before it starts: host, command line, drives.
zeb::RunFacts RecordFacts(const zeb::RunStart& start, const std::vector<std::string>& arguments,
                          const zeb::HostDriveTable& table, uint32_t switch_sector_bytes) {
  zeb::RunFacts facts;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) facts.host = host;
  facts.arguments = arguments;
  facts.start = start.time;
  facts.start_ns = start.monotonic_ns;
  for (size_t i = 0; i < table.drives.size(); ++i) {
    zeb::RecordDrive drive;
    drive.path = i < table.names.size() ? zeb::EscapeForDisplay(table.names[i]) : "?";
    drive.sector_bytes = table.drives[i]->SectorSize();
    drive.size_bytes = table.drives[i]->SectorCount() * drive.sector_bytes;
    if (i < table.facts.size()) {
      drive.model = zeb::EscapeForDisplay(table.facts[i].model);
      drive.serial = zeb::EscapeForDisplay(table.facts[i].serial);
      drive.lines = zeb::DriveLines(i, table.facts[i], switch_sector_bytes);
    }
    facts.drives.push_back(std::move(drive));
  }
  return facts;
}

int Main(int argc, char** argv) {
  // The Linux conventions, answered before anything looks at a terminal or a disk.
  if (HasArgument(argc, argv, "--help")) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (HasArgument(argc, argv, "--version")) {
    std::printf("zeb %.*s\n", static_cast<int>(zeb::kZebVersion.size()), zeb::kZebVersion.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  const zeb::RunStart start = zeb::RunStart::Now();
  // Checked before any drive is opened: a script must not reach the machine's disks.
  const zeb::KeySetting keys =
      zeb::ReadKeySetting(std::getenv("ZEB_KEYS"), std::getenv("ZEB_DRIVES"));
  if (!keys.error.empty()) {
    std::fprintf(stderr, "zeb: %s\n", zeb::EscapeForDisplay(keys.error).c_str());
    return 1;
  }
  const bool screen =
      zeb::DrawsScreen(keys.scripted, isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1);
  if (screen) {
    const std::string problem = zeb::TerminalProblem(STDIN_FILENO, STDOUT_FILENO);
    if (!problem.empty()) {
      std::fprintf(stderr, "zeb: %s\n", problem.c_str());
      return 1;
    }
  }

  const zeb::QueueDepthSetting queue_depth = zeb::ParseQueueDepth(std::getenv("ZEB_QUEUE_DEPTH"));
  if (!queue_depth.error.empty()) {
    std::fprintf(stderr, "zeb: %s\n", queue_depth.error.c_str());
    return 1;
  }

  // ZEB_PIN_CPU=1 keeps the process on one CPU during a run (for comparisons).
  const char* pin_cpu = std::getenv("ZEB_PIN_CPU");
  const std::string pin = pin_cpu == nullptr ? "" : pin_cpu;
  if (!pin.empty() && pin != "0" && pin != "1") {
    std::fprintf(stderr, "zeb: ZEB_PIN_CPU must be 0 or 1 (kept on one CPU during a run)\n");
    return 1;
  }

  // Simulated drives of ZEB_DRIVES spend their time on this clock; it outlives them.
  zeb::RealTimeDriveClock drive_clock;
  zeb::HostDriveTable table = zeb::OpenHostDrives(std::getenv("ZEB_DRIVES"), drive_clock);
  if (!table.error.empty()) {
    // The line quotes the entry as it was given: a name may hold anything.
    std::fprintf(stderr, "zeb: %s\n", zeb::EscapeForDisplay(table.error).c_str());
    return 1;
  }

  // The dialog names drives only by number and size: say which disk or file each number is,
  // what is on it and who uses it, above the screen, so that nobody has to guess which disk
  // will be written. ZEB_SHOW_NAMES=0 leaves the lines out (for scripts that read the screen
  // from its first row). Without a screen, standard output carries only the rows: host lines
  // go to standard error.
  std::FILE* host_lines = screen ? stdout : stderr;
  const char* show_names = std::getenv("ZEB_SHOW_NAMES");
  const bool show = show_names == nullptr || std::string(show_names) != "0";
  std::vector<std::string> raw_arguments(argv + 1, argv + argc);
  const uint32_t switch_sector_bytes = zeb::SwitchSectorBytes(raw_arguments);
  if (!show) {
    // Without the lines the record still keeps what keeps a drive from being written (the
    // content is not read: that may take seconds on a failing disk).
    for (size_t i = 0; i < table.facts.size(); ++i) {
      zeb::ReadInUseFacts(table.facts[i]);
    }
  }
  if (show) {
    for (size_t i = 0; i < table.facts.size(); ++i) {
      zeb::ReadSystemFacts(table.facts[i]);
      for (const std::string& line : zeb::DriveLines(i, table.facts[i], switch_sector_bytes)) {
        std::fprintf(host_lines, "%s\n", line.c_str());
      }
    }
    std::fflush(host_lines);
  }
  std::vector<std::string> shown_names;
  for (const std::string& name : table.names) shown_names.push_back(zeb::EscapeForDisplay(name));

  std::vector<std::string> arguments;
  for (const std::string& argument : raw_arguments) arguments.push_back(zeb::EncodeCp437(argument));

  // The run log, and the report and bad-sector map where asked for (run_recorder.h). The log is
  // named above the screen; one that cannot be written is said so, and the run goes on.
  zeb::RecorderSettings record_settings = zeb::RecorderSettings::FromEnvironment();
  record_settings.drive_files = zeb::DriveFiles(table.names);
  record_settings.drive_paths = table.names;
  record_settings.refusals_on_stderr = !screen;
  zeb::RunRecorder recorder(RecordFacts(start, raw_arguments, table, switch_sector_bytes),
                            std::move(record_settings));
  if (const std::string problem = recorder.SettingProblem(); !problem.empty()) {
    std::fprintf(stderr, "zeb: %s\n", zeb::EscapeForDisplay(problem).c_str());
    return 1;
  }
  if (const std::string problem = recorder.MarkInProgress(); !problem.empty()) {
    std::fprintf(stderr, "zeb: %s\n", zeb::EscapeForDisplay(problem).c_str());
    return 1;
  }
  recorder.Start();
  const zeb::LinesAbove record_lines = recorder.Lines();
  for (const std::string& line : record_lines.warnings) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (show) {
    for (const std::string& line : record_lines.info) {
      std::fprintf(host_lines, "%s\n", line.c_str());
    }
    std::fflush(host_lines);
  }

  // Every end from here on goes through this one path (host_exit.h).
  zeb::HostExit exit_path;

  // From here on every signal that would end or stop zeb is the host's to act on (host_signals.h).
  zeb::InstallHostSignals();
  std::optional<zeb::Terminal> terminal;
  std::optional<zeb::Speaker> speaker;
  if (screen) {
    terminal.emplace(STDIN_FILENO, STDOUT_FILENO);
    speaker.emplace(STDOUT_FILENO);
    if (!terminal->EnterRawMode(speaker->ConsoleFd())) {
      std::fprintf(stderr, "zeb: cannot switch the terminal to raw mode.\n");
      return 1;
    }
  } else {
    zeb::IgnoreHangUps();
  }
  // Without a screen the finished rows are the output.
  zeb::RowPrinter rows(STDOUT_FILENO);
  zeb::LinuxPc pc(terminal ? &*terminal : nullptr, speaker ? &*speaker : nullptr, exit_path,
                  std::move(arguments), keys.keys);
  if (!screen) pc.AddObserver(rows);
  pc.SetCpuPinning(pin == "1");
  for (auto& drive : table.drives) {
    zeb::SetQueueDepth(*drive, queue_depth.depth);
    pc.Disk().AddDrive(std::move(drive));
  }
  exit_path.Add(zeb::ExitStage::kDrives, zeb::FlushDrives(pc.Disk(), shown_names));

  // The drives that transfers went to, in the order of their first one (the source of a Copy
  // before its target), are named once more below the final screen, so that the record of a
  // run says which disk it read or wrote.
  UsedDrives used;
  pc.AddObserver(used);
  exit_path.Add(zeb::ExitStage::kRecord, [&used, &table, show](zeb::ExitReport& report) {
    if (!show) return;
    for (int drive : used.drives) {
      if (drive < 0 || static_cast<size_t>(drive) >= table.facts.size()) continue;
      for (std::string& line : zeb::DriveNameLines(drive, table.facts[drive])) {
        report.Say(std::move(line));
      }
    }
  });
  // The RunState outlives the try, so that the record's finisher can still read it when memory
  // runs out in the program.
  zeb::RunState st(pc);
  recorder.Attach(pc, st);
  exit_path.Add(zeb::ExitStage::kRecord, recorder.Finisher(show));
  zeb::EndOutOfMemoryThrough(&exit_path);
  try {
    zeb::RunZeb(st);
  } catch (const std::bad_alloc&) {
    zeb::EndOutOfMemory();
  }
  pc.Exit(0);  // the program ends through Exit; should it return, it ends the same way
}

}  // namespace

int main(int argc, char** argv) {
  zeb::OpenClosedStandardStreams();
  // Before anything else allocates: running out of memory ends zeb with one line and status 1.
  zeb::InstallOutOfMemoryHandler();
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    zeb::EndOutOfMemory();
  }
}
