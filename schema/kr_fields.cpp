// KrFields: reading a layout's fields from its definition, items by name or position, and adding fields.
#include "schema/kr_fields.h"

#include <unordered_set>

#include "automation/dispatch_error.h"
#include "core/riviz_cache.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "platform/critical_section.h"
#include "schema/collection_index.h"
#include "schema/enum_fields.h"
#include "schema/kr_field.h"
#include "schema/kr_layout_definition.h"

namespace riviz {

// Holds a layout's fields in one of two modes fixed at construction. A bound list fills itself
// from the layout's definition when stale, answers Count, Item and enumeration, and sends an added
// field to the directory. A write-only list refuses those reads and merely collects what Add is
// given until records() is taken for a new layout. Three members work together: names_ gives
// positions, by_name_ maps a lowered name to an index, and records_ holds the spelling and the
// optional mark at that index.
const DispatchTable& KrFields::Table() {
  using C = KrFields;
  // clang-format off
  static const DispatchTable table(
      {"KrFields", "IKrFieldDescriptions", kIID_IKrFieldDescriptions, "The fields of a layout"},
      {{kCount, "Count", MemberKind::kGet, VT_I4, Bind<&C::Count>()},
       {kAdd, "Add", MemberKind::kMethod, VT_BOOL, Bind<&C::Add>(),
        {{"FieldDescription", VT_DISPATCH, false, {}, "IKrFieldDescription"}}},
       {kItem, "Item", MemberKind::kGet, VT_DISPATCH, Bind<&C::Item>(), {{"Index", VT_VARIANT}},
        kMemberDefault, nullptr, "IKrFieldDescription"},
       {DISPID_NEWENUM, "_NewEnum", MemberKind::kGet, VT_UNKNOWN, Bind<&C::NewEnum>(), {},
        kMemberRestricted | kMemberHidden}});
  // clang-format on
  return table;
}

const CoclassInfo& KrFields::Coclass() {
  static const CoclassInfo coclass{"KrFieldDescriptions",
                                   kCLSID_KrFieldDescriptions,
                                   &Table(),
                                   "The fields of a layout",
                                   false,
                                   false};
  return coclass;
}

KrFields::KrFields(const FullName& tree, std::string_view layout, bool write_only)
    : DispatchObject(Table()), tree_(tree), layout_(layout), write_only_(write_only) {}

KrFields::~KrFields() = default;

// Tree and layout stay blank because neither is used in this mode: Load returns at once and Add
// returns before it opens a context.
Ref<KrFields> KrFields::CreateWriteOnly() { return MakeRef<KrFields>(FullName(), "", true); }

Ref<KrFields> KrFields::Create(const FullName& tree, std::string_view layout) {
  return MakeRef<KrFields>(tree, layout, false);
}

// names_ takes duplicates, records_ does not. If Surname is both mandatory and optional, names_
// gets two entries and records_ one, so Count says 2 and both positions lead to the mandatory
// record, which came first.
void KrFields::Append(std::string_view name, bool optional) {
  names_.emplace_back(name);
  bool added = by_name_.emplace(LoweredName(name), records_.size()).second;
  if (added) records_.push_back(FieldRecord{optional, std::string(name)});
}

void KrFields::Load() {
  // Without this return the clearing below would drop the fields a host has gathered.
  if (write_only_) return;
  Ref<RiVizCache> cache = RiVizCache::Create();
  CriticalSectionLock hold(cache->lock());
  if (!stale_) return;
  names_.clear();
  records_.clear();
  by_name_.clear();
  LayoutDefinition definition = ReadLayoutDefinition(tree_, layout_);
  if (definition.found) {
    // Naming fields and the layout's own class field are set by the
    // directory itself, so they are not offered as fields.
    std::unordered_set<std::string> excluded(definition.lists[LayoutDefinition::kNaming].begin(),
                                             definition.lists[LayoutDefinition::kNaming].end());
    excluded.insert("Object Class");
    for (const std::string& name : definition.lists[LayoutDefinition::kMandatory]) {
      if (!excluded.contains(name)) Append(name, false);
    }
    for (const std::string& name : definition.lists[LayoutDefinition::kOptional]) {
      Append(name, true);
    }
  }
  // Also reached when no definition was found: the list is then empty and stays so until Refresh
  // or Add marks it stale.
  stale_ = false;
}

void KrFields::RequireReadable() const {
  if (write_only_) RaiseMessage(IDS_ITERATOR_WRITE_ONLY);
}

std::int32_t KrFields::Count() {
  RequireReadable();
  Load();
  return static_cast<std::int32_t>(names_.size());
}

// Expects a loaded list; it searches by_name_ and does not call Load itself.
Ref<KrField> KrFields::Named(std::string_view name) const {
  auto found = by_name_.find(LoweredName(name));
  if (found == by_name_.end()) RaiseMessage(IDS_FIELD_NOT_FOUND);
  const FieldRecord& record = records_[found->second];
  return KrField::FromList(record.name, record.optional, tree_.Tree());
}

Ref<KrField> KrFields::ItemAt(std::int32_t position) {
  RequireReadable();
  Load();
  return Named(NameAtPosition(names_, position));
}

Ref<IDispatch> KrFields::Item(const VARIANT& index) {
  RequireReadable();
  CollectionIndex at = ReadCollectionIndex(index);
  if (!at.by_name) return ItemAt(at.position);
  Load();
  return Named(at.name);
}

bool KrFields::Add(IDispatch* field) {
  KrField* given = Downcast<KrField>(field);
  if (!given) RaiseMessage(IDS_INVALID_OBJECT);
  std::string name = given->name();
  bool optional = given->GetOptional();
  // A list not read yet has an empty by_name_, and the duplicate test below would let every name
  // pass.
  Load();
  std::string key = LoweredName(name);
  if (by_name_.contains(key)) RaiseMessage(IDS_FIELD_EXISTS);
  if (write_only_) {
    by_name_.emplace(std::move(key), records_.size());
    records_.push_back(FieldRecord{optional, std::move(name)});
    return true;
  }
  // Checked after the write-only branch, since a new layout may still be given mandatory fields.
  if (!optional) RaiseMessage(IDS_ONLY_OPTIONAL_FIELDS);
  DirContext context(tree_);
  KrContextHandle ctx = context.handle();
  DirBuffer request(DirBuffer::kDefaultSize);
  CheckDir(KrDSInitBuffer(ctx, KR_OP_ADD_OPTIONAL_FIELDS, request.handle()));
  CheckDir(KrDSPutFieldName(ctx, request.handle(), name.c_str()));
  CheckDir(KrDSAddOptionalFields(ctx, layout_.c_str(), request.handle()));
  // Set only after success: a failed request throws earlier and leaves the loaded list in use.
  stale_ = true;
  return true;
}

Ref<IEnumVARIANT> KrFields::NewEnum() {
  RequireReadable();
  return MakeRef<CEnumFields>(Create(tree_, layout_));
}

}  // namespace riviz
