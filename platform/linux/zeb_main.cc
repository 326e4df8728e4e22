// zeb: ZEB on the Linux host, in the terminal it is started from.
//
// The drives are the machine's whole disks, or the list in ZEB_DRIVES (see README-disks.md in this
// folder). Exit status: the program's own (0, or 255 after Ctrl-C); 128 + signal after SIGTERM or
// SIGHUP; 1 when zeb cannot start (no usable terminal, an unusable ZEB_DRIVES), or when a written
// drive's final flush failed in a run that would have ended with 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "driver/run_state.h"
#include "platform/cp437.h"
#include "platform/linux/host_clock.h"
#include "platform/linux/host_drives.h"
#include "platform/linux/host_exit.h"
#include "platform/linux/host_signals.h"
#include "platform/linux/linux_pc.h"
#include "platform/linux/speaker.h"
#include "platform/linux/terminal.h"

int main(int argc, char** argv) {
  const std::string problem = zeb::TerminalProblem(STDIN_FILENO, STDOUT_FILENO);
  if (!problem.empty()) {
    std::fprintf(stderr, "zeb: %s\n", problem.c_str());
    return 1;
  }

  // Simulated drives of ZEB_DRIVES spend their time on this clock; it outlives them.
  zeb::RealTimeDriveClock drive_clock;
  zeb::HostDriveTable table = zeb::OpenHostDrives(std::getenv("ZEB_DRIVES"), drive_clock);
  if (!table.error.empty()) {
    std::fprintf(stderr, "zeb: %s\n", table.error.c_str());
    return 1;
  }

  // The dialog names drives only by number and size: say which disk or file each number is,
  // above the screen, so that nobody has to guess which disk will be written. ZEB_SHOW_NAMES=0
  // leaves the lines out (for scripts that read the screen from its first row).
  const char* show_names = std::getenv("ZEB_SHOW_NAMES");
  if (show_names == nullptr || std::string(show_names) != "0") {
    for (size_t i = 0; i < table.names.size(); ++i) {
      std::printf("zeb: Festplatte %zu = %s\n", i, table.names[i].c_str());
    }
    std::fflush(stdout);
  }

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(zeb::EncodeCp437(argv[i]));

  // Every end from here on goes through this one path (host_exit.h).
  zeb::HostExit exit_path;

  // From here on Ctrl-C, SIGTERM and SIGHUP are the host's to act on.
  zeb::InstallHostSignals();
  zeb::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  zeb::Speaker speaker(STDOUT_FILENO);
  if (!terminal.EnterRawMode(speaker.ConsoleFd())) {
    std::fprintf(stderr, "zeb: cannot switch the terminal to raw mode.\n");
    return 1;
  }
  zeb::LinuxPc pc(terminal, speaker, exit_path, std::move(arguments));
  for (auto& drive : table.drives) pc.Disk().AddDrive(std::move(drive));
  exit_path.Add(zeb::ExitStage::kDrives, zeb::FlushDrives(pc.Disk(), table.names));
  zeb::RunState st(pc);
  zeb::RunZeb(st);
  pc.Exit(0);  // the program ends through Exit; should it return, it ends the same way
}
