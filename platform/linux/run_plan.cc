/*
 * Turns a parsed command and the table of drives into a plan: which drive is written, which
 * sectors the run covers, and every reason found to refuse it. MakeRunPlan sets up the drives
 * first, takes the range from the first one, then checks each drive and gathers its refusals into
 * the plan's own list. PlanJson prints that plan and looks the drives up again by index, so it
 * needs the same table in the same order. The probes open files and devices read-only and close
 * them again, so a plan reserves nothing for a later run.
 */
#include "platform/linux/run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/linux/base/display_text.h"
#include "platform/linux/guard/file_locks.h"

namespace zeb {
namespace {

// Why the system or zeb would refuse to write the drive of `facts`, from what the system says
// of its use; every reading of those facts for a refusal is here.
std::vector<std::string> InUseReasons(const DriveFacts& facts) {
  std::vector<std::string> why;
  // This gate decides alone: mounts or holders in the facts give no reason here unless
  // WritesRefused() says so.
  if (!facts.WritesRefused()) return why;
  // What the picture of the machine's storage finds at any depth (storage_picture.h) names the
  // mounts, swaps and holders too; the facts' own lists where it found nothing.
  if (!facts.write_refusals.empty()) return facts.write_refusals;
  for (const DriveFacts::Mount& mount : facts.mounts) {
    why.push_back(mount.device + " is mounted on " + mount.mount_point);
  }
  for (const std::string& swap : facts.swaps) why.push_back(swap + " is in use as swap");
  for (const std::string& holder : facts.holders) why.push_back("held by " + holder);
  if (facts.kind == DriveKind::kImageFile) {
    for (const std::string& loop : facts.backs)
      why.push_back("the loop device " + loop + " stands on it");
  }
  // A refusing drive must yield at least one line, because an empty list would count as permission
  // to run.
  if (why.empty()) why.push_back("in use");
  return why;
}

// What the facts do not say: a read-only device or file, and another program that holds the
// drive for writing (a second zeb among them). Probed with read-only opens.
std::vector<std::string> HeldOrReadOnly(const DriveFacts& facts) {
  std::vector<std::string> why;
  if (facts.kind == DriveKind::kBlockDevice) {
    std::ifstream ro("/sys/class/block/" + facts.kernel_name + "/ro");
    int flag = 0;
    // A missing or unreadable flag file gives no reason; only a value of 1 does.
    if (!facts.kernel_name.empty() && ro >> flag && flag == 1)
      why.push_back("the device is read-only");
    // An exclusive open fails while another program has the device open exclusively, as zeb
    // and the kernel's own users (mounts, holders) do when they write.
    const int fd = ::open(facts.path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    // Errors other than EBUSY are passed over. EBUSY is reported only when nothing else explains
    // it: a mounted device fails the same way, and InUseReasons has already named that cause.
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == EBUSY && why.empty() && !facts.WritesRefused()) {
      why.push_back("another program holds the device open (a second zeb writing it?)");
    }
  } else if (facts.kind == DriveKind::kImageFile) {
    struct statvfs fs {};
    // Tested before access(), which also fails on a read-only file system and would give the less
    // exact reason.
    if (::statvfs(facts.path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
      why.push_back("the file is on a read-only file system");
    } else if (::access(facts.path.c_str(), W_OK) != 0) {
      why.push_back("the file is not writable");
    }
    const int fd = ::open(facts.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // Only EWOULDBLOCK counts as held elsewhere; other results add no reason. The descriptor is
      // closed right after, so a lock taken by this probe does not last.
      if (HoldFileLocks(fd) == EWOULDBLOCK) {
        why.push_back("another program holds a lock on the file (a second zeb writing it?)");
      }
      ::close(fd);
    }
  }
  return why;
}

std::string Name(const HostDriveTable& table, size_t index) {
  return EscapeForDisplay(table.drives[index].name);
}

// Blanks around a model or serial are padding of the device's fields, not part of the name.
std::string Trimmed(const std::string& text) {
  // For "  AB12 " the first non-blank is at 2 and the last at 5, so 4 characters are kept. Text of
  // blanks alone becomes empty and so equals an empty expectation.
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

void CheckExpected(const Command& c, const DriveFacts& facts, const std::string& name,
                   std::vector<std::string>& refused) {
  // `what` serves as both the field's name and the option's suffix, so it must match the spelling
  // of the --expect- option. The values are shown untrimmed, though compared trimmed.
  const auto differs = [&](const char* what, const std::string& is, const std::string& wanted) {
    refused.push_back(name + " is not the expected drive: its " + what + " is '" +
                      EscapeForDisplay(is) + "', --expect-" + what + " says '" +
                      EscapeForDisplay(wanted) + "'");
  };
  if (c.expect_serial && Trimmed(facts.serial) != Trimmed(*c.expect_serial)) {
    differs("serial", facts.serial, *c.expect_serial);
  }
  if (c.expect_model && Trimmed(facts.model) != Trimmed(*c.expect_model)) {
    differs("model", facts.model, *c.expect_model);
  }
  // Compared in bytes and exactly, with no rounding.
  if (c.expect_size && facts.size_bytes != *c.expect_size) {
    differs("size", std::to_string(facts.size_bytes), std::to_string(*c.expect_size));
  }
}

}  // namespace

RunPlan MakeRunPlan(const Command& c, const HostDriveTable& table) {
  RunPlan plan;
  for (size_t i = 0; i < table.drives.size(); ++i) {
    PlannedDrive drive;
    drive.role = i == 0 ? "drive" : "to";
    drive.index = i;
    // Called for every entry, even one whose facts say it is not accessible, so each entry needs
    // its drive object.
    drive.sectors = table.drives[i].drive->SectorCount();
    // Copy writes the second drive, any other writing command the first.
    drive.written = c.Writes() && (c.op == CommandOp::kCopy ? i == 1 : i == 0);
    plan.drives.push_back(drive);
  }
  if (plan.drives.empty()) return plan;
  const uint64_t sectors = plan.drives[0].sectors;
  plan.first = c.first.value_or(0);
  // The test for 0 keeps sectors - 1 from wrapping; the range check below then refuses the empty
  // drive. With 1000 sectors the default end is 999.
  plan.last = c.last ? *c.last : (sectors > 0 ? sectors - 1 : 0);
  for (PlannedDrive& drive : plan.drives) {
    const DriveFacts& facts = table.drives[drive.index].facts;
    const std::string name = Name(table, drive.index);
    // No check ends the loop early, so one plan shows all of a drive's problems together.
    if (!facts.accessible) {
      drive.refused.push_back(name + " cannot be opened: " + facts.no_access);
    }
    if (drive.index == 0 && (sectors == 0 || plan.first >= sectors || plan.last >= sectors)) {
      drive.refused.push_back("the range " + std::to_string(plan.first) + "-" +
                              std::to_string(plan.last) + " lies beyond the last sector of " +
                              name + " (" + std::to_string(sectors) + " sectors)");
    }
    // Sectors count from 0: a range ending at 999 needs 1000 sectors, so a drive of 999 is refused
    // and one of 1000 passes.
    if (drive.written && drive.index > 0 && drive.sectors <= plan.last) {
      drive.refused.push_back(name + " is too small for the range: it has " +
                              std::to_string(drive.sectors) + " sectors, the range ends at " +
                              std::to_string(plan.last));
    }
    // The expectations describe the target of a Copy, otherwise the first drive, and hold for
    // commands that only read as well.
    if (drive.index == (c.op == CommandOp::kCopy ? 1u : 0u))
      CheckExpected(c, facts, name, drive.refused);
    // Drives that are only read skip these probes, so a mounted source is no obstacle.
    if (drive.written) {
      for (const std::string& why : InUseReasons(facts))
        drive.refused.push_back(name + ": " + EscapeForDisplay(why));
      for (const std::string& why : HeldOrReadOnly(facts))
        drive.refused.push_back(name + ": " + why);
    }
    plan.refusals.insert(plan.refusals.end(), drive.refused.begin(), drive.refused.end());
  }
  return plan;
}

std::string PlanJson(const Command& c, const RunPlan& plan, const HostDriveTable& table) {
  using json = nlohmann::ordered_json;
  json drives = json::array();
  for (const PlannedDrive& drive : plan.drives) {
    const DriveFacts& f = table.drives[drive.index].facts;
    json mounts = json::array();
    for (const DriveFacts::Mount& m : f.mounts) {
      mounts.push_back({{"device", m.device}, {"mount_point", m.mount_point}});
    }
    json partitions = json::array();
    for (const PartitionFacts& p : f.partitions) {
      partitions.push_back({{"number", p.number},
                            {"name", p.name},
                            {"fs_type", p.fs_type},
                            {"label", p.label},
                            {"size_bytes", p.size_bytes}});
    }
    drives.push_back({{"role", drive.role},
                      {"path", table.drives[drive.index].name},
                      {"kernel_name", f.kernel_name},
                      {"size_bytes", f.size_bytes},
                      {"sector_bytes", table.drives[drive.index].drive->SectorSize()},
                      {"sectors", drive.sectors},
                      {"model", f.model},
                      {"serial", f.serial},
                      {"transport", f.transport},
                      {"table_type", f.table_type},
                      {"fs_type", f.fs_type},
                      {"partitions", partitions},
                      {"mounts", mounts},
                      {"swaps", f.swaps},
                      {"holders", f.holders},
                      {"loop_devices", f.backs},
                      {"written", drive.written},
                      {"refused", drive.refused}});
  }
  // Only these commands use the fill byte; for others the report gives null, even if a fill was
  // set.
  const bool fills = c.op == CommandOp::kOverwrite || (c.op == CommandOp::kRead && c.check) ||
                     (c.op == CommandOp::kTest && c.repair);
  char fill[3];
  std::snprintf(fill, sizeof fill, "%02X", c.fill.value_or(0x6C));
  // A range whose end lies before its start counts as 0 instead of wrapping. Sectors 0-999 at 512
  // bytes give 1000 sectors and 512000 bytes.
  json doc = {
      {"operation", c.verify ? "wipe" : OperationName(c.op)},
      {"writes", c.Writes()},
      {"sector_size", c.sector_size},
      {"drives", drives},
      {"range",
       {{"first", plan.first},
        {"last", plan.last},
        {"sectors", plan.last >= plan.first ? plan.last - plan.first + 1 : 0},
        {"bytes",
         plan.last >= plan.first ? (plan.last - plan.first + 1) * uint64_t{c.sector_size} : 0}}},
      {"fill", fills ? json(fill) : json(nullptr)},
      {"stamps", c.stamps},
      {"check", c.check},
      {"repair", c.repair},
      {"refused", plan.refusals},
      {"would_run", plan.refusals.empty()}};
  json expect = json::object();
  if (c.expect_serial) expect["serial"] = *c.expect_serial;
  if (c.expect_model) expect["model"] = *c.expect_model;
  if (c.expect_size) expect["size_bytes"] = *c.expect_size;
  doc["expect"] = expect;
  // Device texts and paths may hold invalid UTF-8, on which dump() throws by default; the replace
  // handler substitutes those bytes.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace zeb
