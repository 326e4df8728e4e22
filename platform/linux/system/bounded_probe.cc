/*
 * Runs the content probe in a forked child and gathers its encoded answer through a pipe. End of
 * file, not a message length, marks the answer as complete; the deadline ends the wait otherwise.
 * The facts are filled only from a complete answer of a child that exited with status 0.
 */
#include "platform/linux/system/bounded_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/linux/base/write_all.h"
#include "platform/linux/system/content_wire.h"

namespace zeb {

bool ProbeContentBounded(const std::string& path, uint32_t sector_bytes, bool image,
                         const std::vector<KernelPartition>& kernel_partitions, DriveContent& facts,
                         bool& unanswered) {
  unanswered = false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    close(fds[0]);
    DriveContent found;
    if (ProbeContent(path, sector_bytes, image, kernel_partitions, found)) {
      if (WriteAll(fds[1], EncodeContent(found)) != 0) _exit(1);
    }
    _exit(0);
  }
  // The parent's copy of the write end must go, or the read would not see end of file when the
  // child exits.
  close(fds[1]);
  std::string answer;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kContentProbeSeconds);
  bool ended = false;
  while (true) {
    // Worked out anew each round, so that signals and partial answers cannot stretch the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd wait = {fds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (!ended) {
    // The child may hang in the kernel until the drive answers; it is not waited for.
    kill(child, SIGKILL);
    waitpid(child, nullptr, WNOHANG);
    unanswered = true;
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child whose probe failed also exits with 0 but writes nothing. A successful answer has at
  // least three fields, so it is not empty.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return false;
  return DecodeContent(answer, facts);
}

}  // namespace zeb
