/*
 * Finds and creates COM classes from two sources: factories registered at run time and kept in
 * memory, and a tab-separated file that maps a CLSID or ProgID to a server module.
 * CoCreateInstance goes through CoGetClassObject, which tries the run-time table, then the file,
 * and then loads the module and calls its DllGetClassObject. On the server side, ServerModule
 * answers that call from its object map and maintains its own records in the file. g_mutex guards
 * the table, the module cache and file rewrites; it is not recursive, so a function holding it
 * must not call another that locks it.
 */
#include "kvcom/registry.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "kvappcore/installed_folders.h"
#include "kvappcore/kvdutils.h"
#include "kvos/module.h"

namespace {

// The two ProgIDs stay empty for a factory that comes straight through CoRegisterClassObject.
// register_class fills them in afterwards, and until then CLSIDFromProgID does not find the entry.
struct RuntimeClass {
  uint32_t cookie;
  CLSID clsid;
  std::string progid, version_independent_progid;
  IUnknown* factory;  // holds a reference
};

std::mutex g_mutex;
std::vector<RuntimeClass> g_runtime;
uint32_t g_next_cookie = 1;
std::map<std::string, void*> g_modules;  // loaded server modules by path

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT (*)();

bool make_dirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Empty fields are kept so that column positions stay fixed: two tabs side by side yield an empty
// string between them.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t t = line.find('\t', start);
    out.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return out;
}

// A file that cannot be opened reads as no records, so a first registration starts from nothing.
// registry_add and registry_remove rewrite the file from this result, so a line skipped here does
// not survive the next rewrite.
std::vector<kvcom::ClassRecord> read_records(const std::string& path) {
  std::vector<kvcom::ClassRecord> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // getline takes off just the line feed; the carriage return of a CRLF file would otherwise end
    // up in the last column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split_tabs(line);
    if (f.size() < 6) continue;
    kvcom::ClassRecord r;
    if (FAILED(CLSIDFromString(f[0].c_str(), &r.clsid))) continue;
    r.progid = f[1];
    r.version_independent_progid = f[2];
    r.description = f[3];
    r.module_path = f[4];
    r.threading_model = f[5];
    out.push_back(std::move(r));
  }
  return out;
}

// Tabs and line breaks separate fields and records in the file, so one inside a value would shift
// the columns that read_records sees.
std::string clean(const std::string& s) {
  std::string r;
  for (char c : s) r += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  return r;
}

// Writes a temporary file beside the target and renames it over the old one. The rename replaces
// the file in one step, so a reader, which takes no lock, sees either the old content or the new
// content whole.
HRESULT write_records(const std::string& path, const std::vector<kvcom::ClassRecord>& records) {
  if (!make_dirs(path)) return REGDB_E_WRITEREGDB;
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return REGDB_E_WRITEREGDB;
    out << "# CLSID\tProgID\tVersionIndependentProgID\tDescription\tInprocServer\tThreadingModel\n";
    for (const auto& r : records)
      out << kvcom::guid_to_string(r.clsid) << '\t' << clean(r.progid) << '\t'
          << clean(r.version_independent_progid) << '\t' << clean(r.description) << '\t'
          << clean(r.module_path) << '\t' << clean(r.threading_model) << '\n';
    // Buffered output may fail as late as the flush, so the stream is tested after it; a truncated
    // file must not replace a good one.
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      return REGDB_E_WRITEREGDB;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return REGDB_E_WRITEREGDB;
  }
  return S_OK;
}

// An empty ProgID matches nothing, so classes without one do not displace each other in
// registry_add.
bool same_progid(const std::string& a, const std::string& b) {
  return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A class factory over one entry of a server module's object map.
class EntryFactory : public kvcom::FactoryBase {
 public:
  EntryFactory(const kvcom::ClassEntry& entry, kvcom::ModuleCounter* counter)
      : FactoryBase(counter), entry_(entry) {}

 protected:
  HRESULT create(REFIID iid, void** out) override {
    if (!entry_.create) return E_NOTIMPL;
    // The caller of a COM method expects an HRESULT, so an exception from the entry's create
    // function is stopped here.
    try {
      return entry_.create(iid, out);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  // A reference, not a copy, so the entry must outlive the factory. ServerModule keeps its entries
  // in classes_, and OwnedEntryFactory deletes its own in its destructor.
  const kvcom::ClassEntry& entry_;
};

// A factory that owns its entry, for classes registered at run time.
class OwnedEntryFactory : public EntryFactory {
 public:
  OwnedEntryFactory(kvcom::ClassEntry* entry, kvcom::ModuleCounter* counter)
      : EntryFactory(*entry, counter), owned_(entry) {}
  ~OwnedEntryFactory() override { delete owned_; }

 private:
  kvcom::ClassEntry* owned_;
};

}  // namespace

namespace kvcom {

// The first source with a non-empty answer wins: the environment variable, the setting, the
// installed state folder, then a per-user path that ends at /tmp when no home is known. The path
// is worked out afresh on each call.
std::string registry_path() {
  if (const char* env = std::getenv("KV_COM_REGISTRY"); env && *env) return env;
  char buf[1024];
  if (KVDUtils_ReadSetting("COM", "RegistryFile", "", buf, sizeof buf) > 0) return buf;
  std::string installed = kvappcore::installed_state_folder(kvappcore::library_folder());
  if (!installed.empty()) return installed + "com-registry.tsv";
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = "/tmp";
  return base + "/kv/com-registry.tsv";
}

// Replaces rather than duplicates: an old record with the same CLSID goes, and so does another
// class's record that clashes on a ProgID. The lock spans both the read and the write, so two
// threads cannot rewrite from the same old list.
HRESULT registry_add(const ClassRecord& record) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string path = registry_path();
  std::vector<ClassRecord> all = read_records(path), kept;
  for (auto& r : all) {
    if (r.clsid == record.clsid) continue;
    if (same_progid(r.progid, record.progid) || same_progid(r.progid, record.version_independent_progid) ||
        same_progid(r.version_independent_progid, record.version_independent_progid))
      continue;
    kept.push_back(std::move(r));
  }
  kept.push_back(record);
  return write_records(path, kept);
}

HRESULT registry_remove(REFCLSID clsid) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string path = registry_path();
  std::vector<ClassRecord> all = read_records(path), kept;
  for (auto& r : all)
    if (r.clsid != clsid) kept.push_back(std::move(r));
  // Moving records out does not shrink all, so equal sizes mean that nothing matched. S_FALSE is a
  // success code, and the file is left untouched.
  if (kept.size() == all.size()) return S_FALSE;
  return write_records(path, kept);
}

std::vector<ClassRecord> registry_records() { return read_records(registry_path()); }

std::optional<ClassRecord> registry_find(REFCLSID clsid) {
  for (auto& r : registry_records())
    if (r.clsid == clsid) return r;
  return std::nullopt;
}

std::optional<ClassRecord> registry_find_progid(const std::string& progid) {
  for (auto& r : registry_records())
    if (same_progid(r.progid, progid) || same_progid(r.version_independent_progid, progid)) return r;
  return std::nullopt;
}

// Registers a private copy of the entry, so the caller's may go away. The lock is taken after
// CoRegisterClassObject returns because that function locks g_mutex itself; the ProgIDs are then
// attached by cookie.
uint32_t register_class(const ClassEntry& entry, ModuleCounter* counter) {
  auto* f = new OwnedEntryFactory(new ClassEntry(entry), counter ? counter : &default_module());
  uint32_t cookie = 0;
  CoRegisterClassObject(entry.clsid, static_cast<IClassFactory*>(f), CLSCTX_INPROC_SERVER, 0, &cookie);
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& r : g_runtime)
    if (r.cookie == cookie) {
      r.progid = entry.progid;
      r.version_independent_progid = entry.version_independent_progid;
    }
  return cookie;
}

ServerModule::ServerModule(std::vector<ClassEntry> classes) : classes_(std::move(classes)) {}

// The factory refers to an entry in classes_ and to counter_, so this ServerModule must outlive
// the factories it gives out.
HRESULT ServerModule::get_class_object(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& e : classes_) {
    if (e.clsid != clsid) continue;
    auto* f = new (std::nothrow) EntryFactory(e, &counter_);
    if (!f) return E_OUTOFMEMORY;
    f->AddRef();
    HRESULT hr = f->QueryInterface(iid, out);
    f->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerModule::can_unload_now() const { return counter_.count() == 0 ? S_OK : S_FALSE; }

// Records the path of the module that contains the given address, so a server passes the address
// of something of its own. It stops at the first failure, and classes added before that stay
// registered.
HRESULT ServerModule::register_server(const void* address_in_module) {
  char path[4096];
  HMODULE m = KvModuleFromAddress(address_in_module);
  if (!m || GetModuleFileNameA(m, path, sizeof path) == 0) return SELFREG_E_CLASS;
  for (const auto& e : classes_) {
    ClassRecord r{e.clsid, e.progid, e.version_independent_progid, e.description, path,
                  e.threading_model};
    if (FAILED(registry_add(r))) return SELFREG_E_CLASS;
  }
  return S_OK;
}

// Carries on after a failure so that the remaining classes are still removed. A class missing from
// the file gives S_FALSE, which does not count as a failure.
HRESULT ServerModule::unregister_server() {
  HRESULT result = S_OK;
  for (const auto& e : classes_)
    if (FAILED(registry_remove(e.clsid))) result = SELFREG_E_CLASS;
  return result;
}

}  // namespace kvcom

extern "C" {

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, uint32_t) { return S_OK; }
void CoUninitialize(void) {}

// The table holds its own reference until CoRevokeClassObject. One CLSID may be registered more
// than once; CoGetClassObject uses the earliest entry still in the table.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, uint32_t, uint32_t, uint32_t* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_mutex);
  factory->AddRef();
  *cookie = g_next_cookie++;
  g_runtime.push_back({*cookie, clsid, {}, {}, factory});
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
  IUnknown* f = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_runtime.begin(); it != g_runtime.end(); ++it) {
      if (it->cookie == cookie) {
        f = it->factory;
        g_runtime.erase(it);
        break;
      }
    }
  }
  if (!f) return E_INVALIDARG;
  // Released after the lock is dropped: this may destroy the factory, and code run from there
  // could call a function that locks g_mutex.
  f->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t, void*, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& r : g_runtime)
      if (r.clsid == clsid) {
        factory = r.factory;
        // The reference is taken under the lock, so a revoke on another thread cannot free the
        // factory before QueryInterface runs.
        factory->AddRef();
        break;
      }
  }
  if (factory) {
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  }
  std::optional<kvcom::ClassRecord> rec = kvcom::registry_find(clsid);
  if (!rec || rec->module_path.empty()) return REGDB_E_CLASSNOTREG;
  void* handle;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // One handle is kept per path, so the single dlclose in CoFreeUnusedLibraries balances the
    // single dlopen.
    auto it = g_modules.find(rec->module_path);
    if (it != g_modules.end()) {
      handle = it->second;
    } else {
      handle = dlopen(rec->module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) return CO_E_DLLNOTFOUND;
      g_modules[rec->module_path] = handle;
    }
  }
  auto get = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!get) return CO_E_DLLNOTFOUND;
  return get(clsid, iid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IClassFactory* f = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&f));
  if (FAILED(hr)) return hr;
  hr = f->CreateInstance(outer, iid, out);
  f->Release();
  return hr;
}

// Text that begins with a brace is read as a CLSID. Otherwise run-time classes come before the
// file, the same precedence as in CoGetClassObject.
HRESULT CLSIDFromProgID(const char* progid, CLSID* out) {
  if (!progid || !out) return E_INVALIDARG;
  if (progid[0] == '{') return CLSIDFromString(progid, out);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& r : g_runtime)
      if (same_progid(r.progid, progid) || same_progid(r.version_independent_progid, progid)) {
        *out = r.clsid;
        return S_OK;
      }
  }
  std::optional<kvcom::ClassRecord> rec = kvcom::registry_find_progid(progid);
  if (!rec) return CO_E_CLASSSTRING;
  *out = rec->clsid;
  return S_OK;
}

// A module is unloaded when its DllCanUnloadNow answers S_OK; one without that export stays
// loaded.
void CoFreeUnusedLibraries(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_modules.begin(); it != g_modules.end();) {
    auto can = reinterpret_cast<CanUnloadFn>(dlsym(it->second, "DllCanUnloadNow"));
    if (can && can() == S_OK) {
      dlclose(it->second);
      it = g_modules.erase(it);
    } else {
      ++it;
    }
  }
}

}  // extern "C"
