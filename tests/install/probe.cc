// Prints what an installed copy finds at run time: the text of one number from
// its strings file, then the default place of its COM registration records.
#include <cstdio>
#include <cstdlib>

#include "kvappcore/strings.h"
#include "kvcom/registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s NUMBER\n", argv[0]);
    return 2;
  }
  unsigned id = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  std::printf("%s\n%s\n", KVXResGetLocalStringPtr(id), kvcom::registry_path().c_str());
  return 0;
}
