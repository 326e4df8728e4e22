/*
 * Turns a scenario into a simulated PC, runs a program on it once and renders the outcome as text.
 * BuildSimPc hands over a PC with its drives, or null and an error; RunOnSimPc takes ownership and
 * dereferences the PC at once, so a caller has to rule out null first. The program ends by
 * throwing or by returning, and the handlers reduce each way to an end and its details. The PC and
 * the state stay in the SimRun, where Record and the row methods read the PC later.
 */
#include "platform/sim/sim_runner.h"

#include <exception>

#include "platform/cp437.h"
#include "platform/drives/drive_from_text.h"
#include "platform/sim/sim_stop.h"

namespace zeb {

SimBuild BuildSimPc(const SimScenario& scenario) {
  SimMachine machine;
  for (const std::string& arg : scenario.arguments) machine.arguments.push_back(EncodeCp437(arg));
  for (const auto& [name, value] : scenario.environment) {
    machine.environment[name] = EncodeCp437(value);
  }
  machine.free_memory_bytes = scenario.memory_bytes;
  machine.coprocessor = scenario.coprocessor;
  machine.start_time = scenario.start_time;
  machine.keys = scenario.keys;

  auto pc = std::make_unique<SimPc>(std::move(machine));
  for (const std::string& spec : scenario.drives) {
    // Each drive is given the PC's own clock, so the PC has to exist before the first drive.
    DriveSpecResult drive = MakeDriveFromSpec(spec, pc->Clock());
    // One refused drive refuses the whole scenario, and the PC built so far is dropped.
    if (!drive.drive) return {nullptr, drive.error};
    pc->Disk().AddDrive(std::move(drive.drive));
  }
  pc->Disk().SetCountFails(scenario.count_fails);
  if (scenario.on_request) pc->Disk().SetRequestObserver(scenario.on_request);
  return {std::move(pc), ""};
}

SimRun RunOnSimPc(std::unique_ptr<SimPc> pc, const SimProgram& program, bool print_tones) {
  SimRun run;
  run.pc = std::move(pc);
  // Built on the PC at its heap address, which stays the same when run is moved.
  run.state = std::make_unique<RunState>(*run.pc);
  run.print_tones = print_tones;
  try {
    program(*run.state);
    run.end = SimEnd::kReturned;
    run.problem = "ZEB returned without calling Exit";
  } catch (const SimExitStop& stop) {
    run.end = SimEnd::kExit;
    run.exit_code = stop.code;
  } catch (const SimNoKeysStop&) {
    run.end = SimEnd::kNoMoreKeys;
    run.problem = "no more keys";
  } catch (const SimStuckStop& stop) {
    run.end = SimEnd::kStuck;
    run.problem = stop.reason;
  } catch (const std::exception& e) {
    run.end = SimEnd::kFailed;
    run.problem = std::string("ZEB failed: ") + e.what();
  } catch (...) {
    run.end = SimEnd::kFailed;
    run.problem = "ZEB failed with an unknown exception";
  }
  // Reached after a return and after each handler alike.
  run.pc->FinishScreen();
  return run;
}

std::vector<std::string> SimRun::RecordRows() const {
  std::vector<std::string> rows;
  for (const ScreenRow& row : pc->ScrolledRows()) rows.push_back(RowUtf8(row));
  for (int r = 1; r <= kScreenRows; ++r) rows.push_back(Row(r));
  return rows;
}

std::string SimRun::Row(int row) const {
  return RowUtf8(pc->Screen().Row(row));
}

std::string SimRun::Record() const {
  std::string out;
  for (const std::string& row : RecordRows()) out += row + "\n";
  if (print_tones) {
    out += "tones:";
    for (const SimTone& tone : pc->Tones()) {
      out += " " + std::to_string(tone.hz) + "/" + std::to_string(tone.ms);
    }
    out += "\n";
  }
  const ScreenModel& screen = pc->Screen();
  out += "cursor: " + std::to_string(screen.CursorRow()) + " " +
         std::to_string(screen.CursorColumn()) + "\n";
  out += end == SimEnd::kExit ? "exit: " + std::to_string(exit_code) + "\n" : "exit: none\n";
  return out;
}

}  // namespace zeb
