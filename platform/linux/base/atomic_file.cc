/*
 * Builds the new content under a temporary name and moves it into place only once it is synced.
 * Errors after the rename are not reported, since the new file already stands at `path`.
 */
#include "platform/linux/base/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/base/write_all.h"

namespace zeb {
namespace {

// "a" gives ".", "/a" gives "/", and "/b/a" gives "/b".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::string& data) {
  // Beside the target, because rename cannot cross file systems.
  std::string temp = path + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  temp = name.data();
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return path + ": " + std::strerror(error);
  };
  // The umask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
  if (const int error = WriteAll(fd, data); error != 0) return fail(error);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    // Saved before unlink can change errno; `fail` would close the descriptor a second time.
    const int error = errno;
    ::unlink(temp.c_str());
    return path + ": " + std::strerror(error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return path + ": " + std::strerror(error);
  }
  const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return "";
}

}  // namespace zeb
