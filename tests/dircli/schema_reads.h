// Schema reads through the C API into plain records, read in as many result buffers as they take.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {

// Drains a schema read into plain vectors. Each function repeats its read call with one iteration
// value, which starts at -1 and is -1 again after the last part, and unpacks a part before asking
// for the next. The get calls take no index, so they must follow the order of the data: a layout's
// definition, then its five item lists, then the next layout. ReadLayouts hands a failed read back
// to its caller, while ReadFieldTypes records it as a test failure.
struct LayoutRead {
  std::string name;
  uint32_t flags = 0;
  std::vector<std::string> lists[5];
};

// Definitions of the named layouts (all when names is empty), read in parts of size bytes.
inline KrResult ReadLayouts(KrContextHandle ctx, const std::vector<std::string>& names,
                            uint32_t size, std::vector<LayoutRead>* out) {
  Buf request(4096), result(size);
  EXPECT_EQ(KrDSInitBuffer(ctx, KR_OP_READ_SCHEMA_DEFS, request), KR_OK);
  for (const std::string& n : names) EXPECT_EQ(KrDSPutItem(ctx, request, n.c_str()), KR_OK);
  int32_t iteration = -1;
  do {
    KrResult r =
        KrDSReadLayoutDefs(ctx, KR_SCHEMA_INFO_LISTS, names.empty(), request, &iteration, result);
    // Layouts unpacked from earlier parts stay in out when a later read fails.
    if (r != KR_OK) return r;
    uint32_t count = 0;
    EXPECT_EQ(KrDSGetLayoutCount(ctx, result, &count), KR_OK);
    for (uint32_t i = 0; i < count; ++i) {
      LayoutRead l;
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      KrLayoutDefRecord def{};
      EXPECT_EQ(KrDSGetLayoutDef(ctx, result, name, &def), KR_OK);
      l.name = name;
      l.flags = def.flags;
      for (auto& list : l.lists) {
        uint32_t items = 0;
        EXPECT_EQ(KrDSGetItemCount(ctx, result, &items), KR_OK);
        for (uint32_t k = 0; k < items; ++k) {
          // Reuses the buffer that held the layout's own name, which l.name has copied by now.
          EXPECT_EQ(KrDSGetItem(ctx, result, name), KR_OK);
          list.emplace_back(name);
        }
      }
      out->push_back(std::move(l));
    }
  } while (iteration != -1);
  return KR_OK;
}

inline std::vector<std::pair<std::string, KrFieldTypeDefRecord>> ReadFieldTypes(
    KrContextHandle ctx) {
  std::vector<std::pair<std::string, KrFieldTypeDefRecord>> out;
  Buf result(4096);
  int32_t iteration = -1;
  do {
    // The 1 asks for all types, so no request buffer is needed and 0 stands in its place.
    EXPECT_EQ(KrDSReadFieldTypeDefs(ctx, KR_SCHEMA_INFO_DEFS, 1, 0, &iteration, result), KR_OK);
    uint32_t count = 0;
    EXPECT_EQ(KrDSGetFieldCount(ctx, result, &count), KR_OK);
    for (uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      KrFieldTypeDefRecord def{};
      EXPECT_EQ(KrDSGetFieldTypeDef(ctx, result, name, &def), KR_OK);
      out.emplace_back(name, def);
    }
  } while (iteration != -1);
  return out;
}

}  // namespace dircli::testing
