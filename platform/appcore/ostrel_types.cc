/*
 * Looks up the display name of an entity class in the settings, with "Class 3" as the fallback for
 * class 3; the returned pointer holds until the same thread's next call.
 */
#include "kvappcore/ostrel_types.h"

#include <string>

#include "kvappcore/kvdutils.h"

namespace {
thread_local std::string t_major_name;
}

extern "C" {

const char* lpGetMajorTypeName(int entityClass) {
  char buffer[256];
  std::string key = std::to_string(entityClass);
  std::string def = "Class " + key;
  KVDUtils_ReadSetting("Type Names", key.c_str(), def.c_str(), buffer, sizeof(buffer));
  t_major_name = buffer;
  return t_major_name.c_str();
}

}  // extern "C"
