// The Overseer link and item-level access control: the one Overseer object of
// the process, the user's permission trees in the control block and the ILAC
// facts read from the Overseer.
//
// Access control fails closed: a failed Overseer call never answers from an
// object that another encyclopedia or user set up, counts ILAC as enabled and
// grants nothing (not available, not administrator, no right to configure).
#pragma once
#include <cstdint>
#include <string>

#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"
#include "kvoverseer/overseer.h"

// One permission, a node of its category's search tree (ordered by name,
// case-insensitively; a name occurs once per tree).
struct PermissionNode {
  char text[255];  // at most 254 bytes and a terminator
  char* name;      // heap copy
  int32_t state;
  PermissionNode* left;
  PermissionNode* right;
  PermissionNode* parent;
};

namespace kvadoio {

// Results of ADO_AddPermission besides 0 (no handle, block, name or memory).
constexpr intptr_t kPermissionAdded = 1;
constexpr intptr_t kPermissionReplaced = 2;
constexpr intptr_t kPermissionRefused = -1;  // category out of range

// The cached Overseer object, set up for (id, user), or null when the
// Overseer cannot give one for that pair. The id is normalised to the
// credential-free connect string; a null user means the authenticated user.
kvcom::ComPtr<IOverseer> GetOverseer(const char* encyclopediaId);
kvcom::ComPtr<IOverseer> GetOverseerForUser(const char* encyclopediaId, const char* user);
// Drops the cached object (at unload; tests between cases).
void ReleaseOverseer();

// 1 when the database the connect string names was registered, else 0.
int32_t RegisterEncyclopediaDatabase(const char* connectString, uint32_t value);

// Reads the ILAC facts into the handle and its control block; the result is
// the ILAC-enabled flag.
uint32_t RefreshIlacState(EncyclopediaHandle* h);

// Categories 0 to 4, which the Overseer fills.
void ClearPermissionTrees(ControlBlock* cb);
// All six categories, when the block goes.
void FreeAllPermissionTrees(ControlBlock* cb);
// The two steps of selecting an encyclopedia.
namespace access {
// First: the trees of categories 0 to 4 and the ILAC facts of the handle's
// control block, which belonged to the encyclopedia before.
void ClearEncyclopediaPermissions(EncyclopediaHandle* h);
// After the connect: the user's permissions and the ILAC facts. 0, or 1 when
// the Overseer gives no catalog or ILAC object. Nothing happens unlinked.
int32_t LoadUserPermissions(EncyclopediaHandle* h);
}  // namespace access

}  // namespace kvadoio
