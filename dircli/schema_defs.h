// What every backend's schema calls share: the schema reads' result buffers made from a compiled schema, and the lists of a layout definition request.
//
// Called on the context's own thread, inside the backend's call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dircli/context.h"
#include "dircli/status.h"
#include "dircli/store/schema.h"

namespace dircli {

// Fills result with the definitions of schema that the read asks for (all, or the names of
// request), from the iteration's position on, as KrDSReadLayoutDefs and KrDSReadFieldTypeDefs
// answer (schema_read.cpp).
Status ReadLayoutDefsOf(Context& ctx, const store::Schema& schema, uint32_t info_type, uint32_t all,
                        KrBufferHandle request, int32_t* iteration, KrBufferHandle result);
Status ReadFieldTypeDefsOf(Context& ctx, const store::Schema& schema, uint32_t info_type,
                           uint32_t all, KrBufferHandle request, int32_t* iteration,
                           KrBufferHandle result);

// The five item lists of a layout definition request, by store::ItemList (schema_define.cpp).
using LayoutLists = std::array<std::vector<std::string>, 5>;
Result<LayoutLists> LayoutListsOf(KrBufferHandle request);

}  // namespace dircli
