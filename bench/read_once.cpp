// Reads a file whole the best floor's way (bench/floor.h), writes one line and ends: reading
// the file alone as a program does it, in a process of its own, whose pages are new.
#include <cstdio>

#include "bench/floor.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_once FILE\n");
    return 2;
  }
  const auto buffer = qelt::bench::ReadWhole(argv[1]);
  if (!buffer) return 1;
  std::printf("%zu bytes\n", buffer->size());
  return 0;
}
