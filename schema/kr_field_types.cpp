// KrFieldTypes: loading a tree's field types, items by name or position, defining and removing field types.
#include "schema/kr_field_types.h"

#include "automation/dispatch_error.h"
#include "core/riviz_cache.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "platform/critical_section.h"
#include "schema/collection_index.h"
#include "schema/enum_field_types.h"
#include "schema/kr_field_type.h"
#include "schema/kr_syntax_ids.h"

namespace riviz {

// Keeps one tree's field types in a list that is filled from the directory on demand. Count,
// ItemAt and Item go through Load, which reads only while stale_ is set. Add and Remove send their
// change straight to the directory and set stale_, so the next of those calls reads the list anew.
// Hosts reach the methods through the dispatch table built here, and an enumerator gets a list of
// its own.
const DispatchTable& KrFieldTypes::Table() {
  using C = KrFieldTypes;
  // clang-format off
  static const DispatchTable table(
      {"KrFieldTypes", "IKrFieldTypes", kIID_IKrFieldTypes, "The field types of a tree"},
      {{kCount, "Count", MemberKind::kGet, VT_I4, Bind<&C::Count>()},
       {kRemove, "Remove", MemberKind::kMethod, VT_BOOL, Bind<&C::Remove>(),
        {{"Index", VT_VARIANT}}},
       {kRefresh, "Refresh", MemberKind::kMethod, VT_EMPTY, Bind<&C::Refresh>()},
       {kAdd, "Add", MemberKind::kMethod, VT_BOOL, Bind<&C::Add>(),
        {{"FieldType", VT_DISPATCH, false, {}, "IKrFieldType"}}},
       {kItem, "Item", MemberKind::kGet, VT_DISPATCH, Bind<&C::Item>(), {{"Index", VT_VARIANT}},
        kMemberDefault, nullptr, "IKrFieldType"},
       {DISPID_NEWENUM, "_NewEnum", MemberKind::kGet, VT_UNKNOWN, Bind<&C::NewEnum>(), {},
        kMemberRestricted | kMemberHidden}});
  // clang-format on
  return table;
}

const CoclassInfo& KrFieldTypes::Coclass() {
  static const CoclassInfo coclass{
      "KrFieldTypes", kCLSID_KrFieldTypes, &Table(), "The field types of a tree", false, false};
  return coclass;
}

KrFieldTypes::KrFieldTypes(std::string_view tree) : DispatchObject(Table()), tree_(tree, {}) {}

KrFieldTypes::~KrFieldTypes() = default;

Ref<KrFieldTypes> KrFieldTypes::Create(std::string_view tree) {
  return MakeRef<KrFieldTypes>(tree);
}

void KrFieldTypes::Load() {
  Ref<RiVizCache> cache = RiVizCache::Create();
  // Taken before the stale test, so a caller that waited here finds the finished list and does not
  // read it twice. cache is declared first and therefore outlives the lock.
  CriticalSectionLock hold(cache->lock());
  if (!stale_) return;
  DirBuffer result(DirBuffer::kDefaultSize);
  list_.Clear();
  DirContext context(tree_);
  KrContextHandle ctx = context.handle();
  std::int32_t iteration = -1;
  // iteration carries the client's place between reads and comes back as -1 after the last one, so
  // it must not be reset inside the loop.
  do {
    CheckDir(KrDSReadFieldTypeDefs(ctx, KR_SCHEMA_INFO_DEFS, 1, 0, &iteration, result.handle()));
    std::uint32_t count = 0;
    CheckDir(KrDSGetFieldCount(ctx, result.handle(), &count));
    list_.Reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      KrFieldTypeDefRecord def{};
      // No index is passed: the call yields the next definition in result, and i only counts the
      // calls.
      CheckDir(KrDSGetFieldTypeDef(ctx, result.handle(), name, &def));
      list_.Append(name, [&] { return KrFieldType::FromDirectory(name, def); });
    }
  } while (iteration != -1);
  // A throw above skips this, so the next load clears the partial list and starts again.
  stale_ = false;
}

std::int32_t KrFieldTypes::Count() {
  Load();
  return list_.Count();
}

Ref<KrFieldType> KrFieldTypes::ItemAt(std::int32_t position) {
  Load();
  return list_.At(position, IDS_FIELD_NOT_FOUND);
}

Ref<IDispatch> KrFieldTypes::Item(const VARIANT& index) {
  CollectionIndex at = ReadCollectionIndex(index);
  Load();
  return list_.Find(at, IDS_FIELD_NOT_FOUND);
}

bool KrFieldTypes::Add(IDispatch* field_type) {
  stale_ = true;
  if (!field_type) return false;
  KrFieldType* type = Downcast<KrFieldType>(field_type);
  if (!type) RaiseMessage(IDS_INVALID_OBJECT);
  if (!type->is_new()) return false;
  // The negative test has to come before the cast below, where -1 would turn into 4294967295. With
  // 28 syntaxes, 27 passes and 28 is refused.
  if (type->GetSyntax() < 0 || type->GetSyntax() >= kSyntaxCount) {
    RaiseMessage(IDS_FIELD_TYPE_NEEDS_SYNTAX);
  }
  if (type->name().empty()) RaiseMessage(IDS_FIELD_TYPE_NEEDS_NAME);
  KrFieldTypeDefRecord def{};
  def.flags = type->flags();
  def.syntax = static_cast<std::uint32_t>(type->GetSyntax());
  DirContext context(tree_);
  CheckDir(KrDSDefineFieldType(context.handle(), type->name().c_str(), &def));
  return true;
}

bool KrFieldTypes::Remove(const VARIANT& index) {
  stale_ = true;
  CollectionIndex at = ReadCollectionIndex(index);
  std::string name = list_.NameOf(at);
  DirContext context(tree_);
  KrResult result = KrDSRemoveFieldType(context.handle(), name.c_str());
  // Tested before CheckDir, which would raise this result instead of letting Remove answer false.
  if (result == KR_ERR_FIELD_NOT_FOUND) return false;
  CheckDir(result);
  return true;
}

Ref<IEnumVARIANT> KrFieldTypes::NewEnum() {
  Ref<KrFieldTypes> list = Create(tree_.Tree());
  return MakeRef<CEnumFieldTypes>(std::move(list));
}

}  // namespace riviz
