/*
 * Turns script text into a list of keys and then hands them out against a clock. ParseKeyScript
 * scans the text once from left to right; a wait produces no key but is held until the next key,
 * which carries it away. KeyScriptFeed keeps a position in the finished list and the time of the
 * last key typed, from which the next timed key's due time follows. The caller asks NextDue or
 * TimedDue and then reports the actual time through Take.
 */
#include "platform/key_script.h"

#include <array>
#include <cctype>
#include <optional>

#include "platform/cp437.h"

namespace zeb {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

struct NamedKey {
  std::string_view name;  // lower case
  ScriptKey::Kind kind;
  uint8_t code;
};

// NamedOrCode compares these with a lowered name, so an entry with a capital letter would never
// match. The array size must be kept equal to the number of entries.
constexpr std::array<NamedKey, 28> kNamedKeys = {{
    {"enter", ScriptKey::Kind::kCode, 0x0D},    {"esc", ScriptKey::Kind::kCode, 0x1B},
    {"bs", ScriptKey::Kind::kCode, 0x08},       {"tab", ScriptKey::Kind::kCode, 0x09},
    {"space", ScriptKey::Kind::kCode, 0x20},    {"break", ScriptKey::Kind::kBreak, 0},
    {"f1", ScriptKey::Kind::kExtended, 0x3B},   {"f2", ScriptKey::Kind::kExtended, 0x3C},
    {"f3", ScriptKey::Kind::kExtended, 0x3D},   {"f4", ScriptKey::Kind::kExtended, 0x3E},
    {"f5", ScriptKey::Kind::kExtended, 0x3F},   {"f6", ScriptKey::Kind::kExtended, 0x40},
    {"f7", ScriptKey::Kind::kExtended, 0x41},   {"f8", ScriptKey::Kind::kExtended, 0x42},
    {"f9", ScriptKey::Kind::kExtended, 0x43},   {"f10", ScriptKey::Kind::kExtended, 0x44},
    {"f11", ScriptKey::Kind::kExtended, 0x85},  {"f12", ScriptKey::Kind::kExtended, 0x86},
    {"up", ScriptKey::Kind::kExtended, 0x48},   {"down", ScriptKey::Kind::kExtended, 0x50},
    {"left", ScriptKey::Kind::kExtended, 0x4B}, {"right", ScriptKey::Kind::kExtended, 0x4D},
    {"home", ScriptKey::Kind::kExtended, 0x47}, {"end", ScriptKey::Kind::kExtended, 0x4F},
    {"pgup", ScriptKey::Kind::kExtended, 0x49}, {"pgdn", ScriptKey::Kind::kExtended, 0x51},
    {"ins", ScriptKey::Kind::kExtended, 0x52},  {"del", ScriptKey::Kind::kExtended, 0x53},
}};

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
  // which bytes from 80h up can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One UTF-8 sequence at text[i]; advances i. Nothing for a malformed sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& i) {
  const char32_t cp = NextUtf8CodePoint(text, i);
  if (cp == 0xFFFD) return std::nullopt;
  return cp;
}

// Seconds as decimal text ("2", "0.5", "10.25") in nanoseconds.
std::optional<int64_t> ParseSeconds(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Nine digits on each side keep the result below 10^18, which fits in int64_t, so the arithmetic
  // below needs no overflow checks. A whole part is required: "0.5" is accepted, ".5" is not.
  if (whole.empty() || whole.size() > 9 || fraction.size() > 9) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  int64_t nanos = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    nanos = nanos * 10 + (c - '0');
  }
  nanos *= kNanosPerSecond;
  int64_t scale = kNanosPerSecond / 10;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "10.25" the whole part gives 10,000,000,000, then 2 adds 200,000,000 and 5 adds
    // 50,000,000. A ninth digit is worth 1 nanosecond.
    nanos += (c - '0') * scale;
    scale /= 10;
  }
  return nanos;
}

std::optional<ScriptKey> NamedOrCode(std::string_view name) {
  const std::string lower = Lower(name);
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == lower) return ScriptKey{key.kind, key.code};
  }
  // The length limit allows one or two hex digits, so the value is at most 255 and the cast below
  // loses nothing. <0xD> and <0x0d> both give the same key as <Enter>.
  if (lower.size() >= 3 && lower.size() <= 4 && lower.starts_with("0x")) {
    int value = 0;
    for (char c : lower.substr(2)) {
      const int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    return ScriptKey{ScriptKey::Kind::kCode, static_cast<uint8_t>(value)};
  }
  return std::nullopt;
}

}  // namespace

// On an error the keys read so far stay in the result, so callers must look at `error` before
// using them.
KeyScriptResult ParseKeyScript(std::string_view utf8) {
  KeyScriptResult result;
  bool timed = false;
  int64_t wait_nanos = 0;
  std::string_view last_wait;
  // Gives the key the pending wait and clears it, so a wait applies to one key only.
  auto add = [&](ScriptKey key) {
    key.timed = timed;
    key.wait_nanos = wait_nanos;
    result.keys.push_back(key);
    timed = false;
    wait_nanos = 0;
  };
  for (size_t i = 0; i < utf8.size();) {
    // Tested before the bracket names; otherwise the second '<' would be taken as the start of a
    // name. "<<Esc>" is therefore five keys: '<', 'E', 's', 'c' and '>'.
    if (utf8[i] == '<' && i + 1 < utf8.size() && utf8[i + 1] == '<') {
      add(ScriptKey{ScriptKey::Kind::kCode, '<'});
      i += 2;
      continue;
    }
    if (utf8[i] == '<') {
      const size_t close = utf8.find('>', i);
      if (close == std::string_view::npos) {
        result.error = "unclosed '<' in keys '" + std::string(utf8.substr(i)) + "'";
        return result;
      }
      const std::string_view whole = utf8.substr(i, close - i + 1);
      const std::string_view name = utf8.substr(i + 1, close - i - 1);
      i = close + 1;
      if (Lower(name).starts_with("wait ")) {
        const auto nanos = ParseSeconds(name.substr(5));
        if (!nanos) {
          result.error = "bad key '" + std::string(whole) + "'";
          return result;
        }
        // Waits in a row add up.
        if (*nanos > INT64_MAX / 2 - wait_nanos) {
          result.error = "bad key '" + std::string(whole) + "'";
          return result;
        }
        // A separate flag is needed because <wait 0> also makes the next key a timed one.
        timed = true;
        wait_nanos += *nanos;
        last_wait = whole;
        continue;
      }
      const auto key = NamedOrCode(name);
      if (!key) {
        result.error = "bad key '" + std::string(whole) + "'";
        return result;
      }
      add(*key);
      continue;
    }
    const size_t start = i;
    const auto code_point = NextCodePoint(utf8, i);
    if (!code_point) {
      result.error = "malformed UTF-8 in keys";
      return result;
    }
    const int code = Cp437FromCodePoint(*code_point);
    if (code < 0) {
      result.error = "no key for '" + std::string(utf8.substr(start, i - start)) + "' in keys";
      return result;
    }
    add(ScriptKey{ScriptKey::Kind::kCode, static_cast<uint8_t>(code)});
  }
  if (timed) result.error = "'" + std::string(last_wait) + "' is not followed by a key";
  return result;
}

std::optional<int64_t> KeyScriptFeed::NextDue() const {
  // Done is tested first, since keys_[next_] would lie past the end of the list.
  if (Done() || !keys_[next_].timed) return std::nullopt;
  const int64_t wait = keys_[next_].wait_nanos;
  // Compares before adding, because last_typed_ + wait could overflow.
  return wait > INT64_MAX - last_typed_ ? INT64_MAX : last_typed_ + wait;
}

ScriptKey KeyScriptFeed::Take(int64_t typed_nanos) {
  // Plain keys move the base too: after one typed at 5 s, a key with a wait of 2 s is due at 7 s.
  last_typed_ = typed_nanos;
  return keys_[next_++];
}

}  // namespace zeb
