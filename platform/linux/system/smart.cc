/*
 * Runs smartctl on a device, collects its standard output through a pipe and takes a handful of
 * health values from the JSON. ReadSmart joins the two halves: RunSmartctl or the caller's runner
 * fills a SmartctlOutput, and ParseSmartctl turns it into a SmartReading. Failures travel as text,
 * from error in the first to why in the second, and a reading is available only when at least one
 * value was found. The lookup helpers answer null or nullopt for a missing or oddly typed member,
 * so lookups can be chained.
 */
#include "platform/linux/system/smart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/linux/base/host_clock.h"

extern char** environ;

namespace zeb {
namespace {

using nlohmann::json;

// Each pass cuts one folder from the list. At the last one find gives npos, min turns that into
// the list's length and from ends up past it, which stops the loop.
std::string FindSmartctl() {
  std::string path_list = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // A user's PATH often lacks the sbin folders smartmontools installs into.
  path_list += ":/usr/sbin:/sbin";
  size_t from = 0;
  while (from <= path_list.size()) {
    const size_t to = std::min(path_list.find(':', from), path_list.size());
    const std::string folder = path_list.substr(from, to - from);
    from = to + 1;
    if (folder.empty() || folder[0] != '/') continue;  // no relative PATH entries as root
    const std::string candidate = folder + "/smartctl";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A negative, fractional or non-number value becomes unknown instead of wrapping to a huge count.
std::optional<uint64_t> Unsigned(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) {
    return static_cast<uint64_t>(value.get<int64_t>());
  }
  return std::nullopt;
}

// The pointer leads into object and is good only while that JSON value lives unchanged.
const json* Find(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The raw value of ATA attribute `id`, as smartctl decoded it.
std::optional<uint64_t> AtaAttribute(const json& root, int id) {
  const json* attributes = Find(root, "ata_smart_attributes");
  const json* table = attributes != nullptr ? Find(*attributes, "table") : nullptr;
  if (table == nullptr || !table->is_array()) return std::nullopt;
  for (const json& entry : *table) {
    const json* number = Find(entry, "id");
    if (number == nullptr || !number->is_number_integer() || number->get<int>() != id) continue;
    // The first entry with the id decides, even when its raw value is missing.
    const json* raw = Find(entry, "raw");
    if (raw == nullptr) return std::nullopt;
    const json* value = Find(*raw, "value");
    return value != nullptr ? Unsigned(*value) : std::nullopt;
  }
  return std::nullopt;
}

std::string SmartctlMessages(const json& root) {
  const json* smartctl = Find(root, "smartctl");
  const json* messages = smartctl != nullptr ? Find(*smartctl, "messages") : nullptr;
  std::string text;
  if (messages == nullptr || !messages->is_array()) return text;
  for (const json& message : *messages) {
    const json* line = Find(message, "string");
    if (line == nullptr || !line->is_string()) continue;
    if (!text.empty()) text += "; ";
    text += line->get<std::string>();
  }
  return text;
}

}  // namespace

SmartctlOutput RunSmartctl(const std::string& device, int timeout_ms) {
  SmartctlOutput out;
  const std::string program = FindSmartctl();
  if (program.empty()) {
    out.error = "smartctl is not installed (Debian: smartmontools)";
    return out;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    out.error = std::string("no pipe for smartctl: ") + std::strerror(errno);
    return out;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions run in the child in the order added: the pipe must become standard output before
  // everything from descriptor 3 up is closed. dup2 leaves close-on-exec off on the copy, so it
  // survives the exec.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The drives and records zeb holds open are none of smartctl's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A fixed argument vector: the device path is one argument whatever it holds.
  std::vector<std::string> words = {program, "--json", "-a", device};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed right after this; while it stayed open, read would not report
  // the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    out.error = "smartctl cannot be started: " + std::string(std::strerror(spawned));
    return out;
  }
  const int64_t deadline = MonotonicMs() + timeout_ms;
  bool timed_out = false;
  char buffer[65536];
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p = {pipe_fds[0], POLLIN, 0};
    // poll waits a second at most, then the deadline is checked again.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the write end is closed. Beyond the 16 MiB limit below, reading goes on and the
    // bytes are dropped, so the child does not block on a full pipe.
    if (got <= 0) break;
    // A runaway answer is cut: no SMART report is near this size.
    if (out.json.size() < (16u << 20)) out.json.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_fds[0]);
  // The kill must come before waitpid, which otherwise blocks until the child ends by itself; the
  // wait is needed in both cases to reap it.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    out.error = "smartctl gave no answer within " + std::to_string(timeout_ms / 1000) + " s";
    return out;
  }
  out.ran = true;
  // A child ended by signal 9 is reported as 137, the way a shell does.
  out.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

SmartReading ParseSmartctl(const SmartctlOutput& output) {
  SmartReading reading;
  if (!output.ran) {
    reading.why = output.error;
    return reading;
  }
  const json root = json::parse(output.json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    reading.why = "smartctl gave no JSON (exit status " + std::to_string(output.exit_status) + ")";
    return reading;
  }
  const std::string messages = SmartctlMessages(root);
  // Higher bits do not stop the reading: 64 & 3 is 0 and the values are read, while 2 & 3 is 2 and
  // it ends here.
  if ((output.exit_status & 0x03) != 0) {
    reading.why = messages.empty() ? "smartctl could not open the device (exit status " +
                                         std::to_string(output.exit_status) + ")"
                                   : messages;
    return reading;
  }
  // Only an explicit false ends the reading; a missing or non-boolean member leaves it going.
  if (const json* support = Find(root, "smart_support")) {
    const json* available = Find(*support, "available");
    const json* enabled = Find(*support, "enabled");
    if (available != nullptr && available->is_boolean() && !available->get<bool>()) {
      reading.why = "the device has no SMART";
      return reading;
    }
    if (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>()) {
      reading.why = "SMART is switched off on the device (smartctl -s on)";
      return reading;
    }
  }
  SmartValues& v = reading.values;
  if (const json* status = Find(root, "smart_status")) {
    const json* passed = Find(*status, "passed");
    if (passed != nullptr && passed->is_boolean())
      v.health = passed->get<bool>() ? "passed" : "failed";
  }
  v.reallocated = AtaAttribute(root, 5);
  v.pending = AtaAttribute(root, 197);
  v.uncorrectable = AtaAttribute(root, 198);
  // Later sources replace earlier ones: a SCSI or NVMe count overwrites the ATA attribute, and
  // power_on_time overwrites the NVMe hours.
  if (const json* grown = Find(root, "scsi_grown_defect_list")) v.reallocated = Unsigned(*grown);
  if (const json* nvme = Find(root, "nvme_smart_health_information_log")) {
    if (const json* media = Find(*nvme, "media_errors")) v.uncorrectable = Unsigned(*media);
    if (const json* hours = Find(*nvme, "power_on_hours")) v.power_on_hours = Unsigned(*hours);
  }
  if (const json* time = Find(root, "power_on_time")) {
    if (const json* hours = Find(*time, "hours")) v.power_on_hours = Unsigned(*hours);
  }
  const bool any =
      !v.health.empty() || v.reallocated || v.pending || v.uncorrectable || v.power_on_hours;
  if (!any) {
    reading.why = messages.empty() ? "smartctl reported no SMART values for the device" : messages;
    return reading;
  }
  reading.available = true;
  return reading;
}

SmartReading ReadSmart(const std::string& device, const SmartctlRunner& run) {
  return ParseSmartctl(run ? run(device) : RunSmartctl(device));
}

}  // namespace zeb
