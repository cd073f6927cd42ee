// The creatable check of a new entry's layout.
#include "entries/layout_creatable.h"

#include <string>

#include "automation/dispatch_error.h"
#include "core/late_get.h"
#include "core/riviz_cache.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"

namespace riviz {
namespace {

// Names the one layout in a request buffer, reads its definition into a second buffer and tests
// the creatable flag there. Client failures go through CheckDir, so false means the layout was
// found but is not creatable.
bool CreatableFromClient(const FullName& name, std::string_view layout) {
  DirContext context(name);
  DirBuffer request(DirBuffer::kDefaultSize);
  DirBuffer result(DirBuffer::kDefaultSize);
  KrContextHandle ctx = context.handle();
  // A string_view need not end in a zero byte; this copy gives the client call a terminated
  // string.
  std::string wanted(layout);
  CheckDir(KrDSInitBuffer(ctx, KR_OP_READ_SCHEMA_DEFS, request.handle()));
  CheckDir(KrDSPutItem(ctx, request.handle(), wanted.c_str()));
  // Starting at -1 asks for a new read rather than the continuation of an earlier one.
  std::int32_t iteration = -1;
  CheckDir(KrDSReadLayoutDefs(ctx, KR_SCHEMA_INFO_DEFS, 0, request.handle(), &iteration,
                              result.handle()));
  // One definition always fits; an unfinished read is abandoned all the same.
  if (iteration != -1) KrDSCloseIteration(ctx, iteration, KR_ITER_LIST);
  std::uint32_t count = 0;
  CheckDir(KrDSGetLayoutCount(ctx, result.handle(), &count));
  // A read that succeeds but yields 0 definitions counts as an unknown layout, not as a false
  // answer.
  if (count != 1) RaiseDirError(KR_ERR_LAYOUT_NOT_FOUND);
  char found[KR_MAX_SCHEMA_NAME_BYTES];
  KrLayoutDefRecord def{};
  CheckDir(KrDSGetLayoutDef(ctx, result.handle(), found, &def));
  return (def.flags & KR_LAYOUT_CREATABLE) != 0;
}

}  // namespace

bool IsLayoutCreatable(const FullName& name, std::string_view layout) {
  if (!RiVizCache::HasFactory(CacheKind::kLayouts)) return CreatableFromClient(name, layout);
  Ref<IDispatch> found = RiVizCache::Create()->GetLayout(name.Tree(), layout);
  Variant creatable;
  // boolVal is meaningful only in a VT_BOOL variant, hence the conversion first. VARIANT_TRUE is
  // -1, not 1, so the result is compared with VARIANT_FALSE.
  CheckHResult(LateGet(found.get(), "Createable").ChangeType(VT_BOOL, &creatable));
  return creatable.get().boolVal != VARIANT_FALSE;
}

}  // namespace riviz
