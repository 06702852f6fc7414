// A tour of a file-repository encyclopedia through the exported interface, in
// the order of calls the application makes.
#include <cstdio>
#include <string>

#include "kvdbio/kvdbio.h"

namespace {

// The application's tables of defined types and valid relations; all zero
// here, so every type and relation is accepted.
uint8_t g_class3Types[1287];
uint8_t g_class1Types[280];
uint8_t g_relations[188];

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // The folder in its normalised form, ending in a separator.
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';

  // 1. Start the library: settings, locale and the global handle.
  if (vKVDBIO_InitGlobal() == nullptr) {
    std::fprintf(stderr, "the library could not start\n");
    return 1;
  }
  std::printf("library started\n");

  // 2. A handle of our own, set up for a file repository.
  EncyclopediaHandle* ency = nullptr;
  if (KVDBIO_MallocControlBlock(&ency) != 0) {
    std::fprintf(stderr, "no handle could be allocated\n");
    return 1;
  }
  const uint32_t retryTotalMs = 3000;
  KVDBIO_InitializeControlBlock(ency, 0, retryTotalMs, 100, "tour", 0, /*sqlSwitch=*/0,
                                /*overseerLink=*/0, /*sqlRepository=*/0, nullptr);
  KVDBSetGlobals_E(ency, nullptr, nullptr, "Tour", nullptr, nullptr);
  std::printf("handle allocated and set up for a file repository, user \"tour\"\n");

  // 3. Select the encyclopedia in the folder.
  if (KVDBIOIsDBasePath(folder.c_str()) == 0) {
    std::fprintf(stderr, "%s is not a folder\n", folder.c_str());
    KVDBIO_FreeControlBlock(&ency);
    return 1;
  }
  KVDBIO_InitialOpenEncy(folder.c_str(), "", g_class3Types, g_class1Types, g_relations, 0, ency);
  if (ency->IoResult != 0) {
    std::fprintf(stderr, "selecting %s failed (%d)\n", folder.c_str(), ency->IoResult);
    KVDBIO_FreeControlBlock(&ency);
    return 1;
  }
  std::printf("encyclopedia selected: %s (store type %d)\n", ency->encyPath, ency->StoreType);

  // 4. Done: release the handle.
  KVDBIO_FreeControlBlock(&ency);
  std::printf("handle released\n");
  return 0;
}
