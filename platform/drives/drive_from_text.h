// Simulated drives from their text description, as zeb-sim's --drive and the host's ZEB_DRIVES
// take it.
//
// SPEC is a comma-separated list of key=value items:
//   sectors=N | image=PATH         size, or an image file (size / sector size gives the count)
//   ss=512|1024|2048|4096          the drive's own sector size (default 512)
//   ext=yes|no|nopacket, ver=HH    extensions check result and version (hex, default 30)
//   params=fail                    function 48h fails
//   bad=A-B:HH, wbad=A-B:HH        read/verify (write) faults, status hex (default 10)
//   heal                           a bad sector becomes good once written successfully
//   flaky=A:N:HH                   requests touching A fail N times, then succeed
//   slow=A-B:MS                    requests touching A..B take MS milliseconds more
//   rate=R, latency=MS             MB/s of 10^6 bytes (default 100), time per request (0.1 ms)
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/drive.h"

namespace zeb {

struct DriveSpecResult {
  std::unique_ptr<Drive> drive;  // null when the spec is malformed
  std::string error;             // one line naming the offending item
};

// The drive spends the time of each request on `clock`, which must outlive it.
DriveSpecResult MakeDriveFromSpec(std::string_view spec, DriveClock& clock);

}  // namespace zeb
