// SortedWalk: making an ordered walk over a filter of relative names and base layouts, positioning it and reading one entry at a time.
#include "core/sorted_walk.h"

#include "core/ktr8_detection.h"
#include "core/module_features.h"
#include "directory/dir_error.h"
#include "directory/filter_cursor.h"
#include "resources/string_table.h"

namespace riviz {
namespace {

using CreateSearchFn = decltype(KrDSItrCreateSearch);
using CountFn = decltype(KrDSItrCount);
using SetPositionFn = decltype(KrDSItrSetPosition);
using SkipFn = decltype(KrDSItrSkip);
using TypeDownFn = decltype(KrDSItrTypeDown);
using GetNextFn = decltype(KrDSItrGetNext);
using GetPrevFn = decltype(KrDSItrGetPrev);
using GetCurrentFn = decltype(KrDSItrGetCurrent);

// The stored entry point of op. A client without the features, or one that
// does not export op, gets 827: a missing operation is never called.
template <class Fn>
Fn* EntryPoint(IteratorOp op) {
  Fn* fn = HasKtr8Features() ? ModuleFeatures::Instance().Iterator<Fn>(op) : nullptr;
  if (!fn) RaiseMessage(IDS_NEEDS_KTR8);
  return fn;
}

// Every relative name, and every base layout or one of layouts:
// (name "*" and layout L1) or (name "*" and layout L2) ...
void PutWalkFilter(KrContextHandle ctx, KrBufferHandle buffer,
                   const std::vector<std::string>& layouts) {
  FilterCursor filter;
  auto term = [&](const char* layout) {
    filter.Add(KR_FTOK_RDN).Add(KR_FTOK_FIELD, "*", KR_SYN_DIST_NAME).Add(KR_FTOK_AND);
    filter.Add(KR_FTOK_BASE_LAYOUT).Add(KR_FTOK_FIELD, layout, KR_SYN_CLASS_NAME);
  };
  if (layouts.empty()) term("*");
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    if (i > 0) filter.Add(KR_FTOK_OR);
    term(layouts[i].c_str());
  }
  filter.Add(KR_FTOK_END);
  CheckDir(KrDSInitBuffer(ctx, KR_OP_SEARCH_FILTER, buffer));
  CheckDir(KrDSPutFilter(ctx, buffer, filter.handle(), 0));
}

}  // namespace

SortedWalk::SortedWalk(const FullName& container, std::string_view index,
                       const std::vector<std::string>& layouts) {
  auto* create = EntryPoint<CreateSearchFn>(IteratorOp::kCreateSearch);
  auto* destroy = EntryPoint<DestroyFn>(IteratorOp::kDestroy);
  context_.Open(container);
  result_.Allocate(DirBuffer::kDefaultSize);
  KrContextHandle ctx = context_.handle();
  DirBuffer filter(DirBuffer::kDefaultSize);
  PutWalkFilter(ctx, filter.handle(), layouts);
  std::string key(index);
  // The walk is typed down on the index it is ordered by, so both are the key.
  CheckDir(create(ctx, container.Dn().c_str(), KR_SCOPE_SUBORDINATES, 0, filter.handle(), 0, 0, 0,
                  0, key.c_str(), key.c_str(), KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &iterator_));
  destroy_ = destroy;
}

SortedWalk::~SortedWalk() {
  // Ending the walk cannot be acted on; freeing the context afterwards would
  // end it anyway.
  if (iterator_ && destroy_) destroy_(iterator_);
}

std::uint32_t SortedWalk::Count() const {
  std::uint32_t count = 0;
  CheckDir(EntryPoint<CountFn>(IteratorOp::kCount)(iterator_, &count));
  return count;
}

bool SortedWalk::SetPosition(std::uint32_t position) {
  KrResult result = EntryPoint<SetPositionFn>(IteratorOp::kSetPosition)(iterator_, position);
  if (result == KR_ERR_NO_MORE_ENTRIES) return false;
  CheckDir(result);
  return true;
}

bool SortedWalk::Skip(std::int32_t count) {
  std::uint32_t moved = 0;
  CheckDir(EntryPoint<SkipFn>(IteratorOp::kSkip)(iterator_, count, &moved));
  return moved != 0;
}

void SortedWalk::TypeDown(std::string_view index, std::string_view value) {
  std::string key(index), text(value);
  CheckDir(EntryPoint<TypeDownFn>(IteratorOp::kTypeDown)(iterator_, key.c_str(), text.c_str(),
                                                         KR_TYPEDOWN_AT_OR_AFTER, 0));
}

std::optional<EntryInfo> SortedWalk::Next() { return ReadOne(Read::kNext); }
std::optional<EntryInfo> SortedWalk::Prev() { return ReadOne(Read::kPrev); }
std::optional<EntryInfo> SortedWalk::Current() { return ReadOne(Read::kCurrent); }

std::optional<EntryInfo> SortedWalk::ReadOne(Read kind) {
  KrContextHandle ctx = context_.handle();
  KrBufferHandle result = result_.handle();
  std::optional<EntryInfo> found;
  std::int32_t iteration = -1;
  do {
    switch (kind) {
      case Read::kNext:
        CheckDir(EntryPoint<GetNextFn>(IteratorOp::kGetNext)(iterator_, 1, &iteration, result));
        break;
      case Read::kPrev:
        CheckDir(EntryPoint<GetPrevFn>(IteratorOp::kGetPrev)(iterator_, 1, &iteration, result));
        break;
      case Read::kCurrent:
        CheckDir(EntryPoint<GetCurrentFn>(IteratorOp::kGetCurrent)(iterator_, &iteration, result));
        break;
    }
    std::uint32_t count = 0;
    CheckDir(KrDSGetEntryCount(ctx, result, &count));
    if (count > 0 && !found) {
      char name[KR_MAX_DN_BYTES];
      std::uint32_t fields = 0;
      KrEntryInfo info{};
      CheckDir(KrDSGetEntryName(ctx, result, name, &fields, &info));
      // Walks give distinguished names; the entry's own part comes first.
      std::string_view dn(name);
      found = EntryInfo{std::string(dn.substr(0, dn.find('.'))), info.baseLayout, info.flags};
    }
  } while (iteration != -1);
  return found;
}

}  // namespace riviz
