// zeb-sim: ZEB on the simulated PC. See platform/sim/zeb_sim.h.
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/zeb_sim.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return zeb::RunZebSim(args, std::cout, std::cerr);
}
