// zeb-sim: ZEB on the simulated PC. See platform/sim/zeb_sim.h.
#include <iostream>
#include <string>
#include <vector>

#include "platform/drives/standard_streams.h"
#include "platform/sim/zeb_sim.h"

int main(int argc, char** argv) {
  // An image drive must not be opened into a closed standard output and get the screen.
  zeb::OpenClosedStandardStreams();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return zeb::RunZebSim(args, std::cout, std::cerr);
}
