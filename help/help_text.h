// The built-in help: its rows, its identification line and where it pauses.
//
// The rows are UTF-8 and are converted to code page 437 on output. Every text line has at most
// 78 characters, so each line takes exactly one row of the 80-column screen and the page breaks
// below fall where they are meant to.
#pragma once

#include <array>
#include <string_view>

#include "help/version.h"

namespace zeb {

inline constexpr int kHelpRowCount = 187;

// The help's rows in order, row 1 first; an empty row is "".
extern const std::array<std::string_view, kHelpRowCount> kHelpRows;

// Written after the last row, below one empty row: program, version and author.
inline constexpr std::string_view kHelpIdentification =
    "ZEB " ZEB_VERSION " (c) die ZEB-Entwickler";

// The help pauses for a key after these rows (numbered from 1). Each pause leaves a full screen:
// 24 rows of help above the prompt, 22 on the first page below the banner and its empty line.
inline constexpr std::array<int, 7> kHelpPauseRows = {22, 46, 70, 94, 118, 142, 166};

}  // namespace zeb
