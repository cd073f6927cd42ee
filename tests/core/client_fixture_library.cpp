// A stand-in client library for the feature detection tests: one iterator operation, no others.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t KrDSItrCount(std::uint32_t,
                                                                            std::int32_t,
                                                                            std::int32_t* count) {
  *count = 3;
  return 0;
}
