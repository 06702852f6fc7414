// The steps of later_steps.h whose code is not written yet. Each answers as an
// encyclopedia without those features would: no history logging, no clock
// difference, and no workspace (so a workspace encyclopedia cannot be opened
// until workspaces are built).
#include "runtime/later_steps.h"

namespace kvadoio {

bool WorkspaceExists(EncyclopediaHandle* /*h*/, ControlBlock* /*cb*/, uint32_t /*workspace*/, uint16_t /*IOId*/) {
  return false;
}
void MeasureServerTimeDelta(EncyclopediaHandle* /*h*/) {}

}  // namespace kvadoio
