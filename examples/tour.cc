// A tour of a file-repository encyclopedia through the exported interface.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::printf("encyclopedia folder: %s\n", argv[1]);
  return 0;
}
