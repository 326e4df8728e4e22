// The command line of a whole run: `zeb --op overwrite --drive D --fill 00 --yes` says what the
// dialog would be told, and the answer book (answer_book.h) gives each answer when the dialog
// asks for it. Without --op the arguments are the dialog's own switches (/?, /1K, /2K, /4K), as
// before.
//
//   --op test|overwrite|read|copy|compare   the operation
//   --op wipe         a verified wipe: the Overwrite with stamps, then the Read with check of the
//                     same range, in one run with one record and one exit status
//   --drive PATH      the drive (a device, an image file or sim:SPEC); --to PATH the target of
//                     a Copy, the second drive of a Compare
//   --first N, --last N|end   the sector range (default: the whole drive)
//   --fill HEX        the fill byte (Overwrite; Read with --check; Test's repair writes)
//   --stamps          Overwrite: stamp the sector numbers; Read --check: expect them
//   --check           Read: check the content against the fill byte (and stamps)
//   --repair yes|no   Test: overwrite each failing sector (default no)
//   --sector-size N   512, 1024, 2048 or 4096
//   --expect-serial S, --expect-model M, --expect-size BYTES   the drive written (the target
//                     of a Copy, else --drive) must be this one, checked before it is opened
//   --yes             needed by every run that writes (Overwrite, Copy, --repair yes)
//   --plan            print what the run would do as JSON and end, writing nothing
//
// Options take their value as the next argument or after '=' (--fill=00). Any other argument
// that starts with "--" is a usage error, found before anything else happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb {

enum class CommandOp { kTest, kOverwrite, kRead, kCopy, kCompare };

struct Command {
  bool run = false;  // --op was given: a run of the command line
  CommandOp op = CommandOp::kTest;
  std::string drive;
  std::string to;  // Copy and Compare only
  std::optional<uint64_t> first;
  std::optional<uint64_t> last;  // no value: the end of the drive
  std::optional<uint8_t> fill;   // no value: the dialog's default
  bool stamps = false;
  bool check = false;
  bool repair = false;
  uint32_t sector_size = 512;
  std::optional<std::string> expect_serial;
  std::optional<std::string> expect_model;
  std::optional<uint64_t> expect_size;
  bool yes = false;
  bool plan = false;
  // --op wipe: an Overwrite with stamps (op, stamps) that the Read with check follows.
  bool verify = false;
  // The dialog's number of --drive ("Festplatte"): 0, or the drive a verify pass of the dialog's
  // Overwrite reads back.
  unsigned drive_number = 0;
  // The arguments the dialog gets: the switches as given, and the size switch of --sector-size.
  std::vector<std::string> dialog_arguments;

  // Whether the run writes to a drive.
  bool Writes() const;
  // The drives in BIOS order: --drive, then --to where there is one.
  std::vector<std::string> Drives() const;
  // The drive that is written (the target of a Copy), or --drive; the --expect-* check it.
  const std::string& CheckedDrive() const;
};

struct CommandParse {
  Command command;
  std::string error;  // a usage error, one line; empty when the arguments can be used
};

// `zeb_drives_set`: ZEB_DRIVES names drives too, and a run names its own.
CommandParse ParseCommandLine(const std::vector<std::string>& arguments, bool zeb_drives_set);

// The value for OpenHostDrives (ZEB_DRIVES notation) that names the command's drives.
std::string CommandDrivesValue(const Command& command);

const char* OperationName(CommandOp op);

}  // namespace zeb
