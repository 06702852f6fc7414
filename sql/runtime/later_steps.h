// Steps of other families that opening an encyclopedia calls: change
// history, workspaces and the server clock.
#pragma once
#include <cstdint>

#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"

namespace kvadoio {

bool WorkspaceExists(EncyclopediaHandle* h, ControlBlock* cb, uint32_t workspace, uint16_t IOId);
void MeasureServerTimeDelta(EncyclopediaHandle* h);

}  // namespace kvadoio
