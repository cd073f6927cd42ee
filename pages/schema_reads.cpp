// Reading layout names and field type definitions in parts, for the pages.
#include "pages/schema_reads.h"

#include "directory/dir_buffer.h"
#include "schema/kr_syntax_ids.h"

namespace riviz {

KrResult ReadLayoutNames(KrContextHandle ctx, bool skip_unreadable,
                         const std::function<void(const char*)>& each) {
  DirBuffer result(DirBuffer::kDefaultSize);
  std::int32_t iteration = -1;
  do {
    KrResult status =
        KrDSReadLayoutDefs(ctx, KR_SCHEMA_INFO_NAMES, 1, 0, &iteration, result.handle());
    if (status != KR_OK) return status;
    std::uint32_t count = 0;
    status = KrDSGetLayoutCount(ctx, result.handle(), &count);
    if (status != KR_OK) return status;
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      status = KrDSGetLayoutDef(ctx, result.handle(), name, nullptr);
      if (status == KR_OK) {
        each(name);
      } else if (!skip_unreadable) {
        return status;
      }
    }
  } while (iteration != -1);
  return KR_OK;
}

KrResult ReadFieldTypeDefs(
    KrContextHandle ctx,
    const std::function<void(const char*, const KrFieldTypeDefRecord&)>& each) {
  DirBuffer result(DirBuffer::kDefaultSize);
  std::int32_t iteration = -1;
  do {
    KrResult status =
        KrDSReadFieldTypeDefs(ctx, KR_SCHEMA_INFO_DEFS, 1, 0, &iteration, result.handle());
    if (status != KR_OK) return status;
    std::uint32_t count = 0;
    status = KrDSGetFieldCount(ctx, result.handle(), &count);
    if (status != KR_OK) return status;
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      KrFieldTypeDefRecord def{};
      status = KrDSGetFieldTypeDef(ctx, result.handle(), name, &def);
      if (status != KR_OK) return status;
      each(name, def);
    }
  } while (iteration != -1);
  return KR_OK;
}

std::int16_t SyntaxOf(const KrFieldTypeDefRecord& def) {
  return def.syntax < static_cast<std::uint32_t>(kSyntaxCount)
             ? static_cast<std::int16_t>(def.syntax)
             : std::int16_t{-1};
}

}  // namespace riviz
