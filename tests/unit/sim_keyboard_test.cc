// The simulated keyboard: plain and timed keys, the 15-key buffer, extended keys, Ctrl-Break.
#include "platform/sim/sim_keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

constexpr int64_t kSecond = kNanosPerSecond;

// Members are initialised in the order they are declared, not in initialiser-list order, so clock
// has to stay above keyboard, whose constructor is handed it.
struct Board {
  explicit Board(const std::string& script) : keyboard(Script(script), clock) {}
  // Static, as it runs while the Board is still being built. A script that does not parse fails
  // the test but does not stop it, because the check is an EXPECT.
  static std::vector<ScriptKey> Script(const std::string& text) {
    KeyScriptResult r = ParseKeyScript(text);
    EXPECT_EQ(r.error, "");
    return r.keys;
  }
  VirtualClock clock;
  SimKeyboard keyboard;
};

TEST(SimKeyboardTest, PlainKeysOnlyArriveAtReads) {
  Board b("ab");
  EXPECT_FALSE(b.keyboard.KeyWaiting()) << "a poll never types a plain key";
  EXPECT_EQ(b.keyboard.Read(), 'a');
  EXPECT_FALSE(b.keyboard.KeyWaiting());
  EXPECT_EQ(b.keyboard.Read(), 'b');
  EXPECT_EQ(b.keyboard.Read(), std::nullopt);
  EXPECT_EQ(b.clock.ElapsedNanos(), 0) << "plain keys take no time";
}

// Each wait counts from the key before it, so x is due at 2 s and y at 2 + 1 = 3 s. The first two
// steps put the clock one nanosecond before 2 s and then exactly on it, which pins the due time as
// inclusive.
TEST(SimKeyboardTest, TimedKeysArriveAtTheirTimeWhetherOrNotTheProgramWaits) {
  Board b("<wait 2>x<wait 1>y");
  EXPECT_FALSE(b.keyboard.KeyWaiting());
  b.clock.AdvanceNanos(2 * kSecond - 1);
  EXPECT_FALSE(b.keyboard.KeyWaiting());
  b.clock.AdvanceNanos(1);
  EXPECT_TRUE(b.keyboard.KeyWaiting());
  b.clock.AdvanceNanos(5 * kSecond);  // y (due at 3 s) arrives as well, behind x
  EXPECT_EQ(b.keyboard.Read(), 'x');
  EXPECT_EQ(b.keyboard.Read(), 'y');
  EXPECT_EQ(b.clock.ElapsedNanos(), 7 * kSecond) << "nothing to wait for";
}

TEST(SimKeyboardTest, ReadWaitsForTheNextTimedKey) {
  Board b("<wait 1.5>x");
  EXPECT_EQ(b.keyboard.Read(), 'x');
  EXPECT_EQ(b.clock.ElapsedNanos(), 1'500'000'000);
}

// The plain a is typed by the read at 10 s, which makes b due at 10 + 2 = 12 s. The two steps
// after it check 11 s and 12 s.
TEST(SimKeyboardTest, TimedKeyCountsFromWhenThePlainKeyBeforeItWasTyped) {
  Board b("a<wait 2>b");
  b.clock.AdvanceNanos(10 * kSecond);
  EXPECT_FALSE(b.keyboard.KeyWaiting()) << "b cannot come before a";
  EXPECT_EQ(b.keyboard.Read(), 'a');  // typed at 10 s
  b.clock.AdvanceNanos(kSecond);
  EXPECT_FALSE(b.keyboard.KeyWaiting());
  b.clock.AdvanceNanos(kSecond);
  EXPECT_TRUE(b.keyboard.KeyWaiting());
  EXPECT_EQ(b.keyboard.Read(), 'b');
}

// The 17 timed keys a to q are all due at 0 s, before the first read. The buffer takes a to o,
// while p and q are lost.
TEST(SimKeyboardTest, BufferHoldsFifteenKeysAndDropsTheRest) {
  std::string script;
  for (char c = 'a'; c < 'a' + 17; ++c) script += std::string("<wait 0>") + c;
  // A plain key is typed only at a read, so z does not compete for a buffer place and still
  // arrives after the overflow.
  script += "z";
  Board b(script);
  for (char c = 'a'; c < 'a' + 15; ++c) EXPECT_EQ(b.keyboard.Read(), c);
  EXPECT_EQ(b.keyboard.Read(), 'z') << "the 16th and 17th key were lost";
}

TEST(SimKeyboardTest, ExtendedKeyIsOneBufferPlaceReadAsTwoCodes) {
  Board b("<wait 0><F1><wait 0>q<Up>");
  EXPECT_TRUE(b.keyboard.KeyWaiting());
  EXPECT_EQ(b.keyboard.Read(), 0);
  EXPECT_TRUE(b.keyboard.KeyWaiting()) << "the scan code is waiting";
  EXPECT_EQ(b.keyboard.Read(), 0x3B);
  EXPECT_EQ(b.keyboard.Read(), 'q');
  EXPECT_EQ(b.keyboard.Read(), 0);
  EXPECT_EQ(b.keyboard.Read(), 0x48);
}

// Only keys that are already due are thrown away: b, due at 0 + 0 + 5 = 5 s, survives, and the
// last read moves the clock there.
TEST(SimKeyboardTest, DiscardThrowsAwayWhatHasArrived) {
  Board b("<wait 0>a<wait 0><F2><wait 5>b");
  EXPECT_EQ(b.keyboard.Read(), 'a');
  EXPECT_EQ(b.keyboard.Read(), 0);
  b.keyboard.Discard();  // the scan code of F2 goes as well
  EXPECT_FALSE(b.keyboard.KeyWaiting());
  EXPECT_EQ(b.keyboard.Read(), 'b');
  EXPECT_EQ(b.clock.ElapsedNanos(), 5 * kSecond);
}

TEST(SimKeyboardTest, TimedBreakBecomesPendingAtItsTime) {
  Board b("<wait 3><Break>x");
  EXPECT_FALSE(b.keyboard.TakeBreak());
  b.clock.AdvanceNanos(3 * kSecond);
  EXPECT_FALSE(b.keyboard.KeyWaiting()) << "Ctrl-Break does not enter the buffer";
  EXPECT_TRUE(b.keyboard.TakeBreak());
  EXPECT_FALSE(b.keyboard.TakeBreak()) << "reported once";
  EXPECT_EQ(b.keyboard.Read(), 'x');
}

// A break is reported by one route only: the read has already returned it as kBreakKey, so
// TakeBreak finds nothing pending.
TEST(SimKeyboardTest, BreakArrivingDuringAReadEndsTheRead) {
  Board b("<wait 2><Break>");
  EXPECT_EQ(b.keyboard.Read(), kBreakKey);
  EXPECT_EQ(b.clock.ElapsedNanos(), 2 * kSecond);
  EXPECT_FALSE(b.keyboard.TakeBreak());
}

TEST(SimKeyboardTest, PlainBreakIsTypedAtARead) {
  Board b("<Break>");
  EXPECT_FALSE(b.keyboard.TakeBreak());
  EXPECT_EQ(b.keyboard.Read(), kBreakKey);
  EXPECT_EQ(b.keyboard.Read(), std::nullopt);
}

// The wait moves the clock to the due time but leaves the key in place for a later read. With only
// a plain key in the script there is no time to move to, hence false.
TEST(SimKeyboardTest, WaitForTimedKeyOnlyMovesToATimedKey) {
  Board b("<wait 4>a");
  EXPECT_TRUE(b.keyboard.WaitForTimedKey());
  EXPECT_EQ(b.clock.ElapsedNanos(), 4 * kSecond);
  EXPECT_TRUE(b.keyboard.KeyWaiting());
  Board plain("a");
  EXPECT_FALSE(plain.keyboard.WaitForTimedKey());
}

}  // namespace
}  // namespace zeb
