// zeb-sim: runs ZEB once on the simulated PC from a command line (sim_options.h) and prints the
// record (sim_command.h has the output and the exit statuses).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zeb {

// `args` without the program name. Returns zeb-sim's exit status.
int RunZebSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zeb
