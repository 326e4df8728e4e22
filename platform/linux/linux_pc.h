// The Linux host PC: ZEB on a real terminal, with the machine's disks or the drives of ZEB_DRIVES.
//
// The screen model is rendered to the terminal (terminal_renderer.h), throttled to a few dozen
// frames a second so that terminal output never limits a run, and always drawn before a key wait,
// a tone and the end. Keys come from the terminal in raw mode through the key decoder; Ctrl-C is
// Ctrl-Break. SIGTERM, SIGHUP (or the terminal hanging up) and every other ending signal
// (host_signals.h) end the program once the request in progress is done and its result is on the
// screen, before any other request starts, with the final screen drawn, the terminal restored and
// exit code 128 + signal. A stop signal from outside (SIGTSTP, SIGTTIN, SIGTTOU) waits for the
// same point, gives the terminal back and stops; once continued in the foreground, zeb takes raw
// mode again and draws the whole screen anew.
//
// Every end goes through the host's one exit path (host_exit.h); the PC adds to it the final
// screen and the restored terminal.
//
// A key script (key_script.h) is typed before any key from the terminal: its timed keys arrive at
// their real time, its plain keys when the program waits for a key. Without a terminal nothing is
// drawn, tones are only waited, and the script is the only source of keys: when the program waits
// for a key the script does not have, it ends (RunEnd::NoMoreKeys). In a command line run the
// answer book comes before the script.
#pragma once

#include <sched.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/linux/answer_book.h"
#include "platform/linux/base/host_clock.h"
#include "platform/linux/process/host_exit.h"
#include "platform/linux/process/memory_fault_guard.h"
#include "platform/linux/terminal/key_decoder.h"
#include "platform/linux/terminal/speaker.h"
#include "platform/linux/terminal/terminal.h"
#include "platform/linux/terminal/terminal_renderer.h"
#include "platform/pc.h"

namespace zeb {

// A pass of a run of several (a verified wipe) that the program ended: Exit unwinds to the host's
// runner with the program's exit code instead of ending the process, as the simulated PC unwinds
// to its runner. The program's own routines use no exceptions; only the host throws this.
struct PassEnded {
  uint8_t code = 0;
};

class LinuxPc final : public Pc {
 public:
  // Frames follow each other at least this far apart while output streams.
  static constexpr int64_t kFrameIntervalMs = 33;
  // During a run the keyboard is asked at most this often for new bytes.
  static constexpr int64_t kKeyPollIntervalMs = 5;
  // An Esc with nothing behind it for this long is the Esc key, not the start of a sequence.
  static constexpr int64_t kEscTimeoutMs = 30;
  // A disk request of this length or more makes every output a frame of its own, so a slow or
  // stalling disk shows the header line of the request it is working on.
  static constexpr int64_t kSlowRequestMs = 20;
  // BIOS units 80h to FFh.
  static constexpr size_t kMaxDrives = 128;

  // `terminal` is in raw mode, or nullptr for a run without a screen (then `speaker` is nullptr
  // too); `arguments` are the command-line arguments in code page 437; `script` is typed first.
  // The PC adds its finishers to `exit` and ends every run through it.
  LinuxPc(Terminal* terminal, Speaker* speaker, HostExit& exit, std::vector<std::string> arguments,
          std::vector<ScriptKey> script = {});

  std::vector<std::string> Arguments() const override { return arguments_; }
  // The variable of that name from the process environment, converted to code page 437.
  std::string Environment(std::string_view name) const override;
  TimeOfDay Now() override;
  bool HasCoprocessor() const override { return true; }
  // Ends the process through the exit path: the final screen, the drives flushed, the terminal
  // restored with the cursor below the last line written.
  [[noreturn]] void Exit(uint8_t code) override;

  // Turned on, the process stays on the CPU it was on when a run's first request was made while
  // the blocks go to the disks, so that the completion of every request wakes it where its caches
  // are warm; a wait for a key and the end release it. Off by default: measured on loop devices
  // it made runs slower, not faster (bench/README.md).
  void SetCpuPinning(bool on) { pin_cpu_ = on; }

  // On: the program's Exit throws PassEnded instead of ending the process (a first pass).
  void SetPassEnds(bool on) { pass_ends_ = on; }

  // A command line run: when the program waits for a key and none is typed, the book answers
  // the prompt on the cursor's row; a prompt it has no answer for goes to the key script, and
  // when that is used up, ends the run (RunEnd::NoAnswer), with or without a terminal.
  void SetAnswerBook(const AnswerBook* book) { book_ = book; }

 protected:
  bool HostKeyWaiting() override;
  int HostReadKey() override;
  bool HostTakeBreak() override;
  void HostDiscardKeys() override;
  void HostTone(uint16_t hz, uint16_t ms) override;
  void ScreenChanged() override;
  void AfterDiskCall() override;
  int64_t HostMonotonicNanos() override;

 private:
  // Writes a frame when the model changed (or the terminal was resized).
  void Render(int64_t now_ms);
  // Reads what the terminal has within timeout_ms and decodes it into keys_.
  Terminal::ReadResult ReadInput(int timeout_ms);
  // Keys come from the terminal: the script is used up and there is a terminal.
  bool TerminalKeys() const { return terminal_ != nullptr && script_.Done(); }
  // Nanoseconds since the start, the clock of the script's waits.
  int64_t ScriptNanos() const;
  // Types the script's timed keys whose time has come.
  void TypeDueScriptKeys();
  void TypeScriptKey(const ScriptKey& key);
  // The program waits for a key and the script has the next one: types a plain key at once,
  // sleeps until a timed key is due (a signal cuts the sleep short).
  void WaitForScriptKey();
  // Types the book's answer to the prompt asked now; false when the script is to answer it.
  bool TypeBookAnswer();
  // Before a transfer reaches its drive.
  void BeforeDiskRequest(uint16_t drive);
  // Stops or resumes after a stop or continue signal; ends the program when an ending signal
  // arrived or the terminal hung up.
  void ActOnTermination();
  // The finishers of the exit path.
  void DrawFinalScreen();
  void RestoreTerminal();
  void PinCpu();
  void ReleaseCpu();
  // The last frame and the cursor below it, where the shell's prompt will stand; false when the
  // terminal took none.
  bool WriteClosingFrame();
  // Gives the terminal back, stops as `signal` does, and resumes once continued.
  void Suspend(int signal);
  // Raw mode and the whole screen again, once zeb is the terminal's foreground.
  void Resume();

  Terminal* terminal_;  // nullptr: no screen, no keys but the script's
  Speaker* speaker_;
  HostExit& exit_;
  LocalClock clock_;
  std::vector<std::string> arguments_;
  KeyScriptFeed script_;
  const AnswerBook* book_ = nullptr;
  int64_t start_ms_ = 0;
  TerminalSize size_;
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  std::deque<int> keys_;
  std::string frame_;
  bool break_pending_ = false;  // Ctrl-C arrived as a byte (ISIG off on the other side)
  int64_t next_frame_ms_ = 0;
  int64_t next_poll_ms_ = 0;
  bool poll_now_ = true;        // the next key check reads the terminal whatever the time
  int64_t last_input_ms_ = 0;   // when bytes last arrived
  int64_t last_output_ms_ = 0;  // when the screen last changed
  bool slow_disk_ = false;      // the last disk request took kSlowRequestMs or more
  // Drives whose last request took kSlowRequestMs or more, and the drive of the transfer under
  // way (-1: none).
  std::array<bool, kMaxDrives> slow_drives_{};
  int request_drive_ = -1;
  bool pin_cpu_ = false;
  bool pass_ends_ = false;
  bool pinned_ = false;
  cpu_set_t allowed_cpus_{};  // the CPUs the process may use when it is not pinned
  int64_t stopped_ms_ = 0;    // how long zeb stood stopped in all
  // Blocks read ahead stay in their drive's buffer until the program looks at them; taken off
  // (everything moved over) before the drives go.
  MemoryFaultGuard memory_guard_{Memory()};
};

}  // namespace zeb
