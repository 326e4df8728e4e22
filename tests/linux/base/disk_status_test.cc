// The kernel-error to BIOS-status table of the host drives.
#include "platform/linux/base/disk_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/linux/disk/device_verify.h"

namespace zeb {
namespace {

// Feeds kernel error numbers, SCSI outcomes and NVMe statuses to the functions that judge them,
// and compares the BIOS status bytes and flags that come back. The errno mapping is pinned twice:
// against the values listed here and, in both directions, against the table in the Markdown
// document. ErrnoCase has one status for reads and verifies and another for writes. The SCSI table
// uses two small builders for its sense data, and the last test checks the verify commands byte by
// byte.
struct ErrnoCase {
  int error;
  uint8_t read_status;
  uint8_t write_status;
};

TEST(DiskStatusTest, ErrnoTable) {
  const ErrnoCase cases[] = {
      {0, 0x00, 0x00},           {EIO, 0x10, 0xCC},        {ENODATA, 0x10, 0xCC},
      {EILSEQ, 0x10, 0xCC},      {EBADMSG, 0x10, 0xCC},    {ENOSPC, 0x04, 0x03},
      {EDQUOT, 0x04, 0x03},      {EFBIG, 0x04, 0x03},      {ENOENT, 0x20, 0x20},
      {EINVAL, 0x04, 0x04},      {EOVERFLOW, 0x04, 0x04},  {ETIMEDOUT, 0x80, 0x80},
      {ETIME, 0x80, 0x80},       {ENXIO, 0x20, 0x20},      {ENODEV, 0x20, 0x20},
      {ENOMEDIUM, 0x20, 0x20},   {ENOTCONN, 0x20, 0x20},   {ESHUTDOWN, 0x20, 0x20},
      {EREMOTEIO, 0x20, 0x20},   {ENOLINK, 0x20, 0x20},    {EROFS, 0xBB, 0x03},
      {EACCES, 0xBB, 0x03},      {EPERM, 0xBB, 0x03},      {EBUSY, 0xBB, 0x03},
      {EWOULDBLOCK, 0xBB, 0x03}, {EOPNOTSUPP, 0x01, 0x01}, {ENOTTY, 0x01, 0x01},
      {ENOMEM, 0xBB, 0xBB},      {E2BIG, 0xBB, 0xBB},      {12345, 0xBB, 0xBB},
  };
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.error);
    // A verify is judged like a read, since neither changes the disk: EIO gives 0x10 for both and
    // 0xCC for a write. EROFS gives 0xBB and 0x03 in the same way.
    EXPECT_EQ(StatusFromErrno(DiskOp::kRead, c.error), c.read_status);
    EXPECT_EQ(StatusFromErrno(DiskOp::kVerify, c.error), c.read_status);
    EXPECT_EQ(StatusFromErrno(DiskOp::kWrite, c.error), c.write_status);
  }
}

// The document's table of kernel errors (README-disks.md) says what the code's table does: every
// error of the code in one row with its two statuses, no error the code does not have, and
// "anything else" as every other error.
TEST(DiskStatusTest, TheDocumentShowsTheErrnoTable) {
  // The document is read from the source tree when the test runs, so ZEB_SOURCE_DIR must be a
  // string literal naming a tree that still exists then.
  std::ifstream in(std::string(ZEB_SOURCE_DIR) + "/platform/linux/disk/README-disks.md");
  ASSERT_TRUE(in) << "README-disks.md not found";
  struct Row {
    int line = 0;
    uint8_t read_status = 0;
    uint8_t write_status = 0;
  };
  // Keyed by error name. Rows are taken out as the code's entries match them, so what is left at
  // the end is documented but not in the code.
  std::map<std::string, Row> documented;
  // Optional, so that a missing row can be told from a row whose statuses are zero.
  std::optional<Row> anything_else;
  // Matches a table row from the start of the line: a first cell, then two cells of two upper-case
  // hex digits and an "h". A row such as "| EIO | 10h | CCh |" yields 0x10 and 0xCC, while heading
  // and separator rows do not match. Lower-case hex digits would make a row invisible to this
  // test.
  const std::regex row(R"(^\| (.+?) \| ([0-9A-F]{2})h \| ([0-9A-F]{2})h \|)");
  // Finds each error name in a cell that may list several. At least three characters are needed,
  // so EIO and E2BIG match, and "anything else" yields no name.
  const std::regex name(R"(\bE[A-Z0-9]{2,}\b)");
  bool in_section = false;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    // rfind with position 0 tests for a prefix. Each second-level heading switches the section on
    // or off; a "###" heading does not start with "## " and leaves it as it is.
    if (text.rfind("## ", 0) == 0) in_section = text == "## Kernel errors and BIOS statuses";
    std::smatch m;
    if (!in_section || !std::regex_search(text, m, row)) continue;
    const Row statuses{line, static_cast<uint8_t>(std::stoi(m[2].str(), nullptr, 16)),
                       static_cast<uint8_t>(std::stoi(m[3].str(), nullptr, 16))};
    // A named copy is needed: the regex iterators below keep pointing into this string, and a
    // temporary would be gone after the first step.
    const std::string errors = m[1].str();
    if (errors == "anything else") anything_else = statuses;
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), name);
         it != std::sregex_iterator(); ++it) {
      // emplace keeps the first row and reports false when the name is already there, which is how
      // a duplicate is caught.
      EXPECT_TRUE(documented.emplace(it->str(), statuses).second)
          << it->str() << " in two rows, the second at line " << line;
    }
  }
  // Fatal, because the next two checks dereference the optional.
  ASSERT_TRUE(anything_else) << "no row for anything else";
  // 12345 has no entry of its own, so it gets the fallback statuses that the "anything else" row
  // must show.
  EXPECT_EQ(StatusFromErrno(DiskOp::kRead, 12345), anything_else->read_status);
  EXPECT_EQ(StatusFromErrno(DiskOp::kWrite, 12345), anything_else->write_status);
  for (const ErrnoStatus& entry : ErrnoStatuses()) {
    SCOPED_TRACE(entry.name);
    const auto found = documented.find(entry.name);
    if (found == documented.end()) {
      // Not fatal, so one run lists every difference; the continue keeps the end iterator from
      // being dereferenced.
      ADD_FAILURE() << entry.name << " is not in the document";
      continue;
    }
    EXPECT_EQ(found->second.read_status, entry.read_status) << "line " << found->second.line;
    EXPECT_EQ(found->second.write_status, entry.write_status) << "line " << found->second.line;
    // Must come after the comparisons, as erasing invalidates found.
    documented.erase(found);
  }
  for (const auto& [error, statuses] : documented) {
    ADD_FAILURE() << error << " (line " << statuses.line << ") has no status of its own in code";
  }
}

// Sense data in the fixed format: response code 0x70, the key in byte 2, the additional code in
// byte 12. Byte 7 counts the bytes that follow it, 10, which makes 18 in all.
std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc) {
  std::vector<uint8_t> sense(18, 0);
  sense[0] = 0x70;
  sense[2] = key;
  sense[7] = 10;
  sense[12] = asc;
  return sense;
}

// The descriptor format, response code 0x72, holds the key in byte 1 and the additional code in
// byte 2. A reader has to look at the first byte before it knows where the others are.
std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc) {
  return {0x72, key, asc, 0};
}

struct ScsiCase {
  const char* what;
  uint8_t scsi_status;
  uint16_t host_status;
  uint16_t driver_status;
  std::vector<uint8_t> sense;
  ScsiVerdict expected;
};

// Several rows differ in one input only. Recovered-error sense gives 0x11 with a check condition
// but 0x00 with good status, while medium-error sense gives 0x10 with either. For an illegal
// request the additional code decides: 0x21 gives 0x04, 0x20 and 0x24 are marked unsupported, and
// 0x1A gives the same 0x01 without that mark. A check condition with empty or garbage sense falls
// back to 0xBB.
TEST(DiskStatusTest, ScsiOutcomes) {
  const ScsiCase cases[] = {
      {"good", 0x00, 0, 0, {}, {0x00, false, false}},
      {"medium error", 0x02, 0, 0x08, FixedSense(0x3, 0x11), {0x10, false, false}},
      {"medium error, descriptor format",
       0x02,
       0,
       0x08,
       DescriptorSense(0x3, 0x11),
       {0x10, false, false}},
      {"recovered error", 0x02, 0, 0x08, FixedSense(0x1, 0x17), {0x11, false, false}},
      {"not ready", 0x02, 0, 0x08, FixedSense(0x2, 0x04), {0xAA, false, false}},
      {"hardware error", 0x02, 0, 0x08, FixedSense(0x4, 0x44), {0x20, false, false}},
      {"LBA out of range", 0x02, 0, 0x08, FixedSense(0x5, 0x21), {0x04, false, false}},
      {"invalid opcode", 0x02, 0, 0x08, FixedSense(0x5, 0x20), {0x01, true, false}},
      {"invalid field in CDB", 0x02, 0, 0x08, FixedSense(0x5, 0x24), {0x01, true, false}},
      {"other illegal request", 0x02, 0, 0x08, FixedSense(0x5, 0x1A), {0x01, false, false}},
      {"unit attention", 0x02, 0, 0x08, FixedSense(0x6, 0x29), {0x06, false, true}},
      {"data protect", 0x02, 0, 0x08, FixedSense(0x7, 0x27), {0x03, false, false}},
      {"aborted command", 0x02, 0, 0x08, FixedSense(0xB, 0x47), {0x20, false, true}},
      {"miscompare", 0x02, 0, 0x08, FixedSense(0xE, 0x1D), {0xBB, false, false}},
      {"check condition without sense", 0x02, 0, 0, {}, {0xBB, false, false}},
      {"check condition, garbage sense", 0x02, 0, 0x08, {0x00, 0x03}, {0xBB, false, false}},
      {"good status, medium error sense",
       0x00,
       0,
       0x08,
       FixedSense(0x3, 0x11),
       {0x10, false, false}},
      {"good status, recovered sense", 0x00, 0, 0x08, FixedSense(0x1, 0x17), {0x00, false, false}},
      {"busy", 0x08, 0, 0, {}, {0x80, false, true}},
      {"task set full", 0x28, 0, 0, {}, {0x80, false, true}},
      {"reservation conflict", 0x18, 0, 0, {}, {0x20, false, false}},
      {"host timeout", 0x00, 0x03, 0, {}, {0x80, false, false}},
      {"host no connect", 0x00, 0x01, 0, {}, {0x20, false, false}},
      {"host reset", 0x00, 0x08, 0, {}, {0x20, false, true}},
      {"host soft error", 0x00, 0x0B, 0, {}, {0x20, false, true}},
      {"host transport disrupted", 0x00, 0x0E, 0, {}, {0x20, false, true}},
      {"host adapter error", 0x00, 0x07, 0, {}, {0x20, false, false}},
      {"driver timeout", 0x00, 0, 0x06, {}, {0x80, false, false}},
  };
  for (const ScsiCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScsiVerdict verdict = JudgeScsi({c.scsi_status, c.host_status, c.driver_status, c.sense});
    EXPECT_EQ(verdict.status, c.expected.status);
    EXPECT_EQ(verdict.unsupported, c.expected.unsupported);
    EXPECT_EQ(verdict.retry, c.expected.retry);
  }
}

// 0x4281 is 0x281 with bit 14 added and must get the same verdict, so the flag bit may not take
// part in the lookup. Just the two command errors 0x001 and 0x002 count as unsupported.
TEST(DiskStatusTest, NvmeStatuses) {
  struct Case {
    uint32_t nvme_status;
    NvmeVerdict expected;
  };
  const Case cases[] = {
      {0x000, {0x00, false}},   // success
      {0x001, {0x01, true}},    // invalid command opcode
      {0x002, {0x01, true}},    // invalid field in command
      {0x004, {0x20, false}},   // data transfer error
      {0x006, {0x20, false}},   // internal error
      {0x007, {0x80, false}},   // command abort requested
      {0x080, {0x04, false}},   // LBA out of range
      {0x081, {0x04, false}},   // capacity exceeded
      {0x082, {0xAA, false}},   // namespace not ready
      {0x281, {0x10, false}},   // unrecovered read error
      {0x282, {0x10, false}},   // end-to-end guard check
      {0x280, {0xCC, false}},   // write fault
      {0x286, {0x03, false}},   // access denied
      {0x285, {0xBB, false}},   // compare failure
      {0x300, {0x20, false}},   // path error
      {0x4281, {0x10, false}},  // do-not-retry bit set on an unrecovered read error
      {0x1C0, {0xBB, false}},   // command specific
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << std::hex << c.nvme_status);
    NvmeVerdict verdict = JudgeNvme(c.nvme_status);
    EXPECT_EQ(verdict.status, c.expected.status);
    EXPECT_EQ(verdict.unsupported, c.expected.unsupported);
  }
}

// The short form, opcode 0x2F, has four bytes for the LBA and two for the count; the long form,
// 0x8F, has eight and four, all big-endian. The end of the range decides, not its start:
// 0xFFFFFFC0 + 64 is exactly 2^32 and stays short, whereas 0xFFFFFFC1 still fits 32 bits but its
// range ends one sector beyond.
TEST(DiskStatusTest, ScsiVerifyCommands) {
  struct Case {
    uint64_t lba;
    uint32_t count;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, 64, {0x2F, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0}},
      {0x12345678, 1, {0x2F, 0, 0x12, 0x34, 0x56, 0x78, 0, 0x00, 0x01, 0}},
      // The last range that VERIFY(10) can name ends exactly at 2^32.
      {0xFFFFFFC0, 64, {0x2F, 0, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0x00, 0x40, 0}},
      // One sector further needs VERIFY(16).
      {0xFFFFFFC1, 64, {0x8F, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xC1, 0, 0, 0, 0x40, 0, 0}},
      {0x0123456789AB, 8, {0x8F, 0, 0, 0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0, 0, 0, 0x08, 0, 0}},
      // A count above 16 bits needs VERIFY(16) even at a small LBA.
      {0, 0x10000, {0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lba " << c.lba << " count " << c.count);
    ScsiCommand command = MakeScsiVerify(c.lba, c.count);
    // The length is checked first, as it limits the comparison below: bytes of the buffer behind
    // the command are not looked at.
    ASSERT_EQ(command.length, c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(command.bytes.begin(), command.bytes.begin() + command.length),
              c.bytes);
  }
}

}  // namespace
}  // namespace zeb
