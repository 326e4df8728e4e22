// ProbeContent in a child process: a failing disk can hold a read for minutes, and the lines
// before the dialog must not wait for it longer than kContentProbeSeconds. A child that has
// not answered by then is killed and not waited for (it may hang in the kernel until the drive
// answers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/system/content_probe.h"

namespace zeb {

// How long the reads of the content may take before the facts go on without it.
inline constexpr int kContentProbeSeconds = 5;

// As ProbeContent; `unanswered` is set when the drive did not answer in time.
bool ProbeContentBounded(const std::string& path, uint32_t sector_bytes, bool image,
                         const std::vector<KernelPartition>& kernel_partitions, DriveContent& facts,
                         bool& unanswered);

}  // namespace zeb
