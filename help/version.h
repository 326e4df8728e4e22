// The version of ZEB, the one number the whole build shows (help, zeb --version).
#pragma once

#include <string_view>

#define ZEB_VERSION "1.40"

namespace zeb {

inline constexpr std::string_view kZebVersion = ZEB_VERSION;

}  // namespace zeb
