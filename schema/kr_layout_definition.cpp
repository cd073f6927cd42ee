// Reading one layout's definition with its item lists through the client.
#include "schema/kr_layout_definition.h"

#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"

namespace riviz {

// Asks the directory for one layout by name and unpacks the reply into a LayoutDefinition. The
// client's get calls take no index, so the result is consumed in sequence: the count, the layout's
// record, then its item lists one after another.
LayoutDefinition ReadLayoutDefinition(const FullName& tree, std::string_view layout) {
  DirContext context(tree);
  KrContextHandle ctx = context.handle();
  DirBuffer request(DirBuffer::kDefaultSize);
  DirBuffer result(DirBuffer::kDefaultSize);
  std::string name(layout);
  // Each try starts over: the request is filled again and iteration goes back to -1, so the retry
  // does not carry on from the failed read.
  auto read = [&] {
    CheckDir(KrDSInitBuffer(ctx, KR_OP_READ_SCHEMA_DEFS, request.handle()));
    CheckDir(KrDSPutItem(ctx, request.handle(), name.c_str()));
    std::int32_t iteration = -1;
    return KrDSReadLayoutDefs(ctx, KR_SCHEMA_INFO_LISTS, 0, request.handle(), &iteration,
                              result.handle());
  };
  KrResult status = read();
  if (status == KR_ERR_RESULT_TOO_SMALL) {
    result.Allocate(kLargeDefinitionBuffer);
    status = read();
  }
  CheckDir(status);

  LayoutDefinition definition;
  std::uint32_t count = 0;
  CheckDir(KrDSGetLayoutCount(ctx, result.handle(), &count));
  if (count != 1) return definition;
  char text[KR_MAX_SCHEMA_NAME_BYTES];
  KrLayoutDefRecord record{};
  CheckDir(KrDSGetLayoutDef(ctx, result.handle(), text, &record));
  definition.found = true;
  definition.flags = record.flags;
  // A list's place in the array gives its meaning, so an empty one is still read, as a count of 0,
  // to reach the next.
  for (std::vector<std::string>& list : definition.lists) {
    std::uint32_t items = 0;
    CheckDir(KrDSGetItemCount(ctx, result.handle(), &items));
    list.reserve(items);
    for (std::uint32_t i = 0; i < items; ++i) {
      CheckDir(KrDSGetItem(ctx, result.handle(), text));
      list.emplace_back(text);
    }
  }
  return definition;
}

}  // namespace riviz
