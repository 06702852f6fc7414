// Object creation by CLSID and ProgID, the in-process class registry, and the
// registration records that in-process servers write with DllRegisterServer.
//
// Records live in a tab-separated file, one class a line:
//   CLSID <TAB> ProgID <TAB> version-independent ProgID <TAB> description
//   <TAB> module path <TAB> threading model
// Its path is the environment variable KV_COM_REGISTRY, else the setting
// [COM] RegistryFile, else, for an installed copy, com-registry.tsv in its
// state folder (<prefix>/var/lib/kvrepo/, /var/lib/kvrepo/ under /usr), so the
// records name the modules of that copy; else, in a build tree,
// $XDG_CONFIG_HOME/kv/com-registry.tsv (~/.config/kv/com-registry.tsv).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kvcom/unknown.h"

enum : uint32_t {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_ALL = 0x17,
};

extern "C" {
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, uint32_t flags);
void CoUninitialize(void);
// Looks in the classes registered in this process first, then in the
// registration records, whose server module is loaded and asked through its
// DllGetClassObject.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out);
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* reserved, REFIID iid, void** out);
HRESULT CLSIDFromProgID(const char* progid, CLSID* out);
// Makes a class object creatable in this process (no record is written);
// *cookie identifies it for CoRevokeClassObject.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, uint32_t context, uint32_t flags,
                              uint32_t* cookie);
HRESULT CoRevokeClassObject(uint32_t cookie);
// Releases server modules that answer S_OK to DllCanUnloadNow.
void CoFreeUnusedLibraries(void);
}

namespace kvcom {

struct ClassRecord {
  CLSID clsid{};
  std::string progid;
  std::string version_independent_progid;
  std::string description;
  std::string module_path;
  std::string threading_model;
};

// Path of the registration records file in force.
std::string registry_path();
// Replaces the record of the same CLSID (and any record that holds one of its
// ProgIDs); the file is rewritten whole and renamed into place.
HRESULT registry_add(const ClassRecord& record);
// S_FALSE when there was no such record.
HRESULT registry_remove(REFCLSID clsid);
std::vector<ClassRecord> registry_records();
std::optional<ClassRecord> registry_find(REFCLSID clsid);
std::optional<ClassRecord> registry_find_progid(const std::string& progid);

// A class an in-process server offers.
struct ClassEntry {
  CLSID clsid;
  std::string progid;                     // "KVADOIO.ShowHistory.1"
  std::string version_independent_progid; // "KVADOIO.ShowHistory"
  std::string description;                // "ShowHistory Class"
  std::string threading_model;            // "Both"
  // Makes a new object and answers QueryInterface(iid) on it.
  std::function<HRESULT(REFIID iid, void** out)> create;
};

// Makes a class creatable by CLSID and ProgID in this process only (no record
// is written), as CoRegisterClassObject does with a factory; returns the
// cookie for CoRevokeClassObject.
uint32_t register_class(const ClassEntry& entry, ModuleCounter* counter = nullptr);

// The object map and the counters of one server module, for the four Dll*
// exports a shared library provides:
//   extern "C" HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** o) {
//     return g_module.get_class_object(c, i, o); }
//   ... can_unload_now(), register_server(), unregister_server().
// None of them raises.
class ServerModule {
 public:
  explicit ServerModule(std::vector<ClassEntry> classes);
  HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out);
  // S_OK when no object of the module lives and no lock is held, else S_FALSE.
  HRESULT can_unload_now() const;
  // Writes a record per class with the path of the shared library that holds
  // `address_in_module` (normally the address of the module's DllGetClassObject).
  HRESULT register_server(const void* address_in_module);
  HRESULT unregister_server();
  ModuleCounter& counter() { return counter_; }
  long lock_count() const { return counter_.count(); }
  const std::vector<ClassEntry>& classes() const { return classes_; }

 private:
  std::vector<ClassEntry> classes_;
  ModuleCounter counter_;
};

}  // namespace kvcom
