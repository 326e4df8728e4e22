// zeb: ZEB on the Linux host, in the terminal it is started from.
//
// The drives are the machine's whole disks, or the list in ZEB_DRIVES (see disk/README-disks.md in
// this folder). ZEB_KEYS is a key script (key_script.h), typed before any key from the terminal;
// with a script, standard input or output may be other than a terminal: then no screen is drawn
// (unattended.h). With --op the whole run is given on the command line (command_line.h): its
// drives are checked before the dialog (run_plan.h) and its answers are given by the prompt
// (answer_book.h). The exit status tells the run's outcome (run_outcome.h), and the table of
// --help below says each.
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
#include "platform/linux/answer_book.h"
#include "platform/linux/base/display_text.h"
#include "platform/linux/certificate/certificate_run.h"
#include "platform/linux/command_line.h"
#include "platform/linux/disk/block_drive.h"
#include "platform/linux/disk/queue/read_ahead.h"
#include "platform/linux/drives/drive_files.h"
#include "platform/linux/drives/drive_lines.h"
#include "platform/linux/drives/host_drives.h"
#include "platform/linux/linux_pc.h"
#include "platform/linux/process/host_exit.h"
#include "platform/linux/process/host_signals.h"
#include "platform/linux/process/out_of_memory.h"
#include "platform/linux/process/run_outcome.h"
#include "platform/linux/record/record_drive.h"
#include "platform/linux/record/run_recorder.h"
#include "platform/linux/run_plan.h"
#include "platform/linux/run_progress.h"
#include "platform/linux/settings.h"
#include "platform/linux/terminal/speaker.h"
#include "platform/linux/terminal/terminal.h"
#include "platform/linux/unattended.h"
#include "platform/pc_observer.h"

namespace {

constexpr std::string_view kUsage = R"(Usage: zeb [/? | /1K | /2K | /4K]
       zeb --op OPERATION --drive PATH [--to PATH] [options] [--plan]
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
                    (or --drive: then it answers what the command does not)
  ZEB_QUEUE_DEPTH   reads in flight per drive, 1-64 (1: one by one); unset: 16,
                    or 32 for a device that reads at memory speed
  ZEB_PIN_CPU=1     keep zeb on one CPU during a run
  ZEB_VERIFY=1      an Overwrite of the dialog is read back and checked in the
                    same run (a verified wipe, as --op wipe)
  ZEB_LOG           the run log: off, or a file to append to; unset, a file per
                    run in $XDG_STATE_HOME/zeb/ (else ~/.local/state/zeb/)
  ZEB_REPORT        a file for the JSON report of the run
  ZEB_MAPFILE       a file for the failed sectors, a GNU ddrescue mapfile
  ZEB_CERTIFICATE   a PDF erasure certificate of the run, made from ZEB_REPORT;
                    ZEB_OPERATOR, ZEB_ORGANISATION, ZEB_CUSTOMER name who and
                    for whom (or zeb.conf), ZEB_PAPER=letter for US Letter
  COMSPEC           A:\COMMAND.COM skips the question about booting from DOS

Arguments: /?, /help or /hilfe show the German help (zeb /?); /1K, /2K and /4K
set sectors of 1024, 2048 or 4096 bytes.

A whole run as a command: the dialog runs as always, and each prompt is answered
by its text when it is asked (no terminal needed; ZEB_KEYS answers the rest):
  zeb --op overwrite --drive /dev/disk/by-id/ata-X --fill 00 --stamps --yes
  zeb --op wipe --drive /dev/disk/by-id/ata-X --fill 00 --yes
  zeb --op test --drive /dev/sdb --repair no
  zeb --op copy --drive SRC --to DST --yes
  zeb --op compare --drive A --to B
  zeb --op read --drive D --check --fill 00 --stamps
  --op test|overwrite|read|copy|compare   the operation
  --op wipe         a verified wipe: Overwrite with stamps, then Read with check
                    of the same range; one record, one exit status
  --drive PATH      the drive (a device, an image file, sim:SPEC)
  --to PATH         the target of Copy, the second drive of Compare
  --first N, --last N|end   the sector range (default: the whole drive)
  --fill HEX        fill byte (Overwrite, Read --check, Test --repair yes)
  --stamps          Overwrite: stamp sector numbers; Read --check: expect them
  --check           Read: compare the content with the fill byte
  --repair yes|no   Test: overwrite each failing sector (default no)
  --sector-size N   512, 1024, 2048 or 4096
  --expect-serial S, --expect-model M, --expect-size BYTES
                    the drive written (Copy: --to) must be this one
  --yes             required by every run that writes
  --plan            print what the run would do as JSON, write nothing
A drive that would be refused (mounted, swap, held, read-only, too small for the
range, not the expected one) stops the run before the dialog with status 1.

Progress: without a terminal, one line on standard error every 10 seconds of a
run and at once on SIGUSR1 (as dd): percent, bytes done of total, throughput,
elapsed and remaining time; with a terminal, the terminal's title shows it.

Terminal: standard input and output, at least 80 columns and 24 rows (with 24,
the screen's last 24 rows are shown, as after a resize). With
ZEB_KEYS and no terminal (a pipe, a file, cron, ssh without -t), no screen is
drawn: each finished row goes to standard output, and a script that runs out
ends zeb with 3.

Exit status (combinable where marked +):
  0    the run reached its summary: no failed request, no refused write, no
       mismatch (a verified wipe: both passes; also --help, --version, --plan)
  1    could not start: no usable terminal, an unusable setting or option
       value, a drive refused before the dialog (mounted, held, read-only, too
       small, not the expected one), the dialog's own refusal (no disk); out of
       memory; a written drive's final flush, the report or the map failed in
       a run that would have ended with 0
  2    usage error: an unknown --option or a bad value, before the dialog; a
       switch the dialog answers with "Ungültiger Parameter"
  3    the key script is used up without a terminal, or a prompt came that the
       command line has no answer for (before any further request)
  4    ended by Esc or Ctrl-C (or a No at a start-up question) before the
       summary
  +8   the summary was reached with failed requests or refused writes counted
  +16  the summary was reached with mismatches counted (8 and 16: 24)
  128+N  ended by signal N: SIGTERM 143, SIGHUP or a closed terminal 129

More: man 8 zeb, and README.md and README-disks.md in share/doc/zeb (installed)
or in the source.
)";

bool HasArgument(int argc, char** argv, std::string_view wanted) {
  return std::any_of(argv + 1, argv + argc, [&](const char* a) { return a == wanted; });
}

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
    const zeb::HostDrive& listed = table.drives[i];
    const uint32_t sector_bytes = listed.drive->SectorSize();
    facts.drives.push_back(zeb::RecordDriveOf(
        listed.name, &listed.facts, listed.drive->SectorCount() * sector_bytes, sector_bytes));
    // The log keeps the drive's lines from above the screen under its drive line.
    facts.drives.back().lines = zeb::DriveLines(i, listed.facts, switch_sector_bytes);
  }
  return facts;
}

// The Linux conventions, answered before anything looks at a terminal or a disk; no value when
// the arguments ask for neither.
std::optional<int> AnswerConventions(int argc, char** argv) {
  if (HasArgument(argc, argv, "--help")) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (HasArgument(argc, argv, "--version")) {
    std::printf("zeb %.*s\n", static_cast<int>(zeb::kZebVersion.size()), zeb::kZebVersion.data());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return std::nullopt;
}

// The dialog names drives only by number and size: say which disk or file each number is,
// what is on it and who uses it, above the screen, so that nobody has to guess which disk
// will be written. ZEB_SHOW_NAMES=0 leaves the lines out (for scripts that read the screen
// from its first row).
void ShowDriveLines(zeb::HostDriveTable& table, const std::vector<std::string>& arguments,
                    std::FILE* host_lines, bool read_facts) {
  const uint32_t switch_sector_bytes = zeb::SwitchSectorBytes(arguments);
  for (size_t i = 0; i < table.drives.size(); ++i) {
    zeb::DriveFacts& facts = table.drives[i].facts;
    if (read_facts) zeb::ReadSystemFacts(facts);
    for (const std::string& line : zeb::DriveLines(i, facts, switch_sector_bytes)) {
      std::fprintf(host_lines, "%s\n", line.c_str());
    }
  }
  std::fflush(host_lines);
}

// The lines of the run log above the screen: warnings always (stderr), its name where the
// drive lines are shown.
void ShowRecordLines(const zeb::LinesAbove& lines, bool show, std::FILE* host_lines) {
  for (const std::string& line : lines.warnings) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (!show) return;
  for (const std::string& line : lines.info) std::fprintf(host_lines, "%s\n", line.c_str());
  std::fflush(host_lines);
}

// The drives that transfers went to, in the order of their first one (the source of a Copy
// before its target), are named once more below the final screen, so that the record of a run
// says which disk it read or wrote.
zeb::HostExit::Finisher NameUsedDrives(const zeb::ReachedDrives& used,
                                       const zeb::HostDriveTable& table, bool show) {
  return [&used, &table, show](zeb::ExitReport& report) {
    if (!show) return;
    for (int drive : used.Drives()) {
      if (drive < 0 || static_cast<size_t>(drive) >= table.drives.size()) continue;
      for (std::string& line : zeb::DriveNameLines(drive, table.drives[drive].facts)) {
        report.Say(std::move(line));
      }
    }
  };
}

// How RunOnHost ends when it returns: before the dialog, with a status and a line for stderr.
struct EarlyEnd {
  int status = zeb::kStatusCannotStart;
  std::vector<std::string> lines;  // each shown as "zeb: LINE"
};

EarlyEnd CannotStart(std::string line) {
  return {zeb::kStatusCannotStart, {std::move(line)}};
}

// An error of the drive table in the words of the command line: its entries are --drive and --to.
std::string CommandDrivesError(std::string error) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {"ZEB_DRIVES entry 1 ", "--drive "},
      {"ZEB_DRIVES entry 2 ", "--to "},
      {"as entry 1", "as --drive"}};
  for (const auto& [from, to] : names) {
    for (size_t at = error.find(from); at != std::string::npos; at = error.find(from, at)) {
      error.replace(at, from.size(), to);
      at += to.size();
    }
  }
  return error;
}

// A command line run: what it would do, before the dialog. --plan prints it; a refusal stops
// the run (status 1, each reason a line). No value: the dialog follows.
std::optional<EarlyEnd> CheckPlan(const zeb::Command& command, zeb::HostDriveTable& table) {
  const zeb::RunPlan plan = zeb::MakeRunPlan(command, table);
  if (command.plan) {
    const std::string json = zeb::PlanJson(command, plan, table);
    std::fwrite(json.data(), 1, json.size(), stdout);
    if (std::fflush(stdout) != 0) return CannotStart("the plan could not be written");
  }
  if (!plan.refusals.empty()) {
    EarlyEnd end{zeb::kStatusCannotStart, plan.refusals};
    end.lines.push_back(command.plan ? "the run would be refused."
                                     : "refused; nothing was written.");
    return end;
  }
  if (command.plan) return EarlyEnd{0, {}};
  return std::nullopt;
}

// The answers of the verify pass of a verified wipe: a Read with check of what the Overwrite
// of `wiped` wrote (its drive, range, fill byte and stamps), with no waits.
zeb::Command VerifyCommand(const zeb::Command& command, const zeb::RunState& wiped) {
  zeb::Command verify;
  verify.run = true;
  verify.op = zeb::CommandOp::kRead;
  verify.check = true;
  verify.stamps = wiped.stampNumbers;
  verify.fill = wiped.fillByte;
  verify.first = static_cast<uint64_t>(wiped.firstSector);
  verify.last = static_cast<uint64_t>(wiped.lastSector);
  verify.drive = command.drive;
  verify.drive_number = static_cast<unsigned>(wiped.drive);
  verify.sector_size = command.sector_size;
  return verify;
}

// One pass of the program. The code it ended with where the PC unwinds at its end (a first
// pass, LinuxPc::SetPassEnds); a pass that ends the process does not return from here.
uint8_t RunPass(zeb::RunState& st) {
  try {
    zeb::RunZeb(st);
  } catch (const zeb::PassEnded& ended) {
    return ended.code;
  } catch (const std::bad_alloc&) {
    zeb::EndOutOfMemory();
  }
  return 0;  // the program ends through Exit; should it return, it ends the same way
}

// The whole run on the host. Returns only when zeb ends before the dialog; every other end
// leaves through the exit path.
EarlyEnd RunOnHost(int argc, char** argv) {
  const zeb::RunStart start = zeb::RunStart::Now();
  std::vector<std::string> raw_arguments(argv + 1, argv + argc);
  // Usage errors come first, before any setting, terminal or drive is looked at.
  const zeb::CommandParse parse =
      zeb::ParseCommandLine(raw_arguments, std::getenv("ZEB_DRIVES") != nullptr);
  if (!parse.error.empty()) return {zeb::kStatusUsage, {parse.error}};
  const zeb::Command& command = parse.command;
  // The drives of a command line stand where ZEB_DRIVES would.
  const std::string command_drives = command.run ? zeb::CommandDrivesValue(command) : "";
  zeb::HostSettings settings = zeb::ReadHostSettings([&](const char* name) -> const char* {
    if (command.run && std::string_view(name) == "ZEB_DRIVES") return command_drives.c_str();
    return std::getenv(name);
  });
  if (!settings.error.empty()) return CannotStart(settings.error);
  const bool screen =
      !command.plan && zeb::DrawsScreen(settings.keys.scripted || command.run,
                                        isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1);
  if (screen) {
    if (std::string problem = zeb::TerminalProblem(STDIN_FILENO, STDOUT_FILENO); !problem.empty()) {
      return CannotStart(problem);
    }
  }

  // Simulated drives of ZEB_DRIVES spend their time on this clock; it outlives them. The
  // drives are opened for reading; a write opens its drive again, in the run.
  zeb::RealTimeDriveClock drive_clock;
  zeb::HostDriveTable table =
      zeb::OpenHostDrives(settings.DrivesValue(), drive_clock, settings.queue_depth);
  // The line quotes the entry as it was given: a name may hold anything.
  if (!table.error.empty()) {
    return CannotStart(command.run ? CommandDrivesError(table.error) : table.error);
  }
  if (command.run) {
    for (zeb::HostDrive& host : table.drives) zeb::ReadSystemFacts(host.facts);
    if (std::optional<EarlyEnd> end = CheckPlan(command, table)) return *end;
  }

  // Without a screen, standard output carries only the rows: host lines go to standard error.
  std::FILE* host_lines = screen ? stdout : stderr;
  const bool show = settings.show_names;
  const std::vector<std::string>& dialog_arguments =
      command.run ? command.dialog_arguments : raw_arguments;
  if (show) ShowDriveLines(table, dialog_arguments, host_lines, !command.run);
  if (!show && !command.run) {
    // Without the lines the record still keeps what keeps a drive from being written (the
    // content is not read: that may take seconds on a failing disk).
    for (zeb::HostDrive& host : table.drives) zeb::ReadInUseFacts(host.facts);
  }
  std::vector<std::string> shown_names;
  for (const zeb::HostDrive& host : table.drives) {
    shown_names.push_back(zeb::EscapeForDisplay(host.name));
  }
  std::vector<std::string> arguments;
  for (const std::string& argument : dialog_arguments) {
    arguments.push_back(zeb::EncodeCp437(argument));
  }

  // The run log, and the report and bad-sector map where asked for (run_recorder.h). The log is
  // named above the screen; one that cannot be written is said so, and the run goes on.
  zeb::RecorderSettings record_settings = std::move(settings.record);
  record_settings.drive_files = zeb::DriveFiles(table);
  record_settings.drive_paths = table.Names();
  record_settings.refusals_on_stderr = !screen;
  zeb::RunRecorder recorder(
      RecordFacts(start, raw_arguments, table, zeb::SwitchSectorBytes(dialog_arguments)),
      std::move(record_settings));
  if (std::string problem = recorder.SettingProblem(); !problem.empty()) {
    return CannotStart(problem);
  }
  // ZEB_CERTIFICATE: the erasure certificate, made from the report at the end (certificate_run.h).
  const zeb::CertificateSetting certificate =
      zeb::CertificateFor(settings.certificate, recorder.Settings());
  if (!certificate.error.empty()) return CannotStart(certificate.error);
  // From here on a reader of the report or map finds this run's record, never an earlier one's.
  if (std::string problem = recorder.MarkInProgress(); !problem.empty()) {
    return CannotStart(problem);
  }
  recorder.Start();
  ShowRecordLines(recorder.Lines(), show, host_lines);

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
      return CannotStart("cannot switch the terminal to raw mode.");
    }
  } else {
    zeb::IgnoreHangUps();
  }
  // Without a screen the finished rows are the output.
  zeb::RowPrinter rows(STDOUT_FILENO);
  zeb::LinuxPc pc(terminal ? &*terminal : nullptr, speaker ? &*speaker : nullptr, exit_path,
                  std::move(arguments), settings.keys.keys);
  if (!screen) pc.AddObserver(rows);
  std::optional<zeb::AnswerBook> book;
  if (command.run) {
    book.emplace(command);
    pc.SetAnswerBook(&*book);
  }
  pc.SetCpuPinning(settings.pin_cpu);
  for (zeb::HostDrive& host : table.drives) pc.Disk().AddDrive(std::move(host.drive));
  exit_path.Add(zeb::ExitStage::kDrives, zeb::FlushDrives(pc.Disk(), shown_names));
  zeb::RunOutcome outcome;
  pc.AddObserver(outcome);
  exit_path.Add(zeb::ExitStage::kOutcome, outcome.Finisher());
  exit_path.Add(zeb::ExitStage::kRecord, NameUsedDrives(recorder.Reached(), table, show));
  // The RunState outlives the try, so that the record's finisher can still read it when memory
  // runs out in the program.
  zeb::RunState st(pc);
  // Progress where the screen cannot be seen: stderr without a terminal, else its title.
  // Lines of runs side by side name their disk, by the kernel's name where it has one.
  std::vector<std::string> progress_names;
  for (const zeb::HostDrive& host : table.drives) {
    progress_names.push_back(
        zeb::EscapeForDisplay(host.facts.kernel_name.empty() ? host.name : host.facts.kernel_name));
  }
  zeb::RunProgress progress(st, screen ? STDOUT_FILENO : STDERR_FILENO, screen,
                            std::move(progress_names));
  pc.AddObserver(progress);
  exit_path.Add(zeb::ExitStage::kTerminal, progress.Finisher());
  recorder.Attach(pc, st);
  exit_path.Add(zeb::ExitStage::kRecord, recorder.Finisher(show));
  exit_path.Add(zeb::ExitStage::kRecord, zeb::CertificateFinisher(certificate, recorder));
  zeb::EndOutOfMemoryThrough(&exit_path);
  // A verified wipe (--op wipe; ZEB_VERIFY=1 for the dialog's Overwrite): the end of the first
  // pass unwinds to here, and an Overwrite that reached its summary is read back and checked by
  // the program once more, on a fresh RunState, with the book answering its prompts. Any other
  // end of the first pass (Esc, Ctrl-C, a refusal) ends the run as a run of one pass; signals
  // and a prompt without answer end it at once through the exit path, as always.
  const bool verify_asked = command.verify || settings.verify;
  pc.SetPassEnds(verify_asked);
  const uint8_t code = RunPass(st);
  // The verify pass's RunState and answers outlive it: the exit path's finishers read them.
  std::optional<zeb::RunState> verify_state;
  std::optional<zeb::AnswerBook> verify_book;
  if (verify_asked) {
    pc.SetPassEnds(false);
    if (code != 0 || !outcome.ReachedSummary() || st.operation != zeb::Operation::kOverwrite) {
      exit_path.End(zeb::RunEnd::Program(code));
    }
    verify_book.emplace(VerifyCommand(command, st));
    pc.SetAnswerBook(&*verify_book);
    verify_state.emplace(pc);
    recorder.BeginPass(*verify_state, "read back and check");
    progress.Follow(*verify_state);
    RunPass(*verify_state);
  }
  pc.Exit(0);
}

int Main(int argc, char** argv) {
  if (const std::optional<int> answered = AnswerConventions(argc, argv)) return *answered;
  const EarlyEnd end = RunOnHost(argc, argv);
  for (const std::string& line : end.lines) {
    std::fprintf(stderr, "zeb: %s\n", zeb::EscapeForDisplay(line).c_str());
  }
  return end.status;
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
