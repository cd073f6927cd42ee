// Listing the subordinates of an entry (all, of one base layout, or containers), resumed by name.
#include "dircli/call_trace.h"
#include "dircli/field_values.h"
#include "dircli/store_backend.h"

using namespace dircli;

namespace {

// Rows per query: enough for a buffer full of short names, so most calls run one query.
constexpr int64_t kBatch = 128;

}  // namespace

namespace dircli {

// The listing resumes by name rather than by row offset: the key is the last relative name dealt
// with, and the next query asks for names after it. Entries added or removed between two calls
// therefore do not shift the ones still to come.
Status StoreBackendImpl::List(Context& ctx, const char* parent, ListWhich which,
                              const char* layout_name, int32_t* iteration, KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  // The signature holds the kind of listing, the parent and the layout name. The parent goes in as
  // the caller wrote it, before it is resolved, so two spellings of one name give different
  // signatures.
  std::string signature =
      "list:" + std::to_string(int(which)) + ":" + parent + ":" + (layout_name ? layout_name : "");
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_LIST, signature));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  KR_ASSIGN_OR_RETURN(store::EntryRow container, session.Resolve(parent, ctx.FollowsAliases()));
  int64_t layout_id = 0;
  if (which == ListWhich::kLayout) {
    // A null layout name is looked up as "". For the other kinds of listing layout_id stays 0, and
    // their query does not use it.
    const store::LayoutDef* layout = session.schema().Layout(layout_name ? layout_name : "");
    // A layout the tree does not know has no entries.
    layout_id = layout ? layout->id : -1;
  }
  store::Db& db = session.store().db();

  StartResult(*out);
  uint32_t written = 0;
  bool more = false, done = false;
  std::string key = it.last_key;
  while (!done) {
    // Both statements keep the same parameter numbers, so one chain of binds serves either. ORDER
    // BY rdn must stay in step with the rdn > ?3 condition, or resuming from a key would drop or
    // repeat entries.
    store::Stmt s =
        which == ListWhich::kLayout
            ? db.Prepare(
                  "SELECT id, rdn, layout, flags, child_count, mtime FROM entry "
                  "WHERE parent = ?1 AND layout = ?2 AND rdn > ?3 ORDER BY rdn LIMIT ?4")
            : db.Prepare(
                  "SELECT id, rdn, layout, flags, child_count, mtime FROM entry "
                  "WHERE parent = ?1 AND rdn > ?3 ORDER BY rdn LIMIT ?4");
    // Every relative name sorts after "", so an empty key starts at the first child.
    s.Bind(1, container.id).Bind(2, layout_id).Bind(3, key).Bind(4, kBatch);
    int64_t rows = 0;
    while (s.Step()) {
      ++rows;
      store::EntryRow row;
      row.id = s.Int(0);
      row.rdn = std::string(s.Text(1));
      row.layout = s.Int(2);
      row.flags = static_cast<uint32_t>(s.Int(3));
      row.child_count = static_cast<uint32_t>(s.Int(4));
      row.mtime = static_cast<uint32_t>(s.Int(5));
      // The parent is not among the selected columns because the WHERE clause already fixes it.
      row.parent = container.id;
      // Children the name may not browse are not listed.
      KR_ASSIGN_OR_RETURN(bool visible, session.CanBrowse(row));
      if (!visible) {
        // The key moves past a hidden entry too. Otherwise a batch of 128 hidden children would
        // leave the key where it was, and the same query would run again without end.
        key = row.rdn;
        continue;
      }
      KrEntryInfo info = session.InfoOf(row);
      // Containers are picked here and not in the SQL, as the test uses the flags InfoOf returns.
      // A whole batch may yield nothing, and the outer loop then fetches the next one.
      if (which == ListWhich::kContainers && !(info.flags & KR_ENTRY_CONTAINER)) {
        key = row.rdn;
        continue;
      }
      ItemBuilder item;
      item.Text(row.rdn)
          .U32(0)
          .U32(info.flags)
          .U32(info.subordinateCount)
          .U32(info.modificationTime)
          .Text(info.baseLayout);
      if (!AppendItem(*out, Tag::kEntry, item)) {
        // Not even one entry fits. Success with no entries and an unmoved key would have the
        // caller repeat the call forever, so this is an error.
        if (written == 0) {
          StartResult(*out);
          return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
        }
        // The key still names the last entry written, so the one that did not fit comes first in
        // the next call.
        more = true;
        done = true;
        break;
      }
      ++written;
      key = row.rdn;
    }
    // A failed step ends the row loop just as the last row does. Without this check a read error
    // would pass for the end of the children.
    KR_RETURN_IF_ERROR(s.status());
    // A short batch means no children are left. With exactly 128 children the first batch is full,
    // so a second query runs, finds no rows and ends the loop.
    if (rows < kBatch) done = true;
  }
  SetResultCount(*out, written);
  KR_RETURN_IF_ERROR(session.Commit());
  it.last_key = key;
  // The new key is stored only after the commit succeeded; the error returns above leave without
  // saving it.
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace dircli

namespace {

// The checks of every listing that do not depend on the tree, and the tree's backend.
Status List(Context& ctx, const char* parent, Backend::ListWhich which, const char* layout_name,
            int32_t* iteration, KrBufferHandle result) {
  // This must come before the backend call, since the store's List appends parent to a
  // std::string, which a null pointer must not reach.
  if (!parent) return Status::Error(KR_ERR_INVALID_REQUEST, "no parent name");
  KR_RETURN_IF_ERROR(FindResultBuffer(result).status());
  KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
  return backend->List(ctx, parent, which, layout_name, iteration, result);
}

}  // namespace

extern "C" {

KrResult KrDSListChildren(KrContextHandle context, const char* parent, int32_t* iteration,
                          KrBufferHandle result) {
  KR_TRACE_CALL(KrDSListChildren, context, parent, trace::InOut(iteration), result);
  return WithContext(context, [&](Context& ctx) {
    return List(ctx, parent, Backend::ListWhich::kAll, nullptr, iteration, result);
  });
}

KrResult KrDSListChildrenEx(KrContextHandle context, const char* parent, const char* layoutName,
                            const char* namePattern, const void* reserved, int32_t* iteration,
                            KrBufferHandle result) {
  KR_TRACE_CALL(KrDSListChildrenEx, context, parent, layoutName, namePattern, reserved,
                trace::InOut(iteration), result);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (namePattern || reserved)
      return Status::Error(KR_ERR_INVALID_REQUEST, "reserved arguments must be null");
    // Only a null layout name means all children. An empty one goes on as a layout to look up.
    if (!layoutName) return List(ctx, parent, Backend::ListWhich::kAll, nullptr, iteration, result);
    return List(ctx, parent, Backend::ListWhich::kLayout, layoutName, iteration, result);
  });
}

KrResult KrDSListContainers(KrContextHandle context, const char* parent, int32_t* iteration,
                            KrBufferHandle result) {
  KR_TRACE_CALL(KrDSListContainers, context, parent, trace::InOut(iteration), result);
  return WithContext(context, [&](Context& ctx) {
    return List(ctx, parent, Backend::ListWhich::kContainers, nullptr, iteration, result);
  });
}

KrResult KrDSCloseIteration(KrContextHandle context, int32_t iteration, uint32_t kind) {
  KR_TRACE_CALL(KrDSCloseIteration, context, iteration, kind);
  return WithContext(context, [&](Context& ctx) -> Status {
    auto it = ctx.iterations.find(iteration);
    // A kind of 0 closes an iteration of whatever kind. A kind that does not match gives the same
    // error as an unknown number, and the iteration stays open.
    if (it == ctx.iterations.end() || (kind != 0 && it->second.kind != kind)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "no such iteration");
    }
    ctx.iterations.erase(it);
    return Status::Ok();
  });
}

}  // extern "C"
