// Strings from the system (paths, file names, models, labels, mount points) as zeb prints them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zeb {

// `text` with every control character (C0, DEL, C1), every byte that is not part of valid UTF-8
// and the backslash written as an escape: "\x1b", "\xff", "\\". Printable UTF-8 stays as it
// is, so a name cannot move the cursor, change colours or pass for another name.
std::string EscapeForDisplay(std::string_view text);

// Columns an escaped text takes: one per character (code point).
size_t DisplayColumns(std::string_view escaped);

}  // namespace zeb
