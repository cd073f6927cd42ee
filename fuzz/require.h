// Require: the fuzz targets' check of a property; one that fails names its line and aborts, which libFuzzer reports as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace riviz_fuzz {

inline void Require(bool condition, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "%s:%d: property does not hold\n", file, line);
  std::abort();
}

}  // namespace riviz_fuzz
