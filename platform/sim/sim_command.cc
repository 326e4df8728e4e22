/*
 * Runs one command line from options to exit status: ParseSimOptions fills a scenario, BuildSimPc
 * makes the PC from it, and RunOnSimPc runs the program on it. A refusal at either of the first
 * two steps returns before anything is written to the record's stream.
 */
#include "platform/sim/sim_command.h"

#include <ostream>

namespace zeb {

int RunSimCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const SimProgram& program, std::unique_ptr<SimRun>* run_out,
                  const std::function<void(const DiskRequest&)>& on_request) {
  SimOptionsResult options = ParseSimOptions(args);
  if (!options.error.empty()) {
    err << "zeb-sim: " << options.error << "\n";
    return kSimStatusBadOption;
  }
  // Set after parsing, which yields a new scenario, and before the PC is built from it.
  options.scenario.on_request = on_request;
  SimBuild build = BuildSimPc(options.scenario);
  if (!build.pc) {
    err << "zeb-sim: --drive: " << build.error << "\n";
    return kSimStatusBadOption;
  }
  auto run = std::make_unique<SimRun>(
      RunOnSimPc(std::move(build.pc), program, options.scenario.print_tones));
  // Printed however the run ended, ahead of the reason on `err`.
  out << run->Record();
  out.flush();
  int status = run->exit_code;
  if (run->end != SimEnd::kExit) {
    err << "zeb-sim: " << run->problem << "\n";
    status = run->end == SimEnd::kNoMoreKeys ? kSimStatusNoMoreKeys : kSimStatusNoExit;
  }
  // Comes last, since the move empties `run`, which the lines above still read.
  if (run_out != nullptr) *run_out = std::move(run);
  return status;
}

}  // namespace zeb
