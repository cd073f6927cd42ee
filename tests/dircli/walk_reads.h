// Reading ordered walks in tests: the entries of a result buffer by leaf name, what one read hands out over all its parts, and a walk's position; the same for a walk of any backend.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dircli/include/kr_dircli.h"

namespace dircli::testing {

using WalkNames = std::vector<std::string>;

// The leaf of each entry's name in a result, with the first value of its first field after "/".
inline WalkNames LeavesOf(KrContextHandle c, KrBufferHandle out) {
  WalkNames names;
  uint32_t count = 0;
  EXPECT_EQ(KrDSGetEntryCount(c, out, &count), KR_OK);
  for (uint32_t i = 0; i < count; ++i) {
    char name[KR_MAX_DN_BYTES], field[KR_MAX_SCHEMA_NAME_BYTES];
    uint32_t fields = 0, values = 0, syntax = 0;
    EXPECT_EQ(KrDSGetEntryName(c, out, name, &fields, nullptr), KR_OK);
    std::string text = std::string(name).substr(0, std::string(name).find('.'));
    if (fields > 0 && KrDSGetFieldName(c, out, field, &values, &syntax) == KR_OK && values > 0) {
      char value[256];
      EXPECT_EQ(KrDSGetFieldValue(c, out, syntax, value), KR_OK);
      text += std::string("/") + value;
    }
    names.push_back(text);
  }
  return names;
}

enum WalkRead { kNext, kPrev, kCurrent };

// The entries one read of the walk hands out into buffers of size bytes, all parts of it when
// the buffer fills first; *parts counts the calls it took.
inline WalkNames TakeFromWalk(KrContextHandle c, KrIteratorHandle it, WalkRead read,
                              uint32_t count = 1, uint32_t size = 4096, int* parts = nullptr) {
  KrBufferHandle out = 0;
  EXPECT_EQ(KrDSAllocBuffer(size, &out), KR_OK);
  WalkNames names;
  int32_t iteration = -1;
  int made = 0;
  do {
    KrResult r = read == kNext   ? KrDSItrGetNext(it, count, &iteration, out)
                 : read == kPrev ? KrDSItrGetPrev(it, count, &iteration, out)
                                 : KrDSItrGetCurrent(it, &iteration, out);
    char detail[1024] = {};
    if (r != KR_OK) KrDSGetErrorDetail(c, detail, sizeof detail);
    EXPECT_EQ(r, KR_OK) << detail;
    if (r != KR_OK) break;
    ++made;
    for (std::string& n : LeavesOf(c, out)) names.push_back(std::move(n));
  } while (iteration != -1);
  KrDSFreeBuffer(out);
  if (parts) *parts = made;
  return names;
}

inline uint32_t WalkPosition(KrIteratorHandle it) {
  uint32_t p = 99;
  EXPECT_EQ(KrDSItrGetPosition(it, &p), KR_OK);
  return p;
}

}  // namespace dircli::testing
