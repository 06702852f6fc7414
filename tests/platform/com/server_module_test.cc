// The whole road of an in-process server: its DllRegisterServer writes the
// record, CoCreateInstance loads it by path, DllCanUnloadNow lets it go.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "kvcom/registry.h"

#ifdef KV_COM_TEST_SERVER
namespace {

using Fn = HRESULT (*)();

TEST(ServerModuleFile, RegisterLoadByPathAndUnload) {
  char tmpl[] = "/tmp/kvcomsrvXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/com-registry.tsv";
  // Must be set before the server registers itself, since DllRegisterServer writes its record to
  // the file named here.
  setenv("KV_COM_REGISTRY", path.c_str(), 1);

  // This handle keeps the library loaded to the end of the test, so the functions looked up in it
  // stay callable even after COM has let go of the module.
  void* h = dlopen(KV_COM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto reg = reinterpret_cast<Fn>(dlsym(h, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Fn>(dlsym(h, "DllUnregisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  auto rec = kvcom::registry_find_progid("KVTEST.Thing");
  ASSERT_TRUE(rec.has_value());
  EXPECT_NE(rec->module_path.find("kvcom_test_server"), std::string::npos) << rec->module_path;

  CLSID clsid;
  // The record was found above by the name without a version; here the versioned name gives the
  // class id.
  ASSERT_EQ(CLSIDFromProgID("KVTEST.Thing.1", &clsid), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  uint32_t n = 7;
  EXPECT_EQ(disp->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 0u);
  auto can_unload = reinterpret_cast<Fn>(dlsym(h, "DllCanUnloadNow"));
  EXPECT_EQ(can_unload(), S_FALSE);  // an object lives
  disp->Release();
  EXPECT_EQ(can_unload(), S_OK);
  // COM may now drop its hold on the idle module. The handle h still has one, so unreg below
  // remains valid.
  CoFreeUnusedLibraries();

  ASSERT_EQ(unreg(), S_OK);
  EXPECT_FALSE(kvcom::registry_find(clsid).has_value());
  // With the record gone the class is unknown, even though its library is still loaded.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&disp)),
            REGDB_E_CLASSNOTREG);
  // Only now, after the last call into the library, may the handle be closed.
  dlclose(h);
  unsetenv("KV_COM_REGISTRY");
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
#endif
