// The answers of a command line run (command_line.h) to the dialog's prompts, by the prompt's
// text, never by position: the host's keyboard asks the book when the program waits for a key
// and none is typed, with the row the cursor stands on, and types the answer the book gives.
// A prompt that comes more often (the repair question of each failing sector, the wait prompts)
// gets its answer each time; a prompt the book does not know, or a number the prompt's own
// bounds would refuse, has no answer, and the run ends before any further request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/command_line.h"

namespace zeb {

struct BookAnswer {
  std::optional<std::string> keys;  // the keys to type (code page 437, Enter as 13)
  std::string why;                  // no keys: why not, for the line below the screen
};

class AnswerBook {
 public:
  explicit AnswerBook(Command command) : command_(std::move(command)) {}

  // `prompt` is the cursor's row as UTF-8 without trailing blanks.
  BookAnswer Answer(std::string_view prompt) const;

 private:
  Command command_;
};

}  // namespace zeb
