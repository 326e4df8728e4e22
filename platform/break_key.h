// How Ctrl-Break travels as a key: the hosts' keyboards (the terminal's decoder, the simulated
// keyboard) give a PC key codes 0 to 255, or this one for Ctrl-Break.
#pragma once

namespace zeb {

inline constexpr int kBreakKey = -1;

}  // namespace zeb
