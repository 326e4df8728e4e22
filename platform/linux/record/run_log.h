// The run log: a plain UTF-8 text file that keeps the record of a run after the terminal is gone.
//
//   zeb run log
//   start:   2026-12-24T00:15:02+01:00
//   host:    workbench
//   version: zeb 1.40
//   command: zeb /4K
//   drive 0: /dev/sdb, 2000398934016 bytes, 512-byte sectors, kernel name sdb, model WDC WD20EFRX,
//            serial WD-123, wwn naa.50014ee2b5e6a1c3
//   --- screen
//   (every screen row once, when it is finished)
//   --- end
//   end:     summary                 (esc, ctrl-c, signal SIGTERM, out-of-memory, program,
//                                     crash signal SIGSEGV)
//   exit status: 0
//   end time: 2026-12-24T00:47:13+01:00
//   content: every sector read holds its own stamp (7811072 sectors)   (a Read of stamps only)
//
// Where: ZEB_LOG=off writes none; ZEB_LOG=PATH appends to PATH; otherwise a new file named by
// the start time in $XDG_STATE_HOME/zeb/ (an absolute XDG_STATE_HOME only), else in
// ~/.local/state/zeb/, created with mode 0700. A ZEB_LOG that is not a regular file (a disk, a
// FIFO, a terminal; /dev/null, /dev/zero and /dev/full excepted) or is a drive of the run is
// refused: a log setting never writes into a disk. Each row reaches the file with one write of its
// own, so a crash or a closed terminal loses nothing written before it; the end fsyncs the file.
// A log that cannot be opened or written never stops or changes the run: the caller says so in
// one line, and writing stops.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/linux/guard/record_target.h"

namespace zeb {

struct LogChoice {
  enum class Kind { kOff, kAppend, kNewIn } kind = Kind::kOff;
  std::string path;   // kAppend: the file; kNewIn: the directory
  std::string error;  // kOff because no place could be found ("HOME is not set")
};

// Where the log goes, from ZEB_LOG, XDG_STATE_HOME and HOME (each null when unset).
LogChoice ChooseRunLog(const char* zeb_log, const char* xdg_state_home, const char* home);

// Local time in a strftime format (at most 39 characters long).
std::string LocalTimeText(std::time_t when, const char* format);
// ISO 8601 local time with its zone: 2026-12-24T00:15:02+01:00.
std::string IsoTime(std::time_t when);
// The name of a new log for a start time: 2026-12-24T00-15-02.log (no colons, for other tools).
std::string LogFileName(std::time_t start);

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens the log of `choice`; a kNewIn directory is created where missing, and the file gets
  // the start time's name (with -2, -3, ... when a run of the same second has it). A kAppend
  // file must be a regular file (or a sink) and none of `drives`. False, with Error() set, when it
  // cannot be; the log then stays closed and every write does nothing.
  bool Open(const LogChoice& choice, std::time_t start,
            const std::vector<StoragePlace>& drives = {});
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // The first error met, "PATH: reason"; empty while all went well.
  const std::string& Error() const { return error_; }

  // One write of `text` plus a line end. A failed write closes the log.
  void WriteLine(const std::string& text);
  // Several lines in one write.
  void WriteLines(const std::vector<std::string>& lines);
  // fsync and close. False (with Error() set) when the data could not be made durable.
  bool Close();

  // The file descriptor, for the crash note (host_signals.h); -1 when closed.
  int Fd() const { return fd_; }

 private:
  void Write(const std::string& bytes);
  void Fail(const std::string& what, int error);
  void Refuse(const std::string& what, const std::string& reason);

  int fd_ = -1;
  std::string path_;
  std::string error_;
};

}  // namespace zeb
