#include "platform/linux/linux_pc.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/cp437.h"
#include "platform/linux/base/host_clock.h"
#include "platform/linux/process/host_signals.h"
#include "platform/pc_observer.h"

namespace zeb {
namespace {

bool TerminationArrived() {
  return TerminationSignal() != 0;
}

// Back in the foreground of a terminal no shell watches (its process group cannot be stopped),
// zeb looks again this often.
constexpr int64_t kForegroundPollMs = 100;

}  // namespace

LinuxPc::LinuxPc(Terminal* terminal, Speaker* speaker, HostExit& exit,
                 std::vector<std::string> arguments, std::vector<ScriptKey> script)
    : terminal_(terminal),
      speaker_(speaker),
      exit_(exit),
      arguments_(std::move(arguments)),
      script_(std::move(script)),
      start_ms_(MonotonicMs()),
      size_(terminal != nullptr ? terminal->Size() : TerminalSize{}) {
  exit_.Add(ExitStage::kScreen, [this](ExitReport&) {
    FinishScreen();
    DrawFinalScreen();
  });
  exit_.Add(ExitStage::kTerminal, [this](ExitReport&) { RestoreTerminal(); });
  MutableScreen().SetScrollObserver(&renderer_);
  Disk().SetRequestObserver(
      [this](const DiskRequest& request) { BeforeDiskRequest(request.drive); });
}

std::string LinuxPc::Environment(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : EncodeCp437(value);
}

TimeOfDay LinuxPc::Now() {
  // The time zeb stood stopped does not count: no request after a stop is reported as delayed.
  timespec utc{};
  clock_gettime(CLOCK_REALTIME, &utc);
  const int64_t ns = int64_t{utc.tv_nsec} - (stopped_ms_ % 1000) * 1000000;
  utc.tv_sec -= static_cast<time_t>(stopped_ms_ / 1000 + (ns < 0 ? 1 : 0));
  utc.tv_nsec = static_cast<long>(ns < 0 ? ns + 1000000000 : ns);
  return clock_.At(utc);
}

void LinuxPc::Render(int64_t now_ms) {
  next_frame_ms_ = now_ms + kFrameIntervalMs;
  if (terminal_ == nullptr || terminal_->Closed()) return;
  if (TakeResizeSignal()) {
    size_ = terminal_->Size();
    renderer_.Invalidate();
  } else if (!renderer_.Stale(Screen())) {
    return;
  }
  frame_.clear();
  renderer_.AppendFrame(Screen(), size_, frame_);
  if (!terminal_->Write(frame_)) NoteTerminalClosed();
}

void LinuxPc::ScreenChanged() {
  // A termination signal lets the request in progress end and its result be reported. The
  // program then ends at the next key check or wait, or when the cursor comes to column 1: a
  // report ends its row there, and every request writes its header line from there, so no
  // request starts after the signal.
  if (HostSignalPending() && Screen().CursorColumn() == 1) ActOnTermination();
  const int64_t now = CoarseMonotonicMs();
  last_output_ms_ = now;
  if (now >= next_frame_ms_ || slow_disk_) Render(now);
}

void LinuxPc::PinCpu() {
  if (!pin_cpu_ || pinned_) return;
  const int cpu = sched_getcpu();
  if (cpu >= 0 && cpu < CPU_SETSIZE &&
      sched_getaffinity(0, sizeof allowed_cpus_, &allowed_cpus_) == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  // Where the system refuses, the run goes on unpinned, without asking again at every request.
  if (!pinned_) pin_cpu_ = false;
}

void LinuxPc::ReleaseCpu() {
  if (!pinned_) return;
  sched_setaffinity(0, sizeof allowed_cpus_, &allowed_cpus_);
  pinned_ = false;
}

void LinuxPc::BeforeDiskRequest(uint16_t drive) {
  PinCpu();
  request_drive_ = drive < kMaxDrives ? drive : -1;
  // The last request to this drive was slow, so this one may be too: its header line goes to the
  // terminal now, so that a hanging drive shows the request it hangs on (in a Copy the slow
  // source's read, not the target's write before it).
  if (request_drive_ >= 0 && slow_drives_[request_drive_]) Render(CoarseMonotonicMs());
}

void LinuxPc::AfterDiskCall() {
  const int64_t now = CoarseMonotonicMs();
  slow_disk_ = now - last_output_ms_ >= kSlowRequestMs;
  if (request_drive_ >= 0) slow_drives_[request_drive_] = slow_disk_;
  request_drive_ = -1;
}

Terminal::ReadResult LinuxPc::ReadInput(int timeout_ms) {
  if (terminal_ == nullptr) return Terminal::ReadResult::kClosed;
  std::string bytes;
  const Terminal::ReadResult result = terminal_->Read(bytes, timeout_ms);
  if (result == Terminal::ReadResult::kClosed) NoteTerminalClosed();
  if (bytes.empty()) return result;
  last_input_ms_ = MonotonicMs();
  decoder_.Feed(bytes, keys_);
  // Ctrl-Break empties the keyboard buffer; what was typed after it stays.
  const auto last_break = std::find(keys_.rbegin(), keys_.rend(), kKeyBreak);
  if (last_break != keys_.rend()) {
    keys_.erase(keys_.begin(), last_break.base());
    break_pending_ = true;
  }
  return result;
}

int64_t LinuxPc::ScriptNanos() const {
  return (MonotonicMs() - start_ms_) * 1'000'000;
}

void LinuxPc::TypeScriptKey(const ScriptKey& key) {
  switch (key.kind) {
    case ScriptKey::Kind::kBreak:
      // Ctrl-Break empties the keyboard buffer, as from the terminal.
      keys_.clear();
      break_pending_ = true;
      break;
    case ScriptKey::Kind::kExtended:
      keys_.push_back(kExtendedKey);
      keys_.push_back(key.code);
      break;
    case ScriptKey::Kind::kCode:
      keys_.push_back(key.code);
      break;
  }
}

void LinuxPc::TypeDueScriptKeys() {
  // Only a key with a time of its own comes due; the clock is read only then.
  if (script_.Done() || !script_.NextDue()) return;
  const int64_t now = ScriptNanos();
  while (script_.TimedDue(now)) TypeScriptKey(script_.Take(*script_.NextDue()));
}

void LinuxPc::WaitForScriptKey() {
  const std::optional<int64_t> due = script_.NextDue();
  if (!due) {
    TypeScriptKey(script_.Take(ScriptNanos()));
    return;
  }
  // In slices, so that Ctrl-C is seen within moments, as at any other key wait.
  constexpr int64_t kSliceMs = 50;
  const int64_t due_ms = start_ms_ + *due / 1'000'000 + (*due % 1'000'000 != 0 ? 1 : 0);
  while (MonotonicMs() < due_ms) {
    SleepUntilMs(std::min(due_ms, MonotonicMs() + kSliceMs), HostSignalPending);
    if (TerminationArrived()) return;
    // No request is in progress: a stop from outside stops zeb now, not when the key is due.
    if (HostSignalPending()) ActOnTermination();
    Render(CoarseMonotonicMs());  // a resized terminal is drawn again meanwhile
    if (TakeInterruptSignal()) {
      break_pending_ = true;
      return;
    }
  }
  TypeDueScriptKeys();
}

bool LinuxPc::TypeBookAnswer() {
  const std::string prompt = RowUtf8(Screen().Row(Screen().CursorRow()));
  const BookAnswer answer = book_->Answer(prompt);
  if (answer.keys) {
    for (const char key : *answer.keys) keys_.push_back(static_cast<uint8_t>(key));
    return true;
  }
  if (!script_.Done()) return false;
  exit_.End(RunEnd::NoAnswer("\"" + prompt + "\" (" + answer.why + ")"));
}

bool LinuxPc::HostKeyWaiting() {
  ActOnTermination();
  TypeDueScriptKeys();
  if (!keys_.empty()) return true;
  if (!TerminalKeys()) return false;
  const int64_t now = CoarseMonotonicMs();
  if (!poll_now_ && now < next_poll_ms_) return false;
  poll_now_ = false;
  next_poll_ms_ = now + kKeyPollIntervalMs;
  while (ReadInput(0) == Terminal::ReadResult::kData) {
  }
  // A terminal sends the rest of a key's sequence right behind its Esc. Wait for it here, so that
  // a lone Esc counts at this check: the run must not go on, or reach its end, meanwhile.
  const int64_t deadline = last_input_ms_ + kEscTimeoutMs;
  while (keys_.empty() && decoder_.Incomplete()) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0 || ReadInput(static_cast<int>(left)) == Terminal::ReadResult::kClosed) {
      decoder_.Flush(keys_);
    }
  }
  ActOnTermination();
  return !keys_.empty();
}

int LinuxPc::HostReadKey() {
  ReleaseCpu();
  Render(CoarseMonotonicMs());
  while (true) {
    ActOnTermination();
    TypeDueScriptKeys();
    if (TakeInterruptSignal() || break_pending_) {
      break_pending_ = false;
      return kBreakKey;
    }
    if (!keys_.empty()) {
      const int key = keys_.front();
      keys_.pop_front();
      poll_now_ = true;
      return key;
    }
    if (book_ != nullptr && TypeBookAnswer()) continue;
    if (!script_.Done()) {
      WaitForScriptKey();
      continue;
    }
    if (terminal_ == nullptr) {
      exit_.End(RunEnd::NoMoreKeys());
    }
    if (!decoder_.Incomplete()) {
      if (ReadInput(-1) == Terminal::ReadResult::kSignal) Render(CoarseMonotonicMs());
      continue;
    }
    const int64_t waited = MonotonicMs() - last_input_ms_;
    const int timeout = static_cast<int>(waited >= kEscTimeoutMs ? 0 : kEscTimeoutMs - waited);
    if (ReadInput(timeout) == Terminal::ReadResult::kTimeout) decoder_.Flush(keys_);
  }
}

bool LinuxPc::HostTakeBreak() {
  TypeDueScriptKeys();
  const bool signal = TakeInterruptSignal();
  const bool pending = break_pending_;
  break_pending_ = false;
  return signal || pending;
}

void LinuxPc::HostDiscardKeys() {
  TypeDueScriptKeys();
  // Keys the terminal has not given yet while the script is typed come after it, not now.
  while (TerminalKeys() && ReadInput(0) == Terminal::ReadResult::kData) {
  }
  keys_.clear();
  decoder_.Reset();
  poll_now_ = true;
}

void LinuxPc::HostTone(uint16_t hz, uint16_t ms) {
  Render(CoarseMonotonicMs());
  ActOnTermination();
  const int64_t start = MonotonicMs();
  if (speaker_ != nullptr && speaker_->Start(hz, start) && terminal_ != nullptr &&
      !terminal_->Write("\a")) {
    NoteTerminalClosed();
  }
  // Ctrl-C does not cut a tone short (it is acted on at the next output); an ending or a stop
  // signal does.
  SleepUntilMs(start + ms, HostSignalPending);
  if (speaker_ != nullptr) speaker_->Stop(MonotonicMs());
  poll_now_ = true;
  ActOnTermination();
}

void LinuxPc::ActOnTermination() {
  const int stop = TakeStopSignal();
  const bool continued = TakeContinueSignal();
  // An ending signal wins: no stop and no redraw on the way out (a service manager sends
  // SIGCONT right behind SIGTERM).
  if (TerminationSignal() == 0) {
    if (stop != 0) {
      Suspend(stop);
    } else if (continued) {
      Resume();  // after SIGSTOP, which no handler sees
    }
  }
  const int signal = TerminationSignal();
  if (signal == 0) return;
  if (terminal_ != nullptr && !terminal_->InForeground()) {
    // The terminal is the shell's: the way out must neither stop at the terminal nor wait there.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTTOU);
    sigaddset(&stops, SIGTTIN);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
  }
  exit_.End(RunEnd::Signal(signal));
}

void LinuxPc::Suspend(int signal) {
  if (speaker_ != nullptr) speaker_->Stop(MonotonicMs());
  if (terminal_ != nullptr && !terminal_->Closed()) {
    if (!WriteClosingFrame()) NoteTerminalClosed();
    terminal_->Suspend();
  }
  const int64_t start = MonotonicMs();
  StopLikeSignal(signal);
  stopped_ms_ += MonotonicMs() - start;
  Resume();
}

void LinuxPc::Resume() {
  TakeContinueSignal();  // the continue of this stop
  if (terminal_ == nullptr) return;
  // Continued in the background (bg): the terminal is the shell's until zeb is the foreground
  // again, so zeb stops once more, as a program that meets the terminal in the background does.
  while (!terminal_->Closed() && !terminal_->InForeground() && TerminationSignal() == 0) {
    const int64_t start = MonotonicMs();
    if (!StopLikeSignal(SIGTTOU)) break;
    if (!terminal_->InForeground()) {
      SleepUntilMs(MonotonicMs() + kForegroundPollMs, HostSignalPending);
    }
    stopped_ms_ += MonotonicMs() - start;
    TakeContinueSignal();
  }
  if (terminal_->Closed() || !terminal_->InForeground()) return;
  if (!terminal_->Resume()) NoteTerminalClosed();
  // The shell wrote below the screen meanwhile, and may have changed the size: the whole
  // screen again, from where the cursor stands.
  TakeResizeSignal();
  size_ = terminal_->Size();
  renderer_.Restart();
  poll_now_ = true;
  Render(CoarseMonotonicMs());
}

int64_t LinuxPc::HostMonotonicNanos() {
  return MonotonicNs();
}

void LinuxPc::DrawFinalScreen() {
  ReleaseCpu();
  if (terminal_ == nullptr || terminal_->Closed()) return;
  WriteClosingFrame();
}

bool LinuxPc::WriteClosingFrame() {
  frame_.clear();
  renderer_.AppendClosing(Screen(), size_, frame_);
  return terminal_->Write(frame_);
}

void LinuxPc::RestoreTerminal() {
  if (speaker_ != nullptr) speaker_->Stop(MonotonicMs());
  if (terminal_ != nullptr) terminal_->Restore();
}

void LinuxPc::Exit(uint8_t code) {
  if (pass_ends_) {
    ReleaseCpu();
    throw PassEnded{code};
  }
  exit_.End(RunEnd::Program(code));
}

}  // namespace zeb
