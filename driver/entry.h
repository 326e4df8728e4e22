// The program's entry: the phases of the driver, once each, in their fixed order.
#pragma once

#include "driver/run_state.h"

namespace zeb {

// Runs ZEB on the PC of `st` from the coprocessor check to its end. It does not return: every
// way out ends in Pc::Exit.
[[noreturn]] void RunZeb(RunState& st);

}  // namespace zeb
