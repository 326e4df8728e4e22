/*
 * Follows Inner() down through nested layers and returns the first drive that is not a DriveLayer.
 */
#include "platform/drives/drive_layer.h"

namespace zeb {

Drive& InnermostDrive(Drive& drive) {
  Drive* current = &drive;
  while (auto* layer = dynamic_cast<DriveLayer*>(current)) current = &layer->Inner();
  return *current;
}

}  // namespace zeb
