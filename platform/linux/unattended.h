// Runs of zeb without a person: the key script of ZEB_KEYS and the choice of a screen.
//
// A key script types the dialog's answers, and with them the operation and the drives to write,
// so it needs the drives named in ZEB_DRIVES: the machine's own list of disks is used only in a
// dialog with a person. With a script, zeb runs without a terminal too: when standard input or
// output is not a terminal, no screen is drawn, finished rows go to standard output and host
// messages to standard error.
#pragma once

#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/pc_observer.h"

namespace zeb {

struct KeySetting {
  bool scripted = false;  // ZEB_KEYS is set and not empty
  std::vector<ScriptKey> keys;
  std::string error;  // one line when zeb must not start; empty otherwise
};

// From the values of ZEB_KEYS and ZEB_DRIVES (nullptr: not set). An empty ZEB_KEYS is no script.
KeySetting ReadKeySetting(const char* zeb_keys, const char* zeb_drives);

// Whether the screen is drawn on the terminal: always without a script (zeb then needs the
// terminal), with a script only when standard input and output are both a terminal.
bool DrawsScreen(bool scripted, bool input_is_terminal, bool output_is_terminal);

// The record of a run without a screen: each finished row as one line of UTF-8 without trailing
// blanks (the run log's form), one write per row, so that a reader sees each row once it is done.
// A descriptor that stops taking output (the reader went away) is written no more; the run goes
// on.
class RowPrinter final : public PcObserver {
 public:
  explicit RowPrinter(int fd) : fd_(fd) {}
  void RowFinished(const ScreenRow& row) override;

 private:
  int fd_;
  bool failed_ = false;
};

}  // namespace zeb
