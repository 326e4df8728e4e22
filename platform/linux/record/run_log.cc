/*
 * Picks the place of a run's log, opens it and appends text until it is closed or a write fails.
 * ChooseRunLog only decides from the settings; Open acts on the choice, and from then on fd_ alone
 * tells whether the log is open. Fail and Refuse end the log from whichever step went wrong: the
 * first reason stays in error_, and later writes return at once. Close has to be called for
 * durable data and a reported result, since the destructor closes without fsync.
 */
#include "platform/linux/record/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/base/write_all.h"

namespace zeb {
namespace {

// mkdir -p with mode 0700 for the parts it creates.
int MakeDirectories(const std::string& path) {
  // Cuts the path at each slash and at its end: /a/b makes /a, then /a/b. Starting at 1 skips a
  // leading slash, which would give an empty name.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // mkdir answers EEXIST for a plain file too, so the final path is checked to be a directory. An
  // empty path skips the loop and fails here.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

LogChoice ChooseRunLog(const char* zeb_log, const char* xdg_state_home, const char* home) {
  LogChoice choice;
  if (zeb_log != nullptr && zeb_log[0] != '\0') {
    // The default choice is kOff without an error, which Open takes as a wish. The end of this
    // method returns kOff with an error, which Open keeps as a failure.
    if (std::strcmp(zeb_log, "off") == 0) return choice;
    choice.kind = LogChoice::Kind::kAppend;
    choice.path = zeb_log;
    return choice;
  }
  // The XDG base directory rules: a relative XDG_STATE_HOME is to be ignored.
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') {
    choice.kind = LogChoice::Kind::kNewIn;
    choice.path = std::string(xdg_state_home) + "/zeb";
    return choice;
  }
  if (home != nullptr && home[0] == '/') {
    choice.kind = LogChoice::Kind::kNewIn;
    choice.path = std::string(home) + "/.local/state/zeb";
    return choice;
  }
  choice.error = "neither XDG_STATE_HOME nor HOME is set to a directory";
  return choice;
}

std::string LocalTimeText(std::time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  // Room for 39 characters and the terminator. Beyond that strftime leaves the contents undefined,
  // so a format must stay within it.
  char text[40];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string IsoTime(std::time_t when) {
  std::string iso = LocalTimeText(when, "%Y-%m-%dT%H:%M:%S%z");
  // %z gives +0100; ISO 8601's extended form wants +01:00.
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

std::string LogFileName(std::time_t start) {
  return LocalTimeText(start, "%Y-%m-%dT%H-%M-%S") + ".log";
}

RunLog::~RunLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunLog::Open(const LogChoice& choice, std::time_t start,
                  const std::vector<StoragePlace>& drives) {
  switch (choice.kind) {
    case LogChoice::Kind::kOff:
      if (!choice.error.empty()) error_ = choice.error;
      return false;
    case LogChoice::Kind::kAppend: {
      path_ = choice.path;
      // The name is checked before the open, because opening can already create a file or act on a
      // device.
      if (const std::string problem =
              RecordPathProblem(path_, drives, RecordTarget::kRegularFileOrSink);
          !problem.empty()) {
        Refuse(path_, problem);
        return false;
      }
      // Not blocking, so that a FIFO without a reader cannot hold zeb before its screen; the
      // file it turns out to be is looked at before one byte goes to it.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0644);
      if (fd_ < 0) {
        Fail(path_, errno);
        return false;
      }
      struct stat st;
      if (fstat(fd_, &st) != 0) {
        Fail(path_, errno);
        return false;
      }
      // Judges the file that was really opened, as the name may have come to mean another one
      // since the first check.
      if (const std::string problem =
              RecordTargetProblem(st, drives, RecordTarget::kRegularFileOrSink, path_);
          !problem.empty()) {
        Refuse(path_, problem);
        return false;
      }
      // F_SETFL replaces the status flags: O_NONBLOCK goes, so later writes may block, and
      // O_APPEND must be named again to stay.
      fcntl(fd_, F_SETFL, O_APPEND);
      return true;
    }
    case LogChoice::Kind::kNewIn: {
      if (const int error = MakeDirectories(choice.path); error != 0) {
        Fail(choice.path, error);
        return false;
      }
      const std::string name = LogFileName(start);
      // The 4 is the length of ".log": a second run in the same second gets
      // 2026-12-24T00-15-02-2.log.
      const std::string stem = name.substr(0, name.size() - 4);
      for (int n = 1; n < 1000; ++n) {
        path_ = choice.path + "/" + (n == 1 ? name : stem + "-" + std::to_string(n) + ".log");
        // With O_EXCL the creation itself is the test for a free name, so two runs that start
        // together cannot share a file.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                     0600);
        if (fd_ >= 0) return true;
        // Only a taken name is worth the next number. When all 999 are taken, errno still holds
        // EEXIST for the message.
        if (errno != EEXIST) break;
      }
      Fail(path_, errno);
      return false;
    }
  }
  return false;
}

void RunLog::Fail(const std::string& what, int error) {
  Refuse(what, std::strerror(error));
}

void RunLog::Refuse(const std::string& what, const std::string& reason) {
  if (error_.empty()) error_ = what + ": " + reason;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RunLog::Write(const std::string& bytes) {
  if (fd_ < 0) return;
  if (const int error = WriteAll(fd_, bytes); error != 0) Fail(path_, error);
}

void RunLog::WriteLine(const std::string& text) {
  if (fd_ < 0) return;
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  Write(line);
}

void RunLog::WriteLines(const std::vector<std::string>& lines) {
  if (fd_ < 0) return;
  std::string all;
  for (const std::string& line : lines) {
    all += line;
    all += '\n';
  }
  Write(all);
}

bool RunLog::Close() {
  // A log that is not open answers by the kept error: true after "off", false after a failed
  // write.
  if (fd_ < 0) return error_.empty();
  // EINVAL and EROFS come from targets that cannot be synced, such as a FIFO, and do not count as
  // lost data.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    Fail(path_, errno);
    return false;
  }
  // fd_ is cleared before the close, so the destructor cannot close the same number again, even
  // when this close reports an error.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && error_.empty()) error_ = path_ + ": " + std::strerror(errno);
  return error_.empty();
}

}  // namespace zeb
