// The Overseer's objects over the catalog file. Each object the server hands
// out is a snapshot of the catalog taken when it was made; the server object
// itself reads the file afresh at every question.
#include "kvoverseer/overseer.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "kvoverseer/catalog.h"

namespace kvoverseer {
namespace {

// Guards both the log and the list of failing methods, which all objects share.
std::mutex g_mutex;
std::vector<std::string> g_log;
// Names stay here until ClearFailures, so a method fails at each call and not just the next one.
std::vector<std::string> g_failing;

// Logs the call; E_FAIL when a test asked this method to fail.
HRESULT Enter(const char* method, std::initializer_list<std::string> args = {}) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string line = method;
  for (const std::string& a : args) line += " | " + a;
  // Logged before the failure check, so a call that is made to fail still shows in the log.
  g_log.push_back(std::move(line));
  // Compares the bare method name, without the arguments that were added to the log line.
  if (std::find(g_failing.begin(), g_failing.end(), method) != g_failing.end()) return E_FAIL;
  return S_OK;
}

std::string Text(BSTR b) { return kvcom::bstr_to_narrow(b); }

// Null for an empty text: the Overseer has none to give.
BSTR Out(const std::string& text) { return text.empty() ? nullptr : kvcom::alloc_bstr(text); }

// VARIANT_TRUE is -1, not 1, so a plain bool must not be stored in its place.
VARIANT_BOOL Flag(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Hands a new object to the caller as interface I. The reference taken here keeps the object alive
// during the query; on success QueryInterface adds the caller's own, and Release then drops the
// temporary one.
template <class I, class T>
HRESULT Hand(T* obj, I** out) {
  obj->AddRef();
  HRESULT hr = obj->QueryInterface(InterfaceId<I>::get(), reinterpret_cast<void**>(out));
  obj->Release();
  return hr;
}

// Opening step of the methods with an out parameter. A null out returns before anything is logged;
// otherwise the result is cleared first, so a failing call leaves null or zero behind. It returns
// from the enclosing method, so code after it runs only when the call may go on.
#define KVOV_ENTER(out, method, ...)                                        \
  do {                                                                      \
    if ((out) == nullptr) return E_POINTER;                                 \
    *(out) = {};                                                            \
    if (HRESULT hr_ = Enter(method, {__VA_ARGS__}); FAILED(hr_)) return hr_; \
  } while (0)

class Permission : public kvcom::Object<kvcom::DispatchStub<IOverseerPermission>> {
 public:
  explicit Permission(CatalogPermission p) : p_(std::move(p)) {}
  HRESULT Text(BSTR* out) override {
    KVOV_ENTER(out, "Permission.Text");
    *out = Out(p_.text);
    return S_OK;
  }
  HRESULT Kind(LONG* out) override {
    KVOV_ENTER(out, "Permission.Kind");
    *out = p_.kind;
    return S_OK;
  }
  HRESULT Name(BSTR* out) override {
    KVOV_ENTER(out, "Permission.Name");
    *out = Out(p_.name);
    return S_OK;
  }

 private:
  // A copy of the record, so the object stays valid after the catalog or collection it came from
  // is gone.
  CatalogPermission p_;
};

class PermissionState : public kvcom::Object<kvcom::DispatchStub<IOverseerPermissionState>> {
 public:
  // Carries the full permission beside the state, so Permission can answer without going back to
  // the catalog.
  PermissionState(CatalogPermission p, int32_t state) : p_(std::move(p)), state_(state) {}
  HRESULT Permission(IOverseerPermission** out) override {
    KVOV_ENTER(out, "PermissionState.Permission");
    // The class name is qualified because inside this class Permission means the method. Each call
    // makes a new object, so callers cannot compare permissions by pointer.
    return Hand(new kvoverseer::Permission(p_), out);
  }
  HRESULT State(LONG* out) override {
    KVOV_ENTER(out, "PermissionState.State");
    *out = state_;
    return S_OK;
  }

 private:
  CatalogPermission p_;
  int32_t state_;
};

// A collection of items made on demand from the records they stand for.
template <class Iface, class ItemIface, class Record>
class Collection : public kvcom::Object<kvcom::DispatchStub<Iface>> {
 public:
  // The name is the prefix used in the log and by FailMethod, so one template answers as
  // "Permissions.Item" or "PermissionStates.Item".
  Collection(const char* name, std::vector<Record> records)
      : name_(name), records_(std::move(records)) {}
  HRESULT Item(LONG position, ItemIface** out) override {
    KVOV_ENTER(out, (name_ + ".Item").c_str(), std::to_string(position));
    // Positions are 1-based: with 3 records, 1 to 3 are valid and 3 reads index 2, while 0 and 4
    // are refused. Testing for less than 1 first keeps a negative position from becoming a huge
    // size_t.
    if (position < 1 || static_cast<size_t>(position) > records_.size()) return DISP_E_BADINDEX;
    return Make(records_[static_cast<size_t>(position) - 1], out);
  }
  HRESULT Count(LONG* out) override {
    KVOV_ENTER(out, (name_ + ".Count").c_str());
    *out = static_cast<LONG>(records_.size());
    return S_OK;
  }

 private:
  // The record type picks the overload: a plain permission becomes a Permission, a pair becomes a
  // PermissionState. A new record type needs its own Make.
  static HRESULT Make(const CatalogPermission& p, IOverseerPermission** out) {
    return Hand(new kvoverseer::Permission(p), out);
  }
  static HRESULT Make(const std::pair<CatalogPermission, int32_t>& s,
                      IOverseerPermissionState** out) {
    return Hand(new PermissionState(s.first, s.second), out);
  }
  std::string name_;
  std::vector<Record> records_;
};

using Permissions = Collection<IOverseerPermissions, IOverseerPermission, CatalogPermission>;
using PermissionStates = Collection<IOverseerPermissionStates, IOverseerPermissionState,
                                    std::pair<CatalogPermission, int32_t>>;

class Registration : public kvcom::Object<kvcom::DispatchStub<IOverseerRegistration>> {
 public:
  explicit Registration(std::string encyclopediaId) : id_(std::move(encyclopediaId)) {}
  // Writes straight to the catalog file, so snapshots handed out earlier do not see the new
  // record. The mode is only logged. On failure out keeps the zero set on entry; on success it is
  // 1.
  HRESULT RegisterDatabase(BSTR database, LONG value, LONG mode, LONG* out) override {
    KVOV_ENTER(out, "Registration.RegisterDatabase", Text(database), std::to_string(value),
               std::to_string(mode));
    if (Text(database).empty()) return E_INVALIDARG;
    // The path is worked out again at each call, so a changed environment or setting takes effect
    // here. A name with a tab or line break is refused by AppendDatabase and ends in the same
    // error as a file that cannot be written.
    if (!AppendDatabase(CatalogPath(), {id_, Text(database), value})) return E_ACCESSDENIED;
    *out = 1;
    return S_OK;
  }

 private:
  std::string id_;
};

// Joins the catalog with the one user it was asked for; both are copies, so later edits of the
// file do not reach an existing view.
class CatalogView : public kvcom::Object<kvcom::DispatchStub<IOverseerCatalog>> {
 public:
  CatalogView(Catalog c, CatalogUser u) : c_(std::move(c)), u_(std::move(u)) {}
  HRESULT GroupsInCatalog(BSTR* out) override {
    KVOV_ENTER(out, "Catalog.GroupsInCatalog");
    *out = Out(c_.groups);
    return S_OK;
  }
  HRESULT ActiveAuditId(BSTR* out) override {
    KVOV_ENTER(out, "Catalog.ActiveAuditId");
    *out = Out(c_.audit);
    return S_OK;
  }
  HRESULT Permissions(IOverseerPermissions** out) override {
    KVOV_ENTER(out, "Catalog.Permissions");
    // The flag belongs to this object: a second GetCatalog gives a new view that must be prepared
    // again.
    if (!prepared_) return E_UNEXPECTED;
    return Hand(new kvoverseer::Permissions("Permissions", c_.permissions), out);
  }
  HRESULT Registration(IOverseerRegistration** out) override {
    KVOV_ENTER(out, "Catalog.Registration");
    return Hand(new kvoverseer::Registration(c_.encyclopediaId), out);
  }
  HRESULT CanConfigureIlac(VARIANT_BOOL* out) override {
    KVOV_ENTER(out, "Catalog.CanConfigureIlac");
    *out = Flag(u_.configure);
    return S_OK;
  }
  HRESULT IsAdministrator(VARIANT_BOOL* out) override {
    KVOV_ENTER(out, "Catalog.IsAdministrator");
    *out = Flag(u_.administrator);
    return S_OK;
  }
  HRESULT Prepare(VARIANT_BOOL* out) override {
    KVOV_ENTER(out, "Catalog.Prepare");
    // Set only after the entry step, so a Prepare that was made to fail leaves Permissions closed.
    prepared_ = true;
    *out = VARIANT_TRUE;
    return S_OK;
  }

 private:
  Catalog c_;
  CatalogUser u_;
  bool prepared_ = false;
};

class UserAccess : public kvcom::Object<kvcom::DispatchStub<IOverseerUserAccess>> {
 public:
  // Keeps only the user's name and looks it up at each question in the snapshot, so the object can
  // exist for a user the catalog does not list.
  UserAccess(Catalog c, std::string user) : c_(std::move(c)), user_(std::move(user)) {}
  HRESULT NewItemDefaults(BSTR key, VARIANT_BOOL readOnly, BSTR* out) override {
    KVOV_ENTER(out, "UserAccess.NewItemDefaults", Text(key), readOnly ? "true" : "false");
    // A key that does not match the catalog's leaves the null set on entry and still returns S_OK,
    // so callers must look at the text and not only at the result code.
    if (Text(key) == c_.key) *out = Out(readOnly ? c_.defaultsReadOnly : c_.defaultsReadWrite);
    return S_OK;
  }
  HRESULT GroupsOfUser(BSTR* out) override {
    KVOV_ENTER(out, "UserAccess.GroupsOfUser");
    // An unknown user and a user without groups both give null with S_OK.
    if (const CatalogUser* u = c_.FindUser(user_)) *out = Out(u->groups);
    return S_OK;
  }
  HRESULT IsAvailable(BSTR key, VARIANT_BOOL readOnlyUse, VARIANT_BOOL* out) override {
    KVOV_ENTER(out, "UserAccess.IsAvailable", Text(key), readOnlyUse ? "true" : "false");
    // All conditions must hold: the user is listed, is not marked unavailable, the key matches,
    // and a read-only user asks for read-only use. For a readonly user with the right key,
    // readOnlyUse true gives true and false gives false.
    const CatalogUser* u = c_.FindUser(user_);
    *out = Flag(u != nullptr && !u->unavailable && Text(key) == c_.key &&
                (!u->readOnly || readOnlyUse));
    return S_OK;
  }

 private:
  Catalog c_;
  std::string user_;
};

class Ilac : public kvcom::Object<kvcom::DispatchStub<IOverseerIlac>> {
 public:
  Ilac(Catalog c, std::string user) : c_(std::move(c)), user_(std::move(user)) {}
  HRESULT Enabled(VARIANT_BOOL* out) override {
    KVOV_ENTER(out, "Ilac.Enabled");
    *out = Flag(c_.ilac);
    return S_OK;
  }
  HRESULT Key(BSTR* out) override {
    KVOV_ENTER(out, "Ilac.Key");
    *out = Out(c_.key);
    return S_OK;
  }
  HRESULT States(IOverseerPermissionStates** out) override {
    KVOV_ENTER(out, "Ilac.States");
    // Built anew at each call, in file order. A state needs a permission of the same name in this
    // catalog: with states for "Edit" and "Print" but a permission only for "Edit", the collection
    // has one item.
    std::vector<std::pair<CatalogPermission, int32_t>> mine;
    for (const CatalogState& s : c_.states) {
      const CatalogPermission* p = c_.FindPermission(s.name);
      if (s.user == user_ && p != nullptr) mine.emplace_back(*p, s.state);
    }
    return Hand(new PermissionStates("PermissionStates", std::move(mine)), out);
  }

 private:
  Catalog c_;
  std::string user_;
};

class Overseer : public kvcom::Object<kvcom::DispatchStub<IOverseer>> {
 public:
  // Only records what the object is set up for; the catalog is not read, so an unknown id succeeds
  // here and shows up later as a null result.
  HRESULT Open(BSTR encyclopediaId, LONG mode) override {
    if (HRESULT hr = Enter("Overseer.Open", {Text(encyclopediaId), std::to_string(mode)}); FAILED(hr))
      return hr;
    id_ = Text(encyclopediaId);
    // Clears what an earlier OpenForUser left, since the same object can be opened again.
    user_.clear();
    open_ = true;
    forUser_ = false;
    return S_OK;
  }
  HRESULT OpenForUser(BSTR encyclopediaId, BSTR user, LONG mode) override {
    if (HRESULT hr = Enter("Overseer.OpenForUser",
                           {Text(encyclopediaId), Text(user), std::to_string(mode)});
        FAILED(hr))
      return hr;
    // The fields change only after the entry step succeeds, so a call made to fail keeps the
    // previous setup.
    id_ = Text(encyclopediaId);
    user_ = Text(user);
    open_ = true;
    forUser_ = true;
    return S_OK;
  }
  HRESULT NeedsNewObject(BSTR encyclopediaId, BSTR user, VARIANT_BOOL* out) override {
    // After Open for "A", any user of "A" gives false. After OpenForUser for "A" and "ann", asking
    // for "A" and "bob" gives true, and so does any other encyclopedia or an object never opened.
    KVOV_ENTER(out, "Overseer.NeedsNewObject", Text(encyclopediaId), Text(user));
    *out = Flag(!open_ || Text(encyclopediaId) != id_ || (forUser_ && Text(user) != user_));
    return S_OK;
  }
  HRESULT GetCatalog(BSTR encyclopediaId, BSTR user, IOverseerCatalog** out) override {
    KVOV_ENTER(out, "Overseer.GetCatalog", Text(encyclopediaId), Text(user));
    const Catalog* c = nullptr;
    // Must live as long as c, which points into it; the view below copies both records before this
    // goes out of scope.
    CatalogFile file;
    if (HRESULT hr = Lookup(encyclopediaId, file, c); FAILED(hr) || c == nullptr) return hr;
    const CatalogUser* u = c->FindUser(Text(user));
    // Out is already null, so an unknown user reads as "no catalog" and not as an error.
    if (u == nullptr) return S_OK;
    return Hand(new CatalogView(*c, *u), out);
  }
  HRESULT GetUserAccess(BSTR encyclopediaId, BSTR user, IOverseerUserAccess** out) override {
    KVOV_ENTER(out, "Overseer.GetUserAccess", Text(encyclopediaId), Text(user));
    const Catalog* c = nullptr;
    CatalogFile file;
    if (HRESULT hr = Lookup(encyclopediaId, file, c); FAILED(hr) || c == nullptr) return hr;
    // Unlike GetCatalog, this does not look the user up: an unlisted user still gets an object,
    // which then reports the user as not available.
    return Hand(new UserAccess(*c, Text(user)), out);
  }
  HRESULT GetIlac(BSTR encyclopediaId, BSTR user, IOverseerIlac** out) override {
    KVOV_ENTER(out, "Overseer.GetIlac", Text(encyclopediaId), Text(user));
    const Catalog* c = nullptr;
    CatalogFile file;
    if (HRESULT hr = Lookup(encyclopediaId, file, c); FAILED(hr) || c == nullptr) return hr;
    // An unlisted user gets an object too; its States collection is then empty unless the catalog
    // holds state records under that name.
    return Hand(new Ilac(*c, Text(user)), out);
  }

 private:
  // The object answers only for the encyclopedia it was set up for.
  HRESULT Lookup(BSTR encyclopediaId, CatalogFile& file, const Catalog*& c) const {
    // Asking for another encyclopedia, or before an open call, is an error, whereas an id missing
    // from the file gives S_OK with c null.
    if (!open_ || Text(encyclopediaId) != id_) return E_INVALIDARG;
    // The file is filled before the search because c points into the caller's copy; assigning to
    // it afterwards would leave c dangling.
    file = ReadCatalog(CatalogPath());
    c = file.Find(id_);
    return S_OK;
  }

  std::string id_;
  std::string user_;
  bool open_ = false;
  // Tells an object opened without a user, which suits any user, from one opened for a user whose
  // text is empty.
  bool forUser_ = false;
};

#undef KVOV_ENTER

}  // namespace

const CLSID& OverseerClsid() {
  // Parsed once, at the first call, so it does not depend on the order in which globals are
  // initialized; the reference stays valid afterwards.
  static const CLSID id = kvcom::guid_from_string("{9BF4E297-2C8C-42AC-916D-E0F50BE81991}");
  return id;
}

uint32_t RegisterInProcess() {
  // The function at the end is the factory, run for each creation. Like the methods, it refuses a
  // null out before logging and clears it before anything can fail.
  return kvcom::register_class({OverseerClsid(), "Overseer.Server.1", "Overseer.Server",
                                "Overseer Class", "Both", [](REFIID iid, void** out) -> HRESULT {
                                  if (out == nullptr) return E_POINTER;
                                  *out = nullptr;
                                  if (HRESULT hr = Enter("Overseer.Create"); FAILED(hr)) return hr;
                                  auto* o = new Overseer();
                                  // Holds the object during the query; when the requested
                                  // interface is supported, the reference left after Release is
                                  // the caller's.
                                  o->AddRef();
                                  HRESULT hr = o->QueryInterface(iid, out);
                                  o->Release();
                                  return hr;
                                }});
}

std::vector<std::string> CallLog() {
  // Returns a copy made under the lock, so a test can walk it while other calls go on logging.
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_log;
}

void ClearCallLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log.clear();
}

void FailMethod(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The name must equal the logged one exactly, such as "Permissions.Count"; a name that matches
  // no method has no effect.
  g_failing.push_back(name);
}

void ClearFailures() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Lifts all failures at once and leaves the call log as it is.
  g_failing.clear();
}

}  // namespace kvoverseer
