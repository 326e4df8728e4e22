// Signals, messages, the key pause and the ends of the program on the simulated PC, Ctrl-Break
// included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/output.h"
#include "console/prompts.h"
#include "console/signals.h"
#include "tests/scenario/dialog_support.h"

namespace zeb {
namespace {

using dialog::Cursor;
using dialog::CursorOf;
using dialog::kBootedFromA;
using dialog::kErrorSweep;
using dialog::kPausePrompt;
using dialog::kShortTone;
using dialog::Record;
using dialog::RunKeys;
using dialog::Tones;
using dialog::ToneText;

int64_t ElapsedMs(const SimOutcome& run) {
  return run.run->pc->Clock().ElapsedNanos() / 1'000'000;
}

TEST(SignalScenarioTest, EachKindPlaysItsTonesOneAfterAnother) {
  struct Case {
    uint8_t kind;
    std::vector<SimTone> tones;
    int64_t ms;
  };
  const std::vector<Case> cases = {
      {kSignalSilent, {}, 0},
      {kSignalShort, kShortTone, 100},
      // A falling sweep of 630 ms that ends on 37 Hz, not on 40 Hz.
      {kSignalError, kErrorSweep, 630},
  };
  for (const Case& c : cases) {
    const SimOutcome run = RunKeys(
        [&c](RunState& st) {
          Beep(st, c.kind);
          st.pc.Exit(0);
        },
        "");
    ASSERT_EQ(run.status, 0) << int{c.kind} << ": " << run.err;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones)) << int{c.kind};
    EXPECT_EQ(ElapsedMs(run), c.ms) << int{c.kind};
    EXPECT_EQ(Record(run), std::vector<std::string>{}) << "a signal writes nothing";
  }
  // A single tone lasts as long as asked.
  const SimOutcome run = RunKeys(
      [](RunState& st) {
        Tone(st, 440, 250);
        st.pc.Exit(0);
      },
      "");
  EXPECT_EQ(ToneText(run.Tones()), "440/250");
  EXPECT_EQ(ElapsedMs(run), 250);
}

TEST(MessageScenarioTest, AnEndingMessageWritesBlankLinesAndTextThenSignalsAndEnds) {
  struct Case {
    std::string name;
    std::string before;  // written first, without a line end
    uint8_t signal;
    uint8_t exit_code;
    uint8_t blank_lines;
    std::string text;
    std::vector<std::string> rows;
    std::vector<SimTone> tones;
    Cursor cursor;  // column 1 of the row below the last line written
  };
  const std::vector<Case> cases = {
      {"hard refusal",
       "",
       kSignalError,
       0,
       0,
       "Abbruch! Interner Fehler 1.",
       {"Abbruch! Interner Fehler 1."},
       kErrorSweep,
       {2, 1}},
      {"one blank line",
       "",
       kSignalError,
       0,
       1,
       "Abbruch! Test.",
       {"", "Abbruch! Test."},
       kErrorSweep,
       {3, 1}},
      // After an interrupted input line the first line end closes it, the second leaves one
      // empty row.
      {"after an input line",
       "Eingabe ? 12",
       kSignalShort,
       0,
       2,
       "Abbruch!",
       {"Eingabe ? 12", "", "Abbruch!"},
       kShortTone,
       {4, 1}},
      {"silent", "", kSignalSilent, 0, 0, "Ende.", {"Ende."}, {}, {2, 1}},
      {"the caller's exit code", "", kSignalShort, 42, 0, "Ende.", {"Ende."}, kShortTone, {2, 1}},
      // An empty text writes nothing, not even an empty line.
      {"no text", "", kSignalShort, 0, 0, "", {}, kShortTone, {1, 1}},
      {"no text after blank lines", "", kSignalSilent, 0, 2, "", {}, {}, {3, 1}},
      {"umlauts",
       "",
       kSignalSilent,
       0,
       0,
       "Überprüfung läuft: ß",
       {"Überprüfung läuft: ß"},
       {},
       {2, 1}},
  };
  for (const Case& c : cases) {
    const SimOutcome run = RunKeys(
        [&c](RunState& st) {
          Print(st, c.before);
          ShowMessage(st, kMessageExit, c.signal, c.exit_code, c.blank_lines, c.text);
          Print(st, "nicht erreicht");
          st.pc.Exit(99);
        },
        "");
    EXPECT_EQ(run.status, c.exit_code) << c.name << ": " << run.err;
    EXPECT_EQ(Record(run), c.rows) << c.name;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones)) << c.name;
    EXPECT_EQ(CursorOf(run), c.cursor) << c.name;
  }
}

// Writes "Seite" (or nothing), pauses with `signal`, then writes "weiter" and ends with code 5.
SimProgram PauseThenContinue(uint8_t signal, std::string text = "Seite", uint8_t blank_lines = 0) {
  return [=](RunState& st) {
    ShowMessage(st, kMessagePause, signal, 9, blank_lines, text);
    Print(st, "weiter");
    st.pc.Exit(5);
  };
}

TEST(PauseScenarioTest, ThePromptWaitsBehindTheTextWithTheSignalSounded) {
  struct Case {
    std::string text;
    uint8_t blank_lines;
    uint8_t signal;
    std::vector<std::string> rows;
    std::vector<SimTone> tones;
  };
  const std::string prompt(kPausePrompt);
  const std::vector<Case> cases = {
      // The help's pause: the prompt row alone.
      {"", 0, kSignalShort, {prompt}, kShortTone},
      {"Seite", 0, kSignalShort, {"Seite", prompt}, kShortTone},
      {"Seite", 1, kSignalError, {"", "Seite", prompt}, kErrorSweep},
      {"", 2, kSignalSilent, {"", "", prompt}, {}},
  };
  for (const Case& c : cases) {
    // No key: the run stops at the pause.
    const SimOutcome run = RunKeys(PauseThenContinue(c.signal, c.text, c.blank_lines), "");
    EXPECT_EQ(run.status, kSimStatusNoMoreKeys) << c.rows.size();
    EXPECT_EQ(Record(run), c.rows);
    EXPECT_EQ(CursorOf(run), (Cursor{static_cast<int>(c.rows.size()), 42}));
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones));
  }
}

TEST(PauseScenarioTest, AnyKeyButEscRemovesThePromptAndOutputGoesOnInItsRow) {
  for (const std::string keys : {"x", "a", "A", "1", "ä", "<F1>", "<F12>", "<Up>", "<PgDn>",
                                 "<Del>", "<Enter>", "<Space>", "<BS>", "<Tab>", "<0x01>"}) {
    const SimOutcome run = RunKeys(PauseThenContinue(kSignalShort), keys);
    ASSERT_EQ(run.status, 5) << keys << ": " << run.err;
    EXPECT_EQ(Record(run), (std::vector<std::string>{"Seite", "weiter"})) << keys;
    EXPECT_EQ(CursorOf(run), (Cursor{2, 7})) << keys;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(kShortTone)) << keys;
  }
}

TEST(PauseScenarioTest, EscEndsWithAbbruchTheCallersCodeAndAlwaysTheShortTone) {
  for (const uint8_t signal : {kSignalSilent, kSignalShort, kSignalError}) {
    const SimOutcome run = RunKeys(PauseThenContinue(signal), "<Esc>");
    EXPECT_EQ(run.status, 9) << int{signal} << ": " << run.err;
    // "Abbruch!" takes the prompt's row; the cursor is on the row below.
    EXPECT_EQ(Record(run), (std::vector<std::string>{"Seite", "Abbruch!"})) << int{signal};
    EXPECT_EQ(CursorOf(run), (Cursor{3, 1})) << int{signal};
    const std::vector<SimTone> opening = signal == kSignalError   ? kErrorSweep
                                         : signal == kSignalShort ? kShortTone
                                                                  : std::vector<SimTone>{};
    EXPECT_EQ(ToneText(run.Tones()), ToneText(Tones({opening, kShortTone}))) << int{signal};
  }
}

TEST(PauseScenarioTest, KeysTypedBeforeThePromptOrDuringItsSignalAreDiscarded) {
  struct Case {
    std::string keys;
    uint8_t signal;
    int status;  // kSimStatusNoMoreKeys: still waiting; 5 continued; 9 ended by Esc
  };
  const std::vector<Case> cases = {
      // Typed at the start, before the prompt: thrown away, a new key is awaited.
      {"<wait 0>x", kSignalShort, kSimStatusNoMoreKeys},
      {"<wait 0><Esc>", kSignalShort, kSimStatusNoMoreKeys},
      {"<wait 0><F1>", kSignalShort, kSimStatusNoMoreKeys},
      {"<wait 0>a<wait 0>b<wait 0><Esc>", kSignalShort, kSimStatusNoMoreKeys},
      // Typed while the signal sounds.
      {"<wait 0.05><Esc>", kSignalShort, kSimStatusNoMoreKeys},
      {"<wait 0.6><Esc>", kSignalError, kSimStatusNoMoreKeys},
      // Typed after the signal, while the prompt waits: it counts.
      {"<wait 0.2><Esc>", kSignalShort, 9},
      {"<wait 0.7>x", kSignalError, 5},
      // The discarded keys do not hide the next one; an extended key is thrown away whole.
      {"<wait 0><Esc><Esc>", kSignalShort, 9},
      {"<wait 0><F1>x", kSignalShort, 5},
      {"<wait 0.05><Esc>x", kSignalShort, 5},
  };
  for (const Case& c : cases) {
    const SimOutcome run = RunKeys(PauseThenContinue(c.signal), c.keys);
    EXPECT_EQ(run.status, c.status) << c.keys << ": " << run.err;
    if (c.status == kSimStatusNoMoreKeys) {
      EXPECT_EQ(Record(run), (std::vector<std::string>{"Seite", std::string(kPausePrompt)}))
          << c.keys;
    }
  }
}

TEST(WaitKeyScenarioTest, ReturnsTheNextKeyUpperCasedByTheAsciiRule) {
  struct Case {
    std::string keys;
    int code;
  };
  const std::vector<Case> cases = {
      {"a", 'A'},
      {"z", 'Z'},
      {"Q", 'Q'},
      {"7", '7'},
      {"<Esc>", 0x1B},
      {"<Enter>", 0x0D},
      {"<BS>", 0x08},
      {"<Space>", ' '},
      // Umlauts and sharp s stay as they are.
      {"ä", 0x84},
      {"ö", 0x94},
      {"ü", 0x81},
      {"ß", 0xE1},
      {"Ä", 0x8E},
      {"<0xE4>", 0xE4},
      {"{", '{'},
      {"`", '`'},
      // Function and cursor keys give 0, their scan code is consumed.
      {"<F1>", 0},
      {"<Left>", 0},
      {"<F10>", 0},
      {"<Del>", 0},
      // Keys already waiting are thrown away first.
      {"<wait 0>q<wait 0>we", 'E'},
      {"<wait 0><F1>e", 'E'},
  };
  for (const Case& c : cases) {
    const std::string& keys = c.keys;
    const SimOutcome run = RunKeys(
        [](RunState& st) {
          st.pc.Write("?");  // lets keys typed at the start arrive
          const uint8_t key = WaitKey(st);
          // Nothing of the key may be left behind for the next reader.
          st.pc.Exit(st.pc.KeyWaiting() ? 254 : key);
        },
        keys);
    EXPECT_EQ(run.status, c.code) << keys << ": " << run.err;
  }
}

TEST(BreakScenarioTest, CtrlBreakWritesCaretCAndEndsWith255) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::string> arguments;
    std::string last_row;  // the last row of the record
    std::vector<SimTone> tones;
  };
  const std::string boot_question = "Soll ZEB dennoch ausgeführt werden [N] ? ";
  const std::vector<Case> cases = {
      {"at the boot question", {"--keys", "<Break>"}, {}, boot_question + "^C", kShortTone},
      {"after typing an answer", {"--keys", "j<Break>"}, {}, boot_question + "J^C", kShortTone},
      {"typed while the question's tone sounds",
       {"--keys", "<wait 0.05><Break>"},
       {},
       boot_question + "^C",
       kShortTone},
      {"at the help's pause",
       {"--env", std::string(kBootedFromA), "--keys", "<Break>"},
       {"/?"},
       std::string(kPausePrompt) + "^C",
       kShortTone},
      {"at a sector prompt",
       {"--env", std::string(kBootedFromA), "--drive", "sectors=1000", "--keys", "12<Break>"},
       {},
       "erster Sektor (0-999) [0] ? 12^C",
       {}},
      // Arrives at once: acted on at the first output, before the banner.
      {"before anything is written", {"--keys", "<wait 0><Break>"}, {}, "^C", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("--");
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    const SimOutcome run = RunScenario(args);
    ASSERT_NE(run.run, nullptr) << c.name << ": " << run.err;
    EXPECT_EQ(run.status, 255) << c.name << ": " << run.err;
    ASSERT_FALSE(Record(run).empty()) << c.name;
    EXPECT_EQ(Record(run).back(), c.last_row) << c.name;
    EXPECT_EQ(CursorOf(run).column, 1) << c.name << ": ^C ends its line";
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones)) << c.name;
    EXPECT_EQ(run.Lines().back(), "exit: 255") << c.name;
  }
}

TEST(BreakScenarioTest, CtrlBreakDuringARunStopsItAtTheNextPollOrOutput) {
  // A 1 GB read takes some seconds of simulated time; Ctrl-Break comes one second in.
  const SimOutcome run =
      RunScenario({"--env", std::string(kBootedFromA), "--drive", "sectors=2000000", "--keys",
                   "<Enter><Enter><Enter><Enter>L<Enter>n<Enter><wait 1><Break>"});
  ASSERT_EQ(run.status, 255) << run.err;
  const std::string last = Record(run).back();
  EXPECT_EQ(last.rfind("Lese Festplatte 0, 64 Sektoren ab ", 0), 0u) << last;
  EXPECT_EQ(last.substr(last.size() - 2), "^C") << last;
  EXPECT_GT(run.CountRequests(0x42), 0u);
  EXPECT_LT(run.CountRequests(0x42), 2000000u / 64) << "the run was stopped";
  EXPECT_FALSE(run.Shows("Abbruch!"));
}

TEST(BreakScenarioTest, CtrlBreakDuringASignalActsAtTheNextOutput) {
  // Typed while the error sweep of a wrong answer sounds: the sweep plays out, and the prompt
  // that would follow is not written.
  const SimOutcome run = RunKeys(
      [](RunState& st) {
        AskNumber(st, "Festplatte", 0, 0, 1);
        st.pc.Exit(0);
      },
      "5<Enter><wait 0.3><Break>");
  ASSERT_EQ(run.status, 255) << run.err;
  EXPECT_EQ(Record(run), std::vector<std::string>{"Falsche Eingabe!^C"});
  EXPECT_EQ(ToneText(run.Tones()), ToneText(kErrorSweep));
  EXPECT_EQ(CursorOf(run), (Cursor{2, 1}));
}

TEST(BreakScenarioTest, CtrlBreakEmptiesTheKeyboardBuffer) {
  // Keys typed ahead of the break are thrown away with it.
  for (const std::string keys : {"<wait 0>a<wait 0>b<wait 0><Break>", "<wait 0><F1><wait 0><Break>",
                                 "<wait 0><Break><wait 0>a"}) {
    const SimOutcome run = RunKeys(
        [](RunState& st) {
          Print(st, "x");
          st.pc.Exit(0);
        },
        keys);
    ASSERT_EQ(run.status, 255) << keys << ": " << run.err;
    EXPECT_EQ(Record(run), std::vector<std::string>{"^C"}) << keys;
    EXPECT_FALSE(run.run->pc->KeyWaiting()) << keys;
  }
}

}  // namespace
}  // namespace zeb
