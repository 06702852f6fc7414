/*
 * Checks the COM layer from the object up: reference counts and interface queries, class factories
 * and the module's unload state, the registry file and creation by class id or ProgID, and the
 * error texts. A ClassEntry describes the test class; a ServerModule serves it through a factory,
 * or register_class makes it known in the process. Objects and factories count on their module,
 * which may unload only when that count and the server locks are gone. Tests that touch the
 * registry file steer it with KV_COM_REGISTRY and unset it afterwards.
 */
#include "kvcom/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

const CLSID kClsid = kvcom::guid_from_string("{5506F481-61D7-4D41-94E4-347C4DE4F911}");
const IID kIidCounter = kvcom::guid_from_string("{0406AB22-D340-4CBC-ADFA-2C3DC214A2D6}");

struct ICounter : IDispatch {
  virtual HRESULT Next(int32_t* value) = 0;

 protected:
  // Protected, so that nobody can delete an object through the interface; it goes away through
  // Release.
  ~ICounter() = default;
};

// A COM object written out by hand. It counts its living instances, so a test can see the very
// moment when the last reference destroys it.
class Counter : public kvcom::DispatchStub<ICounter>, public kvcom::RefCount {
 public:
  explicit Counter(kvcom::ModuleCounter* m) : RefCount(m) { ++live; }
  ~Counter() override { --live; }
  // On success the caller receives a reference of its own, hence the AddRef. For an unknown
  // interface the out pointer is cleared, so a caller does not keep a stale value.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIidCounter) {
      *out = static_cast<ICounter*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return add_ref(); }
  ULONG Release() override { return release(); }
  HRESULT Next(int32_t* value) override {
    *value = ++n_;
    return S_OK;
  }
  static int live;

 private:
  int32_t n_ = 0;
};
int Counter::live = 0;

// The module whose counter new Counter objects use. The creation function in entry() captures
// nothing and reads this pointer when it runs, so a test must set it before creating an object,
// and the module must outlive its objects.
kvcom::ServerModule* g_module = nullptr;

}  // namespace

// This id must stay equal to kIidCounter: the tests query with that constant, while Counter2
// compares it with InterfaceId<ICounter>.
KVCOM_INTERFACE_ID(ICounter, "{0406AB22-D340-4CBC-ADFA-2C3DC214A2D6}");

namespace {

// The same class written with the generic object template.
class Counter2 : public kvcom::Object<kvcom::DispatchStub<ICounter>, ISupportErrorInfo> {
 public:
  HRESULT Next(int32_t* value) override {
    *value = 42;
    return S_OK;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    return iid == InterfaceId<ICounter>::get() ? S_OK : S_FALSE;
  }
};

TEST(ComObject, AnswersEachInterfaceAndCountsReferences) {
  // Only the difference from this value is compared, since the default module is shared by the
  // whole process.
  long before = kvcom::default_module().count();
  auto* obj = new Counter2();
  // A new object starts without references, so the creator takes the first one itself.
  obj->AddRef();
  EXPECT_EQ(kvcom::default_module().count(), before + 1);
  kvcom::ComPtr<ISupportErrorInfo> sei;
  kvcom::ComPtr<IDispatch> disp;
  kvcom::ComPtr<ICounter> counter;
  kvcom::ComPtr<IUnknown> unk1, unk2;
  ASSERT_EQ(obj->QueryInterface(IID_ISupportErrorInfo, sei.out_void()), S_OK);
  ASSERT_EQ(sei->QueryInterface(IID_IDispatch, disp.out_void()), S_OK);
  ASSERT_EQ(disp->QueryInterface(kIidCounter, counter.out_void()), S_OK);
  int32_t v = 0;
  counter->Next(&v);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(kIidCounter), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  // Identity: IUnknown from any interface is the same pointer.
  ASSERT_EQ(sei->QueryInterface(IID_IUnknown, unk1.out_void()), S_OK);
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, unk2.out_void()), S_OK);
  EXPECT_EQ(unk1.get(), unk2.get());
  void* none = nullptr;
  EXPECT_EQ(obj->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  // Six references exist here: the creator's and those of sei, disp, counter, unk1 and unk2. The
  // refused query added none, so giving up the first leaves 5.
  EXPECT_EQ(obj->Release(), 5u);
  sei = {};
  disp = {};
  counter = {};
  unk1 = {};
  // unk2 alone still keeps the object alive.
  EXPECT_EQ(kvcom::default_module().count(), before + 1);
  unk2 = {};
  EXPECT_EQ(kvcom::default_module().count(), before);
}

// Describes the Counter class with its two ProgIDs, its display name, its threading model and the
// function that creates an object.
kvcom::ClassEntry entry() {
  return {kClsid, "KVTEST.Counter.1", "KVTEST.Counter", "Counter Class", "Both",
          [](REFIID iid, void** out) {
            auto* c = new Counter(&g_module->counter());
            // Holds the object during the query. On success the count goes 1, 2, 1 and the caller
            // has the one reference left; on failure the Release below destroys the object, so
            // nothing leaks.
            c->AddRef();
            HRESULT hr = c->QueryInterface(iid, out);
            c->Release();
            return hr;
          }};
}

// Gives each test a registry file of its own. The folder "sub" is not created here, so registering
// a class has to create it.
class RegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvcomXXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/sub/com-registry.tsv";
    setenv("KV_COM_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KV_COM_REGISTRY");
    // The order matters, because rmdir removes only empty folders: first the file, then "sub",
    // then the folder itself.
    std::remove(path_.c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

// Reading accepts either case and missing braces; writing gives upper case with braces. One digit
// too few or a "+" in place of a hyphen is refused.
TEST(Guid, TextForms) {
  CLSID c;
  EXPECT_EQ(CLSIDFromString("{9bf4e297-2c8c-42ac-916d-e0f50be81991}", &c), S_OK);
  EXPECT_EQ(kvcom::guid_to_string(c), "{9BF4E297-2C8C-42AC-916D-E0F50BE81991}");
  EXPECT_EQ(CLSIDFromString("9BF4E297-2C8C-42AC-916D-E0F50BE81991", &c), S_OK);
  EXPECT_EQ(CLSIDFromString("{9BF4E297-2C8C-42AC-916D-E0F50BE8199}", &c), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString("{9BF4E297+2C8C-42AC-916D-E0F50BE81991}", &c), CO_E_CLASSSTRING);
  GUID g;
  ASSERT_EQ(CoCreateGuid(&g), 0);
  // 36 characters and the terminator.
  char lower[37];
  KvGuidToString(&g, lower);
  EXPECT_EQ(kvcom::guid_from_string(lower), g);
}

TEST(ServerModule, ReferenceCountsAndModuleLocks) {
  kvcom::ServerModule module({entry()});
  g_module = &module;
  EXPECT_EQ(module.can_unload_now(), S_OK);
  kvcom::ComPtr<IClassFactory> factory;
  ASSERT_EQ(module.get_class_object(kClsid, IID_IClassFactory, factory.out_void()), S_OK);
  EXPECT_EQ(module.can_unload_now(), S_FALSE);  // the factory keeps the module
  ICounter* raw = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidCounter, reinterpret_cast<void**>(&raw)), S_OK);
  EXPECT_EQ(Counter::live, 1);
  // The answer 2 shows that CreateInstance handed out exactly one reference.
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  void* agg = nullptr;
  // A non-null outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(raw, kIidCounter, &agg), CLASS_E_NOAGGREGATION);
  // Starts as a non-null value, so the check below proves that a failed query clears it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(raw->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  factory = kvcom::ComPtr<IClassFactory>();
  EXPECT_EQ(module.can_unload_now(), S_FALSE);  // the object keeps it
  EXPECT_EQ(factory.get(), nullptr);
  // Takes over the reference that raw already holds, without adding one; raw must not be released
  // separately after this.
  kvcom::ComPtr<ICounter> held = kvcom::ComPtr<ICounter>::attach(raw);
  kvcom::ComPtr<IDispatch> disp;
  ASSERT_EQ(held.query(&disp), S_OK);
  uint32_t n = 9;
  EXPECT_EQ(disp->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
  held = kvcom::ComPtr<ICounter>();
  EXPECT_EQ(Counter::live, 1);  // disp still holds it
  disp = kvcom::ComPtr<IDispatch>();
  EXPECT_EQ(Counter::live, 0);
  EXPECT_EQ(module.can_unload_now(), S_OK);
  // IID_IDispatch merely serves as an id that no class in the module has.
  EXPECT_EQ(module.get_class_object(IID_IDispatch, IID_IClassFactory, factory.out_void()),
            CLASS_E_CLASSNOTAVAILABLE);
  // The module is about to go out of scope, so the shared pointer must not keep its address.
  g_module = nullptr;
}

TEST(ServerModule, LockServerHoldsTheModule) {
  kvcom::ServerModule module({entry()});
  IClassFactory* f = nullptr;
  ASSERT_EQ(module.get_class_object(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  // The lock belongs to the module and not to the factory: it holds after this factory is
  // released, and another one fetched later can undo it.
  f->LockServer(1);
  f->Release();
  EXPECT_EQ(module.can_unload_now(), S_FALSE);
  ASSERT_EQ(module.get_class_object(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  f->LockServer(0);
  f->Release();
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

TEST_F(RegistryFile, RegisterServerWritesRecordsAndUnregisterRemovesThem) {
  kvcom::ServerModule module({entry()});
  ASSERT_EQ(module.register_server(reinterpret_cast<const void*>(&entry)), S_OK);
  std::ifstream in(path_);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find("{5506F481-61D7-4D41-94E4-347C4DE4F911}\tKVTEST.Counter.1\tKVTEST.Counter\t"
                           "Counter Class\t"),
            std::string::npos);
  auto rec = kvcom::registry_find(kClsid);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->threading_model, "Both");
  EXPECT_FALSE(rec->module_path.empty());
  CLSID c;
  // ProgIDs are found without regard to case, and the name without a version number leads to the
  // same class.
  EXPECT_EQ(CLSIDFromProgID("kvtest.counter", &c), S_OK);
  EXPECT_EQ(c, kClsid);
  // Registering again replaces the record rather than adding one.
  ASSERT_EQ(module.register_server(reinterpret_cast<const void*>(&entry)), S_OK);
  EXPECT_EQ(kvcom::registry_records().size(), 1u);
  ASSERT_EQ(module.unregister_server(), S_OK);
  EXPECT_FALSE(kvcom::registry_find(kClsid).has_value());
  EXPECT_EQ(CLSIDFromProgID("KVTEST.Counter", &c), CO_E_CLASSSTRING);
  // Removing a record that is not there is no failure, but S_FALSE tells it from a real removal.
  EXPECT_EQ(kvcom::registry_remove(kClsid), S_FALSE);
}

TEST_F(RegistryFile, UnregisteredClassAndMissingModule) {
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
            REGDB_E_CLASSNOTREG);
  // This record is complete, but its module file does not exist. The class is found and loading
  // fails, which gives a different code from a class without a record.
  kvcom::ClassRecord r{kClsid, "KVTEST.Counter.1", "KVTEST.Counter", "Counter Class",
                       dir_ + "/missing.so", "Both"};
  ASSERT_EQ(kvcom::registry_add(r), S_OK);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
            CO_E_DLLNOTFOUND);
  EXPECT_EQ(out, nullptr);
}

TEST(ClassRegistry, InProcessClassByClsidAndProgid) {
  kvcom::ServerModule module({entry()});
  g_module = &module;
  // The cookie identifies this registration and is needed to revoke it. Until then the class can
  // be found by its id and ProgIDs without a record file.
  uint32_t cookie = kvcom::register_class(entry());
  CLSID c;
  ASSERT_EQ(CLSIDFromProgID("KVTEST.Counter.1", &c), S_OK);
  ICounter* counter = nullptr;
  ASSERT_EQ(CoCreateInstance(c, nullptr, CLSCTX_ALL, kIidCounter, reinterpret_cast<void**>(&counter)), S_OK);
  int32_t v = 0;
  counter->Next(&v);
  counter->Next(&v);
  // Both calls reached the same object, which keeps its count between them.
  EXPECT_EQ(v, 2);
  counter->Release();
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // A cookie is good for one revocation only.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  void* out = nullptr;
  unsetenv("KV_COM_REGISTRY");
  // With the class revoked, creation turns to the registry file. A path that does not exist makes
  // sure that no record on the machine answers instead.
  setenv("KV_COM_REGISTRY", "/nonexistent/kv-registry.tsv", 1);
  EXPECT_EQ(CoCreateInstance(c, nullptr, CLSCTX_ALL, kIidCounter, &out), REGDB_E_CLASSNOTREG);
  unsetenv("KV_COM_REGISTRY");
  g_module = nullptr;
}

TEST(HResult, MessagesAndTheException) {
  EXPECT_EQ(kvcom::hresult_message(E_FAIL), "Unspecified error");
  EXPECT_EQ(kvcom::hresult_message(static_cast<HRESULT>(0x80040E31u)), "The query timed out.");
  // A code without a known text is shown as eight hex digits.
  EXPECT_EQ(kvcom::hresult_message(static_cast<HRESULT>(0x8BAD0001u)), "Unknown error 0x8BAD0001");
  EXPECT_EQ(DB_E_TIMEOUT, static_cast<HRESULT>(0x80040E31u));
  EXPECT_EQ(DB_E_INTEGRITYVIOLATION, static_cast<HRESULT>(0x80040E2Fu));
  EXPECT_EQ(DB_E_CONCURRENCYVIOLATION, static_cast<HRESULT>(0x80040E38u));
  EXPECT_EQ(E_FAIL, static_cast<HRESULT>(0x80004005u));
  kvcom::ComError e(E_POINTER, "Src", "Desc");
  EXPECT_EQ(e.Error(), E_POINTER);
  EXPECT_EQ(e.Source(), "Src");
  EXPECT_EQ(e.Description(), "Desc");
  EXPECT_EQ(e.ErrorMessage(), "Invalid pointer");
  EXPECT_THROW(kvcom::check(E_INVALIDARG), kvcom::ComError);
  // Check throws only for failure codes. Other success codes come back unchanged, so a caller can
  // still tell S_FALSE from S_OK.
  EXPECT_EQ(kvcom::check(S_FALSE), S_FALSE);
}

}  // namespace
