// Where the run log, the report and the map may go: into a regular file that is none of the
// run's drives. A log or report setting that names a disk, the image of a drive, the file behind
// a loop device of the run, a FIFO or a terminal would otherwise write text into a disk, replace
// an image by a rename, or hang zeb before its screen; such a setting is refused instead.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/linux/system/storage_place.h"

namespace zeb {

// Which files a record may go to: regular files only (a report or map, renamed over its path),
// or also the kernel's sinks /dev/null, /dev/zero and /dev/full (a log, appended to).
enum class RecordTarget { kRegularFile, kRegularFileOrSink };

// Why a record may not be written to the file of `st` ("" when it may): "not a regular file",
// or "a drive of this run".
// `path`, where given, is the name the file was reached by: a file of an overlay is then also
// compared as the file of the layer it comes from.
std::string RecordTargetProblem(const struct stat& st, const std::vector<StoragePlace>& drives,
                                RecordTarget target, const std::string& path = "");

// The same for a path before it is replaced or created: a missing file is fine; a path that
// cannot be looked at for another reason is left to the write to report.
std::string RecordPathProblem(const std::string& path, const std::vector<StoragePlace>& drives,
                              RecordTarget target);

}  // namespace zeb
