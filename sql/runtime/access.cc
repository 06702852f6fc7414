// The user's permission trees and the ILAC facts of a control block, and
// their exports.
#include "runtime/access.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "dbcs.h"
#include "encyclopedia_id.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_io.h"

namespace kvadoio {
namespace {

constexpr int32_t kOverseerCategories = 5;  // 0 to 4; category 5 is the application's own
// Leaves room for the terminator; CopyText uses it both as the copy limit and as the index of the
// last byte.
constexpr size_t kPermissionTextMax = sizeof(PermissionNode::text) - 1;

enum AccessText : int { kDefaultsReadOnly = 0, kDefaultsReadWrite = 1, kGroupsInCatalog = 2,
                        kGroupsOfUser = 3 };

bool ValidCategory(int32_t category) { return category >= 0 && category < kPermissionCategories; }

// The block is packed: its pointer fields are read and written bytewise.
template <class T>
T* PointerAt(const ControlBlock* cb, size_t offset, int index) {
  T* p = nullptr;
  // With 8-byte pointers, index 2 reads the 8 bytes at offset + 16. Copying them avoids a
  // misaligned load from the packed block.
  std::memcpy(&p, reinterpret_cast<const char*>(cb) + offset + static_cast<size_t>(index) * sizeof p,
              sizeof p);
  return p;
}

template <class T>
void SetPointerAt(ControlBlock* cb, size_t offset, int index, T* p) {
  std::memcpy(reinterpret_cast<char*>(cb) + offset + static_cast<size_t>(index) * sizeof p, &p, sizeof p);
}

// A null root is an empty tree. The category is not checked here, so callers must have passed it
// through ValidCategory or a bounded loop.
PermissionNode* Root(const ControlBlock* cb, int32_t category) {
  return PointerAt<PermissionNode>(cb, offsetof(ControlBlock, permissionRoots), category);
}

void SetRoot(ControlBlock* cb, int32_t category, PermissionNode* node) {
  SetPointerAt(cb, offsetof(ControlBlock, permissionRoots), category, node);
}

// The result is the block's own buffer and stays valid only until the next SetText for the same
// slot.
char* Text(const ControlBlock* cb, int which) {
  return PointerAt<char>(cb, offsetof(ControlBlock, accessTexts), which);
}

// Replaces the text by a heap copy; null when the copy cannot be made.
void SetText(ControlBlock* cb, int which, const std::string& text) {
  // The old buffer is released even when the new text is equal, so pointers handed out earlier by
  // the ILAC text exports end here. The slot is then written in either case, which keeps it from
  // pointing at the freed buffer when malloc fails.
  std::free(Text(cb, which));
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  SetPointerAt(cb, offsetof(ControlBlock, accessTexts), which, copy);
}

// Every node the trees hold, so that a caller's node pointer can be checked.
std::mutex g_liveMutex;
// Shared by all control blocks, so hold g_liveMutex while using it. Membership shows that a node
// exists, not which tree it is in; InTree checks the root as well.
std::unordered_set<const PermissionNode*>& LiveNodes() {
  static auto* nodes = new std::unordered_set<const PermissionNode*>();  // outlives every block
  return *nodes;
}

// Uses an explicit stack instead of recursion because the trees are not balanced: names added in
// sorted order form a chain as deep as the number of nodes. Both children are pushed before the
// node is freed, and null entries, including a null root, are skipped.
void FreeTree(PermissionNode* root) {
  std::vector<PermissionNode*> pending{root};
  while (!pending.empty()) {
    PermissionNode* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    pending.push_back(n->left);
    pending.push_back(n->right);
    {
      // The node is unregistered before it is freed, so the set holds no address of released
      // memory.
      std::lock_guard<std::mutex> lock(g_liveMutex);
      LiveNodes().erase(n);
    }
    std::free(n->name);
    std::free(n);
  }
}

// Frees categories 0 to count - 1. Setting each root to null makes a repeated call harmless and
// lets a later add start a new tree.
void FreeCategories(ControlBlock* cb, int32_t count) {
  if (cb == nullptr) return;
  for (int32_t c = 0; c < count; ++c) {
    FreeTree(Root(cb, c));
    SetRoot(cb, c, nullptr);
  }
}

// Gives the first node in name order, or null for an empty tree, which is how a walk over an empty
// category ends at once.
PermissionNode* Leftmost(PermissionNode* n) {
  while (n != nullptr && n->left != nullptr) n = n->left;
  return n;
}

// Takes one in-order step without a stack: the smallest node of the right subtree, or else the
// first ancestor reached from its left side. With root M and children D and T, D gives M, M gives
// T, and T climbs to M, whose null parent ends the walk.
PermissionNode* Successor(PermissionNode* n) {
  if (n->right != nullptr) return Leftmost(n->right);
  while (n->parent != nullptr && n->parent->right == n) n = n->parent;
  return n->parent;
}

// Must use the same comparison and the same left and right rule as the descent in
// ADO_AddPermission; otherwise names that are present would not be found.
PermissionNode* Find(PermissionNode* n, const char* name) {
  while (n != nullptr) {
    int cmp = iDBCSStrICmp(name, n->name);
    if (cmp == 0) return n;
    n = cmp < 0 ? n->left : n->right;
  }
  return nullptr;
}

// Whether the node is one of the tree's: a caller's pointer is only followed
// when it is a live node (a node freed at select is not) under that root.
bool InTree(const PermissionNode* root, PermissionNode* node) {
  {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // Checked before the climb below, because that climb already reads node->parent.
    if (LiveNodes().count(node) == 0) return false;
  }
  while (node->parent != nullptr) node = node->parent;
  // A live node can still belong to another category or another block; comparing the roots rejects
  // it.
  return node == root;
}

// Null text is stored as an empty one. The last byte is set explicitly, so the array is terminated
// whatever the copy leaves there.
void CopyText(PermissionNode* n, const char* text) {
  lpDBCSStrNCpyTerm(n->text, text != nullptr ? text : "", kPermissionTextMax);
  n->text[kPermissionTextMax] = '\0';
}

ControlBlock* BlockOf(const EncyclopediaHandle* h) { return h != nullptr ? h->controlBlock : nullptr; }

// An unlinked handle has no Overseer to ask: loading, walking and the state exports do nothing for
// it. ADO_AddPermission does not make this test.
bool Linked(const EncyclopediaHandle* h) { return h != nullptr && h->overseerLink != 0; }

// In COM a null BSTR is a valid empty string, so it is read as empty.
std::string TextOf(const kvcom::Bstr& b) { return b.get() != nullptr ? b.str() : std::string(); }

// The objects the refresh and the load ask, for the handle's encyclopedia and
// the authenticated user. Each getter raises on a failed call.
class HandleOverseer {
 public:
  explicit HandleOverseer(const EncyclopediaHandle* h)
      : id_(kvstrings::OverseerEncyclopediaId(h->sqlPath)), overseer_(GetOverseer(id_.c_str())) {
    const char* auth = lpstrKVGetAuthUser();
    user_ = kvcom::Bstr(auth != nullptr ? auth : "");
  }
  bool present() const { return static_cast<bool>(overseer_); }
  kvcom::ComPtr<IOverseerCatalog> catalog() {
    kvcom::ComPtr<IOverseerCatalog> c;
    // A successful call may still leave the pointer null, so callers of the three getters test the
    // result before using it.
    kvcom::check(Need()->GetCatalog(Id(), user_.get(), c.out()), "Overseer");
    return c;
  }
  kvcom::ComPtr<IOverseerUserAccess> access() {
    kvcom::ComPtr<IOverseerUserAccess> a;
    kvcom::check(Need()->GetUserAccess(Id(), user_.get(), a.out()), "Overseer");
    return a;
  }
  kvcom::ComPtr<IOverseerIlac> ilac() {
    kvcom::ComPtr<IOverseerIlac> i;
    kvcom::check(Need()->GetIlac(Id(), user_.get(), i.out()), "Overseer");
    return i;
  }

 private:
  IOverseer* Need() {
    // Raising here lets an absent Overseer follow the same path as a failed call.
    if (!overseer_) throw kvcom::ComError(E_POINTER, "Overseer");
    return overseer_.get();
  }
  BSTR Id() {
    // Converted on first use and kept, since one refresh calls several getters on the same object.
    if (bid_.get() == nullptr) bid_ = kvcom::Bstr(id_);
    return bid_.get();
  }
  // Must stay declared before overseer_: members are initialised in declaration order, and the
  // initialiser of overseer_ reads id_.
  std::string id_;
  kvcom::ComPtr<IOverseer> overseer_;
  kvcom::Bstr user_;
  kvcom::Bstr bid_;
};

// VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not against 1.
bool Flag(VARIANT_BOOL v) { return v != VARIANT_FALSE; }

// The ILAC flag: a failed question counts as enabled; an Overseer that gives
// no ILAC object for the pair says it is off.
uint32_t ReadIlacEnabled(HandleOverseer& ov) {
  try {
    kvcom::ComPtr<IOverseerIlac> ilac = ov.ilac();
    if (!ilac) return 0;
    VARIANT_BOOL on = VARIANT_FALSE;
    kvcom::check(ilac->Enabled(&on), "Overseer");
    return Flag(on) ? 1 : 0;
  } catch (...) {
    return 1;
  }
}

// Isolates one question to the Overseer: when it raises, variables it had not yet assigned keep
// their defaults, and the questions after it still run.
template <class Fn>
void Try(Fn&& fn) {
  try {
    fn();
  } catch (...) {
  }
}

// Adds the item to its category with the state; kinds outside 0 to 4 name
// no category of the Overseer's.
void AddItem(EncyclopediaHandle* h, IOverseerPermission* item, int32_t state) {
  // Starts outside the valid range, so a kind that was never filled in is refused below.
  LONG kind = -1;
  kvcom::check(item->Kind(&kind), "Overseer");
  if (kind < 0 || kind >= kOverseerCategories) return;
  kvcom::Bstr name, text;
  kvcom::check(item->Name(name.out()), "Overseer");
  kvcom::check(item->Text(text.out()), "Overseer");
  // The result is dropped, so an item that is refused or cannot be stored does not stop the pass.
  // The temporary strings may end with this statement because ADO_AddPermission copies both.
  ADO_AddPermission(h, kind, TextOf(name).c_str(), TextOf(text).c_str(), state);
}

// Permissions of pass 1: every item of the catalog with state 0.
void AddCatalogPermissions(EncyclopediaHandle* h, IOverseerCatalog* catalog) {
  kvcom::ComPtr<IOverseerPermissions> items;
  kvcom::check(catalog->Permissions(items.out()), "Overseer");
  if (!items) return;
  LONG count = 0;
  kvcom::check(items->Count(&count), "Overseer");
  // The collection is indexed from 1 to count inclusive. A failed call raises and ends the pass,
  // but the items added before it stay in the trees.
  for (LONG i = 1; i <= count; ++i) {
    kvcom::ComPtr<IOverseerPermission> item;
    kvcom::check(items->Item(i, item.out()), "Overseer");
    if (item) AddItem(h, item.get(), 0);
  }
}

// Pass 2: the user's states, which win over pass 1.
void AddUserStates(EncyclopediaHandle* h, IOverseerIlac* ilac) {
  kvcom::ComPtr<IOverseerPermissionStates> states;
  kvcom::check(ilac->States(states.out()), "Overseer");
  if (!states) return;
  LONG count = 0;
  kvcom::check(states->Count(&count), "Overseer");
  for (LONG i = 1; i <= count; ++i) {
    kvcom::ComPtr<IOverseerPermissionState> entry;
    kvcom::check(states->Item(i, entry.out()), "Overseer");
    // A null entry, like a null permission below, is skipped and does not end the pass.
    if (!entry) continue;
    kvcom::ComPtr<IOverseerPermission> item;
    kvcom::check(entry->Permission(item.out()), "Overseer");
    if (!item) continue;
    LONG state = 0;
    kvcom::check(entry->State(&state), "Overseer");
    // A name that pass 1 did not deliver is added here as a new node.
    AddItem(h, item.get(), state);
  }
}

// The block whose ILAC facts an export reads, refreshed when not yet loaded.
ControlBlock* LoadedBlock(EncyclopediaHandle* h) {
  ControlBlock* cb = BlockOf(h);
  // A completed refresh sets the loaded flag even when single questions failed, so the Overseer is
  // not asked again until the flag is cleared. If the refresh raises, the flag stays 0 and the
  // next export tries again.
  if (cb != nullptr && cb->accessFactsLoaded == 0) RefreshIlacState(h);
  return cb;
}

// Lends out the block's buffer: the caller must not free it, and must copy it to keep it past the
// next refresh or clear. Null means no block, a failed copy or a raised error.
char* FactText(EncyclopediaHandle* h, int which) {
  try {
    ControlBlock* cb = LoadedBlock(h);
    return cb != nullptr ? Text(cb, which) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// A bounded copy that is always terminated: the name fits with its
// terminator, or nothing is copied and the result is null.
char* CopyName(const char* name, char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return nullptr;
  size_t n = std::strlen(name);
  // Equality fails too, because the terminator needs a byte: "Everyone" has 8 characters, so a
  // length of 8 is refused and 9 is enough.
  if (n >= length) {
    buffer[0] = '\0';
    return nullptr;
  }
  std::memcpy(buffer, name, n + 1);
  return buffer;
}

}  // namespace

// Stops before category 5, so entries the application put there survive.
void ClearPermissionTrees(ControlBlock* cb) { FreeCategories(cb, kOverseerCategories); }

// Includes category 5, which ClearEncyclopediaPermissions leaves alone.
void FreeAllPermissionTrees(ControlBlock* cb) { FreeCategories(cb, kPermissionCategories); }

void access::ClearEncyclopediaPermissions(EncyclopediaHandle* h) {
  ControlBlock* cb = BlockOf(h);
  if (cb == nullptr) return;
  ClearPermissionTrees(cb);
  for (int i = 0; i < kAccessTexts; ++i) SetText(cb, i, "");
  cb->accessConfigurable = 0;
  cb->userIsAdministrator = 0;
  // Makes the next fact export refresh through LoadedBlock. Until then h->ilacEnabled keeps its
  // earlier value.
  cb->accessFactsLoaded = 0;
}

// Collects the answers in locals and stores them at the end, so an error raised while
// HandleOverseer is built leaves the old facts in place. An unlinked handle gets 0 and empty
// facts. A linked one without an Overseer gets 1, with empty texts and both flags 0.
uint32_t RefreshIlacState(EncyclopediaHandle* h) {
  ControlBlock* cb = BlockOf(h);
  if (h == nullptr) return 0;
  const bool linked = Linked(h);
  uint32_t enabled = 0;
  std::string texts[kAccessTexts];
  uint32_t configurable = 0, administrator = 0;
  if (linked) {
    HandleOverseer ov(h);
    enabled = ov.present() ? ReadIlacEnabled(ov) : 1;
    if (ov.present()) {
      if (enabled != 0) {
        // Both texts are assigned after the last call that can fail, so the two defaults are
        // filled together or both stay empty.
        Try([&] {
          kvcom::ComPtr<IOverseerIlac> ilac = ov.ilac();
          kvcom::ComPtr<IOverseerUserAccess> access = ov.access();
          if (!ilac || !access) return;
          kvcom::Bstr key, ro, rw;
          kvcom::check(ilac->Key(key.out()), "Overseer");
          kvcom::check(access->NewItemDefaults(key.get(), VARIANT_TRUE, ro.out()), "Overseer");
          kvcom::check(access->NewItemDefaults(key.get(), VARIANT_FALSE, rw.out()), "Overseer");
          texts[0] = TextOf(ro);
          texts[1] = TextOf(rw);
        });
        // Groups, memberships and the configure flag are asked in separate steps, so losing one
        // answer does not cost the others.
        Try([&] {
          kvcom::ComPtr<IOverseerCatalog> catalog = ov.catalog();
          kvcom::Bstr groups;
          if (catalog) kvcom::check(catalog->GroupsInCatalog(groups.out()), "Overseer");
          texts[kGroupsInCatalog] = TextOf(groups);
        });
        Try([&] {
          kvcom::ComPtr<IOverseerUserAccess> access = ov.access();
          kvcom::Bstr groups;
          if (access) kvcom::check(access->GroupsOfUser(groups.out()), "Overseer");
          texts[kGroupsOfUser] = TextOf(groups);
        });
        Try([&] {
          kvcom::ComPtr<IOverseerCatalog> catalog = ov.catalog();
          VARIANT_BOOL v = VARIANT_FALSE;
          if (catalog) kvcom::check(catalog->CanConfigureIlac(&v), "Overseer");
          configurable = Flag(v) ? 1 : 0;
        });
      }
      // Asked even when ILAC is off, unlike the questions above, because being an administrator
      // does not depend on it.
      Try([&] {
        kvcom::ComPtr<IOverseerCatalog> catalog = ov.catalog();
        VARIANT_BOOL v = VARIANT_FALSE;
        if (catalog) kvcom::check(catalog->IsAdministrator(&v), "Overseer");
        administrator = Flag(v) ? 1 : 0;
      });
    }
  }
  // Stored on the handle even when there is no control block to take the other facts.
  h->ilacEnabled = enabled;
  if (cb != nullptr) {
    for (int i = 0; i < kAccessTexts; ++i) SetText(cb, i, texts[i]);
    cb->accessConfigurable = configurable;
    cb->userIsAdministrator = administrator;
    cb->accessFactsLoaded = 1;
  }
  return enabled;
}

// Returns 1 when the catalog or the ILAC object cannot be had or an error escapes, else 0, which
// includes a handle with nothing to load. Errors inside the two passes are swallowed, so 0 does
// not promise that every permission arrived. Nodes already in the trees are not removed here;
// ClearEncyclopediaPermissions does that.
int32_t access::LoadUserPermissions(EncyclopediaHandle* h) {
  try {
    if (!Linked(h) || BlockOf(h) == nullptr) return 0;
    HandleOverseer ov(h);
    kvcom::ComPtr<IOverseerCatalog> catalog;
    Try([&] {
      catalog = ov.catalog();
      VARIANT_BOOL ignored = VARIANT_FALSE;
      // Neither the answer nor the result code of Prepare is looked at; only a missing catalog
      // stops the load.
      if (catalog) catalog->Prepare(&ignored);
    });
    if (!catalog) return 1;
    RefreshIlacState(h);
    // Must run before AddUserStates: adding an existing name overwrites its state. An item stored
    // here with 0 and listed for the user with 1 ends as 1; in the reverse order it would end as
    // 0.
    Try([&] { AddCatalogPermissions(h, catalog.get()); });
    kvcom::ComPtr<IOverseerIlac> ilac;
    Try([&] { ilac = ov.ilac(); });
    // The catalog's permissions remain in the trees with state 0 although the load reports 1.
    if (!ilac) return 1;
    Try([&] { AddUserStates(h, ilac.get()); });
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace kvadoio

using kvadoio::BlockOf;
using kvadoio::Linked;
using kvadoio::ValidCategory;

KV_EXTERN_C KV_API PermissionNode* KV_STDCALL ADO_WalkPermissions(EncyclopediaHandle* h,
                                                                  int32_t category,
                                                                  PermissionNode* node,
                                                                  const char** name,
                                                                  int32_t* state) {
  try {
    // Preset so that the end of the walk and every refusal report -1; *name is left untouched in
    // those cases.
    if (state != nullptr) *state = -1;
    ControlBlock* cb = BlockOf(h);
    if (!Linked(h) || !ValidCategory(category) || cb == nullptr) return nullptr;
    PermissionNode* root = kvadoio::Root(cb, category);
    PermissionNode* next = nullptr;
    // Null starts the walk, and each returned node is passed back to get the next. The position
    // lives only in that pointer, so several walks can be interleaved. A node that is freed or
    // from another tree ends the walk.
    if (node == nullptr) {
      next = kvadoio::Leftmost(root);
    } else if (kvadoio::InTree(root, node)) {
      next = kvadoio::Successor(node);
    }
    if (next == nullptr) return nullptr;
    // Points into the node and is valid only until the node is freed.
    if (name != nullptr) *name = next->name;
    if (state != nullptr) *state = next->state;
    return next;
  } catch (...) {
    return nullptr;
  }
}

KV_EXTERN_C KV_API intptr_t KV_STDCALL ADO_AddPermission(EncyclopediaHandle* h, int32_t category,
                                                         const char* name, const char* text,
                                                         int32_t state) {
  try {
    ControlBlock* cb = BlockOf(h);
    // A missing block is reported as 0 before the category is looked at. A null name and a lack of
    // memory also give 0, while a bad category has its own code.
    if (cb == nullptr) return 0;
    if (!ValidCategory(category)) return kvadoio::kPermissionRefused;
    if (name == nullptr) return 0;
    PermissionNode* parent = nullptr;
    bool right = false;
    for (PermissionNode* n = kvadoio::Root(cb, category); n != nullptr;) {
      int cmp = iDBCSStrICmp(name, n->name);
      // The node keeps its place and the spelling of its first name; only text and state change,
      // so a node pointer held by a walk stays usable.
      if (cmp == 0) {
        kvadoio::CopyText(n, text);
        n->state = state;
        return kvadoio::kPermissionReplaced;
      }
      parent = n;
      right = cmp > 0;
      n = right ? n->right : n->left;
    }
    // calloc leaves left and right null, which Leftmost, Successor and FreeTree rely on to find
    // the edges of the tree.
    auto* node = static_cast<PermissionNode*>(std::calloc(1, sizeof(PermissionNode)));
    if (node == nullptr) return 0;
    node->name = static_cast<char*>(std::malloc(std::strlen(name) + 1));
    if (node->name == nullptr) {
      std::free(node);
      return 0;
    }
    std::memcpy(node->name, name, std::strlen(name) + 1);
    kvadoio::CopyText(node, text);
    node->state = state;
    node->parent = parent;
    {
      // Registered before it is linked, so a tree has no node that InTree would refuse. If the
      // insertion throws, the tree is still unchanged.
      std::lock_guard<std::mutex> lock(kvadoio::g_liveMutex);
      kvadoio::LiveNodes().insert(node);
    }
    if (parent == nullptr) {
      kvadoio::SetRoot(cb, category, node);
    } else {
      (right ? parent->right : parent->left) = node;
    }
    return kvadoio::kPermissionAdded;
  } catch (...) {
    return 0;
  }
}

namespace {

// Codes of the state exports.
enum : int32_t { kStateDone = 0, kStateBadCategory = 1, kStateNoSuchName = 2 };

int32_t FindForState(EncyclopediaHandle* h, int32_t category, const char* name, PermissionNode** out) {
  *out = nullptr;
  // Tested before the category, so an unlinked handle reports kStateDone without a node: category
  // 9 gives 0 there but 1 on a linked handle.
  if (!Linked(h)) return kStateDone;
  if (!ValidCategory(category)) return kStateBadCategory;
  ControlBlock* cb = BlockOf(h);
  if (cb == nullptr || name == nullptr) return kStateNoSuchName;
  *out = kvadoio::Find(kvadoio::Root(cb, category), name);
  return *out != nullptr ? kStateDone : kStateNoSuchName;
}

}  // namespace

// Changes only nodes that already exist and does not add a missing name. The new state stays in
// memory; nothing is sent to the Overseer.
KV_EXTERN_C KV_API int32_t KV_STDCALL ADO_SetPermissionStateByID(EncyclopediaHandle* h,
                                                                 int32_t category, const char* name,
                                                                 int32_t state) {
  try {
    PermissionNode* node = nullptr;
    int32_t result = FindForState(h, category, name, &node);
    if (node != nullptr) node->state = state;
    return result;
  } catch (...) {
    return kStateNoSuchName;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL ADO_GetPermissionStateByID(EncyclopediaHandle* h,
                                                                 int32_t category, const char* name,
                                                                 int32_t* state) {
  try {
    // Stays -1 whenever no node is found. An unlinked handle thus returns 0 with state -1, so a
    // result of 0 alone does not mean that a state was read.
    if (state != nullptr) *state = -1;
    PermissionNode* node = nullptr;
    int32_t result = FindForState(h, category, name, &node);
    if (node != nullptr && state != nullptr) *state = node->state;
    return result;
  } catch (...) {
    return kStateNoSuchName;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_ILAC_Enabled(EncyclopediaHandle* h) {
  try {
    // Reading h is fine here because a null handle has no block and takes the other branch.
    return kvadoio::LoadedBlock(h) != nullptr ? static_cast<int32_t>(h->ilacEnabled) : 0;
  } catch (...) {
    return 0;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_IsActiveUserAdministrator(EncyclopediaHandle* h) {
  try {
    ControlBlock* cb = kvadoio::LoadedBlock(h);
    return cb != nullptr ? static_cast<int32_t>(cb->userIsAdministrator) : 0;
  } catch (...) {
    return 0;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL
KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV(EncyclopediaHandle* h) {
  try {
    ControlBlock* cb = kvadoio::LoadedBlock(h);
    // Also 0 while ILAC is off, since the refresh asks this question only when ILAC is enabled.
    return cb != nullptr ? static_cast<int32_t>(cb->accessConfigurable) : 0;
  } catch (...) {
    return 0;
  }
}

KV_EXTERN_C KV_API char* KV_STDCALL KVADOIO_ILAC_NewItemDefaults_RO(EncyclopediaHandle* h) {
  return kvadoio::FactText(h, kvadoio::kDefaultsReadOnly);
}

KV_EXTERN_C KV_API char* KV_STDCALL KVADOIO_ILAC_NewItemDefaults_RW(EncyclopediaHandle* h) {
  return kvadoio::FactText(h, kvadoio::kDefaultsReadWrite);
}

KV_EXTERN_C KV_API char* KV_STDCALL KVADOIO_ILAC_GroupsInCatalog(EncyclopediaHandle* h) {
  return kvadoio::FactText(h, kvadoio::kGroupsInCatalog);
}

KV_EXTERN_C KV_API char* KV_STDCALL KVADOIO_ILAC_GroupsActiveUserIsAMemberOf(EncyclopediaHandle* h) {
  return kvadoio::FactText(h, kvadoio::kGroupsOfUser);
}

// The stored state follows the flag only when the property was written, so a
// failed write is tried again next time.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_ILAC_UpdateEncyclopediaILACState(EncyclopediaHandle* h,
                                                                                uint32_t* changed) {
  try {
    // The function returns 0 on every path; only this flag tells whether the property was written.
    if (changed != nullptr) *changed = 0;
    if (h == nullptr || h->controlBlock == nullptr) return 0;
    // Can trigger a refresh first, so the comparison below uses loaded facts.
    uint32_t enabled = KVADOIO_ILAC_Enabled(h) != 0 ? 1 : 0;
    // Both sides are reduced to 0 or 1, so a stored value of 5 equals an enabled flag of 1 and
    // nothing is written.
    if (enabled == (h->ilacStateStored != 0 ? 1u : 0u)) return 0;
    if (KVADOIO_SetEncyProperty(h, "ILACEnabled", enabled != 0 ? "1" : "0") != 0) return 0;
    h->ilacStateStored = enabled;
    if (changed != nullptr) *changed = 1;
    return 0;
  } catch (...) {
    return 0;
  }
}

// The handle is not read, so null may be passed. "Administrator" needs a length of at least 14.
KV_EXTERN_C KV_API char* KV_STDCALL KVADOIO_GetNameOfAdministratorRole(EncyclopediaHandle* /*reserved*/,
                                                                       char* buffer, uint32_t length) {
  return kvadoio::CopyName("Administrator", buffer, length);
}

KV_EXTERN_C KV_API char* KV_STDCALL KVADOIO_GetNameOfEveryoneGroup(EncyclopediaHandle* /*reserved*/,
                                                                   char* buffer, uint32_t length) {
  return kvadoio::CopyName("Everyone", buffer, length);
}
