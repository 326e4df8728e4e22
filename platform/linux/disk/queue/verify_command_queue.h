// Verifies by the device's own command (SCSI VERIFY, NVMe Verify) with several in flight. The
// kernel's ways of sending these commands (SG_IO, the NVMe passthrough ioctl) return only when
// their command is done, so each command in flight waits on a worker thread of its own. The
// program's side is the read-ahead window's (read_ahead.h): every block still gets its own
// command and its own status, taken when the program asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/linux/disk/device_verify.h"
#include "platform/linux/disk/queue/read_ahead.h"

namespace zeb {

// One verify command for `bytes` at byte `offset` of the drive. Called on the workers, several
// at once, so it must not touch anything the program's thread changes.
using VerifyCommand = std::function<DeviceVerifyResult(uint64_t offset, size_t bytes)>;

// A queue for up to `depth` commands in flight, a worker for each (started with every signal
// blocked: signals stay with the program's thread). A command's completion is `bytes` when the
// device passed the sectors, -EOPNOTSUPP when it lacks the command (not made: the caller makes
// the request itself), and otherwise -EIO with the command's BIOS status. The queue waits for
// the commands of its workers before it goes. Null when not even one worker can be started.
std::unique_ptr<ReadQueue> MakeVerifyCommandQueue(VerifyCommand verify, unsigned depth);

}  // namespace zeb
