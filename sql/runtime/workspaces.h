// Workspaces: branches of an encyclopedia kept in the table Workspaces. With
// the workspaces schema every row of Entity, Relationship and Files carries
// the WID of the workspace that wrote it and WFlags:
//   1 added here, 2 this workspace's changed copy, 4 deleted here (a marker
//   that hides the item), 8 a copy kept only to hold a lock, 16 only in this
//   workspace, never inherited.
// In workspace W an item is the row with the greatest WID on W's path that is
// not flagged 16 for another workspace; a visible row flagged 4 hides it. The
// server's views for a workspace apply that rule, and the record store reads
// through the view names kept in the handle.
#pragma once
#include <cstdint>
#include <string>

#include "kvado/ado.h"
#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"

namespace kvadoio {

// Whether the workspace has a row (any workspace at all with all set); every
// failure counts as none.
bool WorkspaceExists(EncyclopediaHandle* h, ControlBlock* cb, uint32_t id, uint32_t all);
// False only when the server answers that the current workspace is writable.
bool QueryWorkspaceReadOnly(EncyclopediaHandle* h, ControlBlock* cb);
// The root or a child workspace through KVSP_WorkspacesCreate; the server's
// error when it gives one, -2 after a caught failure, -1 without a block.
int32_t CreateChildWorkspace(EncyclopediaHandle* h, const kvado::ConnectionPtr& connection, int32_t parentId,
                             const std::string& name, const std::string& createdBy,
                             const std::string& description, uint16_t IOId, int32_t* newId);

// The text exports' buffer rule: *length holds the buffer's size on entry and
// the text's length on return; the text is copied only when it is non-empty
// and fits with its terminator, else the buffer gets an empty string. A null
// buffer or a size of 0 receives nothing.
void HandBackText(const std::string& text, char* buffer, uint32_t* length);

}  // namespace kvadoio
