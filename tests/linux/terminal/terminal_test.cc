/*
 * Runs Terminal on the slave side of a real pseudo-terminal while the test types and reads on the
 * master side, so modes, size, input and hang-up come from the kernel and not from a mock. PtyPair
 * owns both descriptors and has to outlive the Terminal that uses them. Each test asks ok() first,
 * because without a pair the later checks would mean nothing. Only the raw mode calculation is
 * tested on a plain termios, without a device.
 */
#include "platform/linux/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace zeb {
namespace {

// A pseudo-terminal pair: the test plays the terminal on the master side.
class PtyPair {
 public:
  PtyPair(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // A constructor cannot use ASSERT, so a failure is kept in ok_ for the test to check.
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
  }
  ~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool ok() const { return ok_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  void CloseMaster() {
    close(master_);
    // The -1 keeps the destructor from closing the same number again, which might belong to
    // another file by then.
    master_ = -1;
  }
  // What the program wrote, as far as it has arrived.
  std::string Output() {
    std::string out;
    char buffer[4096];
    while (true) {
      pollfd p{master_, POLLIN, 0};
      // Output ends after 100 ms of silence, so an empty result means that nothing came in that
      // time. What is read here is gone for the next call.
      if (poll(&p, 1, 100) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  bool ok_ = false;
};

termios ModeOf(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return mode;
}

// Compares field by field, since comparing the raw memory could also see padding bytes.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(Terminal, RawModeKeepsOnlyWhatZebNeeds) {
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | IXOFF | BRKINT | IUTF8;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS8 | CREAD;
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  cooked.c_cc[VINTR] = 0x7F;  // someone's own interrupt key
  const termios raw = RawModeFrom(cooked);
  // Equality, not a mask: every other input flag must be gone, ICRNL among them, so that Enter
  // arrives as CR.
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IUTF8));
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag, cooked.c_cflag);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  // Signals stay on but only for Ctrl-C, whichever key the user had set before; the quit and
  // suspend keys are disabled and so arrive as ordinary bytes.
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_cc[VINTR], 0x03);
  EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

TEST(Terminal, EntersRawModeAndRestoresTheModeItFound) {
  PtyPair pty(25, 80);
  ASSERT_TRUE(pty.ok());
  const termios before = ModeOf(pty.slave());
  {
    Terminal terminal(pty.slave(), pty.slave());
    ASSERT_TRUE(terminal.EnterRawMode(-1));
    EXPECT_TRUE(terminal.InRawMode());
    EXPECT_TRUE(SameMode(ModeOf(pty.slave()), RawModeFrom(before)));
    terminal.Restore();
    EXPECT_TRUE(SameMode(ModeOf(pty.slave()), before));
    // These are the only bytes written so far: entering raw mode sends nothing, and restoring
    // shows the cursor again.
    EXPECT_EQ(pty.Output(), "\x1b[?25h");
    // Raw mode is entered again so that the destructor has something to undo.
    ASSERT_TRUE(terminal.EnterRawMode(-1));
  }  // the destructor restores as well
  EXPECT_TRUE(SameMode(ModeOf(pty.slave()), before));
}

TEST(Terminal, ReportsItsSize) {
  PtyPair pty(31, 97);
  ASSERT_TRUE(pty.ok());
  const TerminalSize size = Terminal(pty.slave(), pty.slave()).Size();
  EXPECT_EQ(size.rows, 31);
  EXPECT_EQ(size.columns, 97);
  const int null_fd = open("/dev/null", O_RDWR);
  // A device without a window size gives 0 by 0, not an error.
  const TerminalSize none = Terminal(null_fd, null_fd).Size();
  close(null_fd);
  EXPECT_EQ(none.rows, 0);
  EXPECT_EQ(none.columns, 0);
}

TEST(Terminal, ReadsWhatIsTypedAndWaitsNoLongerThanAsked) {
  PtyPair pty(25, 80);
  ASSERT_TRUE(pty.ok());
  Terminal terminal(pty.slave(), pty.slave());
  ASSERT_TRUE(terminal.EnterRawMode(-1));
  std::string input;
  // Nothing has been typed yet, and a wait of 0 must return at once instead of blocking.
  EXPECT_EQ(terminal.Read(input, 0), Terminal::ReadResult::kTimeout);
  ASSERT_EQ(write(pty.master(), "j\x1b[A\r", 5), 5);
  EXPECT_EQ(terminal.Read(input, 1000), Terminal::ReadResult::kData);
  // In the mode the pair started with, the CR would have become LF, and the echo would show up in
  // the output checked next.
  EXPECT_EQ(input, "j\x1b[A\r");  // raw: nothing translated, nothing echoed
  EXPECT_EQ(pty.Output(), "");
  terminal.Restore();
}

TEST(Terminal, WritesEverythingAndNoticesAHangUp) {
  PtyPair pty(25, 80);
  ASSERT_TRUE(pty.ok());
  Terminal terminal(pty.slave(), pty.slave());
  ASSERT_TRUE(terminal.EnterRawMode(-1));
  // The same thread reads only after Write has returned, so the frame must be small enough for the
  // pty to buffer.
  const std::string frame(3000, 'x');
  EXPECT_TRUE(terminal.Write(frame));
  EXPECT_EQ(pty.Output(), frame);

  // Closing the master hangs up the slave. From then on the closed state has to last, or the Read
  // with -1 below would wait forever.
  pty.CloseMaster();
  std::string input;
  EXPECT_EQ(terminal.Read(input, 1000), Terminal::ReadResult::kClosed);
  EXPECT_TRUE(terminal.Closed());
  EXPECT_FALSE(terminal.Write("more"));
  EXPECT_EQ(terminal.Read(input, -1), Terminal::ReadResult::kClosed);  // never blocks again
  terminal.Restore();
}

TEST(Terminal, ProblemsThatKeepZebFromStarting) {
  // The process has no controlling terminal here, so even a terminal of the right size is not
  // in its foreground; the sizes themselves are checked by the host tests on the real binary.
  PtyPair pty(25, 80);
  ASSERT_TRUE(pty.ok());
  const int null_fd = open("/dev/null", O_RDWR);
  EXPECT_NE(TerminalProblem(null_fd, pty.slave()).find("works only in a terminal"),
            std::string::npos);
  // The slave would fail the foreground check too, so this message shows that both descriptors are
  // tested for being terminals first.
  EXPECT_NE(TerminalProblem(pty.slave(), null_fd).find("works only in a terminal"),
            std::string::npos);
  close(null_fd);
  EXPECT_NE(TerminalProblem(pty.slave(), pty.slave()).find("foreground"), std::string::npos);
}

}  // namespace
}  // namespace zeb
