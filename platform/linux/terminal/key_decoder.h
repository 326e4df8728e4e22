// Terminal input bytes to PC keyboard codes.
//
// A terminal sends cursor, function and editing keys as escape sequences (xterm and the Linux text
// console each have their own forms) and letters as UTF-8. The PC keyboard gives a character code
// of code page 437, or 0 followed by the scan code of an extended key. The decoder turns the one
// into the other. It does no I/O and reads no clock: the caller says when the input went quiet,
// which is how a lone Esc is told from the start of a sequence.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/break_key.h"

namespace zeb {

// A key code from the decoder: 0 to 255, or kBreakKey for Ctrl-Break (Ctrl-C).
inline constexpr int kKeyBreak = kBreakKey;

// PC scan codes of the extended keys that terminals send.
namespace scan {
inline constexpr int kF1 = 0x3B;  // F1 to F10 are 3Bh to 44h
inline constexpr int kF11 = 0x85;
inline constexpr int kF12 = 0x86;
inline constexpr int kUp = 0x48;
inline constexpr int kDown = 0x50;
inline constexpr int kLeft = 0x4B;
inline constexpr int kRight = 0x4D;
inline constexpr int kHome = 0x47;
inline constexpr int kEnd = 0x4F;
inline constexpr int kPageUp = 0x49;
inline constexpr int kPageDown = 0x51;
inline constexpr int kInsert = 0x52;
inline constexpr int kDelete = 0x53;
inline constexpr int kBackTab = 0x0F;  // Shift-Tab
}  // namespace scan

class KeyDecoder {
 public:
  // Decodes `bytes`, after whatever an earlier call left unfinished, and appends the keys to
  // `keys`:
  // - a character as its code page 437 code; UTF-8 that code page 437 lacks is dropped;
  // - a cursor, function or editing key (xterm, VT220 and Linux console forms, with or without
  //   modifiers) as 0 followed by its scan code; sequences of other keys and mouse reports are
  //   dropped whole;
  // - 7Fh and 08h as 08h (Backspace), CR or LF as 0Dh (CR LF and CR NUL count once), 03h as
  //   kKeyBreak; NUL is dropped, since 0 would announce an extended key;
  // - Esc followed by anything but '[' or 'O' as the Esc key (27), the next byte decoded anew.
  // Bytes that end in the middle of a sequence are kept for the next call (see Incomplete).
  void Feed(std::string_view bytes, std::deque<int>& keys);

  // True while the input seen so far ends inside a sequence: an Esc that may start one, an
  // unfinished escape sequence or part of a UTF-8 character.
  bool Incomplete() const { return !pending_.empty(); }

  // The input went quiet (no byte for about 30 ms) with a sequence unfinished: a lone Esc is the
  // Esc key; any other unfinished sequence is dropped.
  void Flush(std::deque<int>& keys);

  // Forgets unfinished input.
  void Reset();

 private:
  std::string pending_;
  bool after_cr_ = false;
};

}  // namespace zeb
