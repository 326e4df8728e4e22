// Files that appear whole or not at all: the report and the map a run leaves behind.
#pragma once

#include <string>

namespace zeb {

// Writes `data` to a new file beside `path`, makes it durable (fsync), renames it to `path` and
// syncs the directory, so a reader finds the old file or the whole new one, also after a power
// loss. The file gets mode 0666 less the umask, as any file a program creates. Returns "" or
// "PATH: reason"; on failure `path` is left as it was and the temporary file removed.
std::string WriteFileAtomically(const std::string& path, const std::string& data);

}  // namespace zeb
