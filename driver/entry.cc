/*
 * Each phase builds on what earlier ones left in the run state: buffers and sector size first,
 * then the drive, its sector range and the operation.
 */
#include "driver/entry.h"

#include "console/output.h"
#include "driver/choose_operation.h"
#include "driver/confirm_start.h"
#include "driver/run_blocks.h"
#include "driver/select_drive.h"
#include "driver/start_up.h"

namespace zeb {

void RunZeb(RunState& st) {
  if (!st.pc.HasCoprocessor()) {
    PrintLine(st, "Numeric co-processor required");
    st.pc.Exit(255);
  }
  st.pc.EnsureTextMode();
  StartUp(st);
  ConfirmStart(st);
  SelectDrive(st);
  AskRunParameters(st);
  ChooseOperation(st);
  RunBlocks(st);
}

}  // namespace zeb
