// zeb-sim's whole job for a given program: parse the command line, build the simulated PC, run
// the program once and print the record (sim_runner.h).
//
// Standard output gets the record. The status is the program's exit code; 2 for a malformed
// option or drive description (one line on `err`, nothing on `out`); 3 when the program waited for
// a key and the script had none left ("zeb-sim: no more keys" on `err`, the record with "exit:
// none" on `out`); 4 when the run stopped otherwise without an exit (stuck polling, returned,
// failed; the reason on `err`).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_runner.h"

namespace zeb {

inline constexpr int kSimStatusBadOption = 2;
inline constexpr int kSimStatusNoMoreKeys = 3;
inline constexpr int kSimStatusNoExit = 4;

// `args` without the program name. When `run_out` is given it receives the run for inspection
// (left empty when the command line is refused). `on_request` becomes the BIOS disk observer.
int RunSimCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const SimProgram& program, std::unique_ptr<SimRun>* run_out = nullptr,
                  const std::function<void(const DiskRequest&)>& on_request = {});

}  // namespace zeb
