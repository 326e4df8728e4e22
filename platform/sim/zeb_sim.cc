/*
 * Gives RunZeb to the simulator's command runner as the program and passes its status back.
 */
#include "platform/sim/zeb_sim.h"

#include "driver/entry.h"
#include "platform/sim/sim_command.h"

namespace zeb {

int RunZebSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunSimCommand(args, out, err, [](RunState& st) { RunZeb(st); });
}

}  // namespace zeb
