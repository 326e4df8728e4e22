// The simulated PC and zeb-sim's runner, driven by small stand-in programs.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace {

// Runs small programs in ZEB's place on the simulated PC and checks the printed record, the error
// text, the status and the disk requests. RunScenarioWith takes the program and zeb-sim's options;
// the program works through st.pc and has to finish with Exit. The record lists scrolled-off rows,
// the 25 screen rows, the tones if asked for, the cursor and the exit code. Besides the program's
// own code, the status is 2 for refused options, 3 for missing keys, 4 for a program that fails or
// never ends, and 255 after Ctrl-Break. Say converts UTF-8 to the code page 437 bytes the screen
// takes.
void Say(RunState& st, const std::string& utf8) {
  st.pc.Write(EncodeCp437(utf8));
}

// Trailing blanks of a row are not printed, so an empty row is a bare newline.
std::string Blank(int rows) {
  return std::string(static_cast<size_t>(rows), '\n');
}

TEST(SimRunnerTest, RecordOfScrolledRowsScreenTonesCursorAndExit) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        // With the line after the loop, 28 rows go to a 25-row screen: Zeile 1 to 3 scroll off,
        // and row 1 of the screen is Zeile 4. The three blanks at the end must vanish from the
        // record.
        for (int k = 1; k <= 27; ++k) Say(st, "Zeile " + std::to_string(k) + "   \r\n");
        Say(st, "Größe ½");
        st.pc.Tone(1000, 100);
        st.pc.Tone(37, 300);
        st.pc.Exit(7);
      },
      {"--tones"});
  std::string expected;
  for (int k = 1; k <= 27; ++k) expected += "Zeile " + std::to_string(k) + "\n";
  expected += "Größe ½\n";
  // Tones print as frequency/milliseconds. The cursor stands in column 8 because the last line has
  // 7 characters, though it takes more bytes in UTF-8.
  expected += "tones: 1000/100 37/300\ncursor: 25 8\nexit: 7\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.Row(1), "Zeile 4");
  EXPECT_EQ(r.Tones(), (std::vector<SimTone>{{1000, 100}, {37, 300}}));
}

TEST(SimRunnerTest, ScreenStartsBlankAndTonesAreListedOnlyWhenAsked) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        st.pc.Tone(440, 10);
        st.pc.Exit(0);
      },
      {});
  EXPECT_EQ(r.out, Blank(25) + "cursor: 1 1\nexit: 0\n");
  EXPECT_EQ(r.status, 0);
  // Without a single tone the heading is still printed when --tones is given.
  SimOutcome silent = RunScenarioWith([](RunState& st) { st.pc.Exit(0); }, {"--tones"});
  EXPECT_EQ(silent.out, Blank(25) + "tones:\ncursor: 1 1\nexit: 0\n");
}

TEST(SimRunnerTest, WaitingWithNoKeysLeftStopsTheRun) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        Say(st, "? ");
        const uint8_t key = st.pc.ReadKey();
        st.pc.WriteChar(key);
        // The only key, j, went to the first read, so this one can never be served and the run
        // stops here, before Exit.
        st.pc.ReadKey();
        st.pc.Exit(0);
      },
      {"--keys", "j"});
  EXPECT_EQ(r.out, "? j\n" + Blank(24) + "cursor: 1 4\nexit: none\n");
  EXPECT_EQ(r.err, "zeb-sim: no more keys\n");
  EXPECT_EQ(r.status, 3);
}

TEST(SimRunnerTest, MalformedOptionOrDriveIsRefusedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In the last case the first drive is good and the second is not; one bad drive is enough to
  // keep the program from starting.
  const std::vector<Case> cases = {
      {{"--frobnicate"}, "zeb-sim: unknown option '--frobnicate'\n"},
      {{"--keys", "<Nope>"}, "zeb-sim: --keys: bad key '<Nope>'\n"},
      {{"--drive", "sectors=10", "--drive", "sectors=10,ss=513"},
       "zeb-sim: --drive: bad item 'ss=513'\n"},
  };
  for (const Case& c : cases) {
    bool ran = false;
    SimOutcome r = RunScenarioWith(
        [&ran](RunState& st) {
          ran = true;
          st.pc.Exit(0);
        },
        c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(r.run);
  }
}

TEST(SimRunnerTest, DosServicesOfTheScenario) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        Pc& pc = st.pc;
        const std::vector<std::string> args = pc.Arguments();
        // Arguments and environment values reach the program in code page 437, where ü is 0x81 and
        // ä is 0x84.
        EXPECT_EQ(args, (std::vector<std::string>{"/H\x81lle", "/2k"}));
        EXPECT_EQ(pc.Environment("COMSPEC"), "C:\\\x84");
        EXPECT_EQ(pc.Environment("comspec"), "C:\\\x84");
        EXPECT_EQ(pc.Environment("OS"), "");
        EXPECT_FALSE(pc.HasCoprocessor());
        EXPECT_EQ(pc.Memory().LargestFreeBlock(), 70000u);
        const TimeOfDay t = pc.Now();
        EXPECT_EQ(t.hours, 23);
        EXPECT_EQ(t.minutes, 59);
        EXPECT_EQ(t.seconds, 59);
        EXPECT_EQ(t.hundredths, 95);
        pc.Tone(1000, 100);  // time passes by the tone's length, across midnight
        const TimeOfDay later = pc.Now();
        EXPECT_EQ(later.hours, 0);
        EXPECT_EQ(later.seconds, 0);
        EXPECT_EQ(later.hundredths, 5);
        pc.Exit(0);
      },
      {"--env", "comspec=C:\\ä", "--no-fpu", "--memory", "70000", "--clock", "23:59:59.95", "--",
       "/Hülle", "/2k"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(SimRunnerTest, DiskRequestsCostVirtualTime) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        Pc& pc = st.pc;
        // The disk address packet of the INT 13h extensions: its size in byte 0, the sector count
        // from byte 2, the buffer's offset and segment from bytes 4 and 6, the first sector from
        // byte 8.
        uint8_t* packet = pc.Memory().At(pc.Memory().ProgramData(), 16);
        packet[0] = 0x10;
        packet[2] = 64;  // 64 sectors from sector 0, buffer 0:0 (verify moves no data)
        for (int k = 0; k < 3; ++k) {
          BiosRegisters regs;
          // Function 44h is the extended verify, and 80h in DL is the first hard disk.
          regs.set_ah(0x44);
          regs.set_dl(0x80);
          regs.ds = pc.Memory().ProgramData().segment;
          pc.Int13(regs);
          EXPECT_EQ(regs.ah(), 0);
        }
        const TimeOfDay t = pc.Now();  // 3 * (150 ms + 32768 bytes at 100 MB/s) = 0.451 s
        // 0.451 s is cut to 45 hundredths, not rounded up.
        EXPECT_EQ(t.seconds * 100 + t.hundredths, 45);
        pc.Exit(0);
      },
      {"--drive", "sectors=1000,latency=150"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.CountRequests(0x44), 3u);
}

TEST(SimRunnerTest, AbsurdDriveTimesSaturateTheClock) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        Pc& pc = st.pc;
        uint8_t* packet = pc.Memory().At(pc.Memory().ProgramData(), 16);
        packet[0] = 0x10;
        packet[2] = 1;
        // The first request already takes the clock to its end; the second has to add to a full
        // clock without overflowing.
        for (int k = 0; k < 2; ++k) {
          BiosRegisters regs;
          regs.set_ah(0x44);
          regs.set_dl(0x80);
          regs.ds = pc.Memory().ProgramData().segment;
          pc.Int13(regs);
        }
        pc.Now();
        EXPECT_EQ(pc.ReadKey(), 'k');  // a timed key after the end of time still arrives
        pc.Exit(0);
      },
      {"--drive", "sectors=10,latency=100000000000000000000000000,rate=0.0000000001", "--keys",
       "<wait 999999999>k"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.run->pc->Clock().ElapsedNanos(), INT64_MAX);
}

TEST(SimRunnerTest, PlainBreakEndsTheProgramAtAKeyRead) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        Say(st, "Taste: ");
        // Does not return: the break prints ^C, starts a new row and ends the program, so the text
        // below never appears.
        st.pc.ReadKey();
        Say(st, "nicht erreicht");
        st.pc.Exit(0);
      },
      {"--keys", "<Break>x"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.Row(1), "Taste: ^C");
  // Index 25 is the first line behind the 25 screen rows, as nothing has scrolled off.
  EXPECT_EQ(r.Lines().at(25), "cursor: 2 1");
}

TEST(SimRunnerTest, TimedBreakIsActedOnAtTheNextScreenOutput) {
  // A tone of 300 ms between outputs: the break comes due at 1 s, during the fourth tone.
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        // The first three tones end at 0.3, 0.6 and 0.9 s, each followed by an x. The fourth ends
        // at 1.2 s, past the break, so the next output gives ^C in place of its x, with four tones
        // on record.
        for (int k = 0; k < 10; ++k) {
          st.pc.Tone(1000, 300);
          Say(st, "x");
        }
        st.pc.Exit(0);
      },
      {"--keys", "<wait 1><Break>"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.Row(1), "xxx^C");
  EXPECT_EQ(r.Tones().size(), 4u);
}

TEST(SimRunnerTest, TimedBreakClearsWaitingKeys) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        // a arrives at 0 s and the break at 1 s, so both are there when the tone ends at 2 s.
        st.pc.Tone(1000, 2000);
        EXPECT_TRUE(st.pc.KeyWaiting()) << "not reached: the break is acted on first";
        st.pc.Exit(0);
      },
      {"--keys", "<wait 0>a<wait 1><Break>"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.Row(1), "^C");
}

TEST(SimRunnerTest, EscDuringARunIsATimedKeyThatAPollSees) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        int blocks = 0;
        // Ten tones of 100 ms bring the clock to exactly 1 s, where the key is already due; an
        // eleventh would mean that it came late.
        while (!st.pc.KeyWaiting()) {
          st.pc.Tone(1000, 100);
          ++blocks;
        }
        EXPECT_EQ(st.pc.ReadKey(), 0x1B);
        Say(st, std::to_string(blocks));
        st.pc.Exit(0);
      },
      {"--keys", "<wait 1><Esc>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.Row(1), "10");
}

TEST(SimRunnerTest, EndlessPollingIsStoppedOrWaitsForATimedKey) {
  // Polling alone takes no virtual time, so nothing in this loop would ever make a key due.
  const SimProgram poll_forever = [](RunState& st) {
    while (!st.pc.KeyWaiting()) {
    }
    st.pc.WriteChar(st.pc.ReadKey());
    st.pc.Exit(0);
  };
  // The plain x cannot help, since only a read types it.
  SimOutcome stuck = RunScenarioWith(poll_forever, {"--keys", "x"});
  EXPECT_EQ(stuck.status, 4);
  EXPECT_EQ(stuck.err,
            "zeb-sim: ZEB polls the keyboard without end, and no timed key is left to arrive\n");
  EXPECT_TRUE(stuck.out.ends_with("exit: none\n"));

  // With a timed key still to come, the clock is moved on to its time and the loop ends at 3 s.
  SimOutcome waits = RunScenarioWith(poll_forever, {"--keys", "<wait 3>y"});
  EXPECT_EQ(waits.status, 0) << waits.err;
  EXPECT_EQ(waits.Row(1), "y");
  EXPECT_EQ(waits.run->pc->Now().seconds, 3);
}

TEST(SimRunnerTest, ProgramThatDoesNotExitIsReported) {
  SimOutcome returned = RunScenarioWith([](RunState&) {}, {});
  EXPECT_EQ(returned.status, 4);
  EXPECT_EQ(returned.err, "zeb-sim: ZEB returned without calling Exit\n");
  EXPECT_TRUE(returned.out.ends_with("cursor: 1 1\nexit: none\n"));

  // The exception is caught by the runner, and its text becomes part of the message.
  SimOutcome threw = RunScenarioWith([](RunState&) { throw std::runtime_error("kaputt"); }, {});
  EXPECT_EQ(threw.status, 4);
  EXPECT_EQ(threw.err, "zeb-sim: ZEB failed: kaputt\n");
}

TEST(SimRunnerTest, RequestObserverSeesEveryTransferAndDriveBytesShowTheStore) {
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        Pc& pc = st.pc;
        const FarPtr buffer = *pc.Memory().Allocate(32768);
        std::memset(pc.Memory().At(buffer, 512), 0x6C, 512);
        uint8_t* packet = pc.Memory().At(pc.Memory().ProgramData(), 16);
        packet[0] = 0x10;
        packet[2] = 1;
        // Only the segment is stored; the offset in bytes 4 and 5 is left as it was.
        std::memcpy(packet + 6, &buffer.segment, 2);
        packet[8] = 5;  // sector 5: a write fault, then sector 6
        BiosRegisters regs;
        // Function 43h is the extended write. 81h in DL is the second hard disk, which the
        // recorded requests count as drive 1.
        regs.set_ah(0x43);
        regs.set_dl(0x81);
        regs.ds = pc.Memory().ProgramData().segment;
        pc.Int13(regs);
        EXPECT_EQ(regs.ah(), 0xCC);
        packet[8] = 6;
        // Int13 returned its status in AH, so the function number has to be set again.
        regs.set_ah(0x43);
        pc.Int13(regs);
        EXPECT_EQ(regs.ah(), 0);
        pc.Exit(0);
      },
      {"--drive", "sectors=10", "--drive", "sectors=10,wbad=5:CC"});
  // The failed write is recorded too, not only the one that worked.
  ASSERT_EQ(r.requests.size(), 2u);
  EXPECT_EQ(r.requests[0].drive, 1);
  EXPECT_EQ(r.requests[0].lba, 5u);
  EXPECT_EQ(r.requests[1].lba, 6u);
  // The faulty sector keeps its zeros, and drive 0 shows that each drive has its own contents.
  EXPECT_EQ(r.DriveBytes(1, 5, 1), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(r.DriveBytes(1, 6, 1), std::vector<uint8_t>(512, 0x6C));
  EXPECT_EQ(r.DriveBytes(0, 6, 1), std::vector<uint8_t>(512, 0));
}

}  // namespace
}  // namespace zeb
