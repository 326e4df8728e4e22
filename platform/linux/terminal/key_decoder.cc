#include "platform/linux/terminal/key_decoder.h"

#include <cstdint>

#include "platform/cp437.h"

namespace zeb {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Longer sequences are not keys; dropping them keeps a stray byte from swallowing the input.
constexpr size_t kMaxSequenceBytes = 32;
// Result of decoding at one position: bytes used, or 0 when the sequence is unfinished.
constexpr size_t kUnfinished = 0;

void Extended(std::deque<int>& keys, int scan_code) {
  keys.push_back(0);
  keys.push_back(scan_code);
}

// The final byte of a CSI or SS3 sequence that names a key by letter (xterm, VT100).
int ScanForLetter(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return scan::kF1 + (final_byte - 'P');
    case 'Z':
      return scan::kBackTab;
    default:
      return -1;
  }
}

// The number of a VT220 sequence "CSI number ~" (xterm and the Linux console).
int ScanForTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return scan::kF1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return scan::kF1 + 5 + (number - 17);
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return -1;
  }
}

// Keypad keys in application mode: SS3 followed by a letter stands for a digit or sign.
int KeypadCharacter(uint8_t final_byte) {
  if (final_byte == 'M') return '\r';
  if (final_byte == 'X') return '=';
  if (final_byte >= 'j' && final_byte <= 'y') return "*+,-./0123456789"[final_byte - 'j'];
  return -1;
}

// CSI at buf[start] (just behind "ESC ["): parameters, intermediates, one final byte.
size_t DecodeCsi(std::string_view buf, size_t start, std::deque<int>& keys) {
  if (start >= buf.size()) return kUnfinished;
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (buf[start] == '[') {
    if (start + 1 >= buf.size()) return kUnfinished;
    const auto letter = static_cast<uint8_t>(buf[start + 1]);
    if (letter >= 'A' && letter <= 'E') Extended(keys, scan::kF1 + (letter - 'A'));
    return start + 2;
  }
  // A mouse report of the X10 form, "CSI M" and three raw bytes: only a terminal whose mouse
  // reporting another program left on sends it, and its bytes must not become keys.
  if (buf[start] == 'M') return start + 4 <= buf.size() ? start + 4 : kUnfinished;
  int first_number = -1;
  int number = -1;
  for (size_t i = start; i < buf.size(); ++i) {
    const auto b = static_cast<uint8_t>(buf[i]);
    if (i - start >= kMaxSequenceBytes) return i;  // not a key: drop what came so far
    if (b >= '0' && b <= '9') {
      number = (number < 0 ? 0 : number) * 10 + (b - '0');
      if (number > 9999) number = 9999;
      continue;
    }
    if (b >= 0x3A && b <= 0x3F) {  // ';' and other parameter bytes end a number
      if (first_number < 0) first_number = number < 0 ? 0 : number;
      number = -1;
      continue;
    }
    if (b >= 0x20 && b <= 0x2F) continue;  // intermediate bytes
    if (b >= 0x40 && b <= 0x7E) {
      if (first_number < 0) first_number = number;
      const int scan_code = b == '~' ? ScanForTilde(first_number) : ScanForLetter(b);
      if (scan_code >= 0) Extended(keys, scan_code);
      return i + 1;
    }
    return i;  // a byte that cannot be part of the sequence: drop the sequence, decode the byte
  }
  return kUnfinished;
}

// SS3 at buf[start] (just behind "ESC O"): optional parameters, one final byte.
size_t DecodeSs3(std::string_view buf, size_t start, std::deque<int>& keys) {
  for (size_t i = start; i < buf.size(); ++i) {
    const auto b = static_cast<uint8_t>(buf[i]);
    if (i - start >= kMaxSequenceBytes) return i;
    if ((b >= '0' && b <= '9') || b == ';') continue;
    if (b >= 0x40 && b <= 0x7E) {
      const int scan_code = ScanForLetter(b);
      if (scan_code >= 0 && b != 'Z') {
        Extended(keys, scan_code);
      } else if (const int character = KeypadCharacter(b); character >= 0) {
        keys.push_back(character);
      }
      return i + 1;
    }
    return i;
  }
  return kUnfinished;
}

// One UTF-8 character at buf[start], whose lead byte is 80h or above. A broken character's
// bytes so far are dropped, as is one that code page 437 lacks.
size_t DecodeUtf8Key(std::string_view buf, size_t start, std::deque<int>& keys) {
  const Utf8Char c = DecodeUtf8(buf.substr(start));
  if (c.kind == Utf8Char::Kind::kIncomplete) return kUnfinished;
  if (c.kind == Utf8Char::Kind::kValid) {
    const int code = Cp437FromCodePoint(c.code_point);
    if (code >= 0) keys.push_back(code);
  }
  return start + c.length;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::deque<int>& keys) {
  pending_.append(bytes);
  const std::string_view buf = pending_;
  size_t i = 0;
  while (i < buf.size()) {
    const auto b = static_cast<uint8_t>(buf[i]);
    const bool after_cr = after_cr_;
    after_cr_ = false;
    size_t next = i + 1;
    if (b == kEsc) {
      if (i + 1 >= buf.size()) {
        next = kUnfinished;
      } else if (buf[i + 1] == '[') {
        next = DecodeCsi(buf, i + 2, keys);
      } else if (buf[i + 1] == 'O') {
        next = i + 2 < buf.size() ? DecodeSs3(buf, i + 2, keys) : kUnfinished;
      } else {
        keys.push_back(kEsc);  // a lone Esc, followed by another key
      }
    } else if (b >= 0x80) {
      next = DecodeUtf8Key(buf, i, keys);
    } else if (b == '\r') {
      keys.push_back('\r');
      after_cr_ = true;
    } else if (b == '\n' || b == 0) {
      if (b == '\n' && !after_cr) keys.push_back('\r');
    } else if (b == 0x7F || b == 0x08) {
      keys.push_back(0x08);
    } else if (b == 0x03) {
      keys.push_back(kKeyBreak);
    } else {
      keys.push_back(b);
    }
    if (next == kUnfinished) {
      after_cr_ = after_cr;
      break;
    }
    i = next;
  }
  pending_.erase(0, i);
}

void KeyDecoder::Flush(std::deque<int>& keys) {
  if (pending_.size() == 1 && static_cast<uint8_t>(pending_[0]) == kEsc) keys.push_back(kEsc);
  pending_.clear();
}

void KeyDecoder::Reset() {
  pending_.clear();
  after_cr_ = false;
}

}  // namespace zeb
