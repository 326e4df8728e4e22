// How a simulated run stops: thrown by SimPc through the program's routines and caught only by
// the runner (sim_runner.cc). Deliberately not std::exception, so that nothing on the way can
// take one for an error of its own.
#pragma once

#include <cstdint>
#include <string>

namespace zeb {

// The program called Exit.
struct SimExitStop {
  uint8_t code;
};

// The program waits for a key, and the script has none left.
struct SimNoKeysStop {};

// The program cannot go on without something the simulation will never do.
struct SimStuckStop {
  std::string reason;
};

}  // namespace zeb
