// KrField: a layout field's properties, and its automation type through the tree's field types.
#include "schema/kr_field.h"

#include "automation/dispatch_error.h"
#include "automation/framework_errors.h"
#include "core/late_get.h"
#include "core/riviz_cache.h"
#include "directory/dir_error.h"

namespace riviz {

// Exposes one field of a layout to automation hosts, either as an editable new object or as a
// read-only one from a list. CreateNew and FromList both start from the same constructor; FromList
// then clears new_, which makes RequireNew throw in the setters. The type name is not stored but
// looked up through the cache on each call, using the tree and the field's name.
const DispatchTable& KrField::Table() {
  using C = KrField;
  static const DispatchTable table(
      {"KrField", "IKrFieldDescription", kIID_IKrFieldDescription, "A field of a layout"},
      {{kName, "Name", MemberKind::kGet, VT_BSTR, Bind<&C::GetName>()},
       {kName, "Name", MemberKind::kPut, VT_BSTR, Bind<&C::SetName>()},
       {kTypeName, "TypeName", MemberKind::kGet, VT_BSTR, Bind<&C::GetTypeName>()},
       {kOptional, "Optional", MemberKind::kGet, VT_BOOL, Bind<&C::GetOptional>()},
       {kOptional, "Optional", MemberKind::kPut, VT_BOOL, Bind<&C::SetOptional>()}});
  return table;
}

const CoclassInfo& KrField::Coclass() {
  static const CoclassInfo coclass{"KrFieldDescription", kCLSID_KrFieldDescription, &Table(),
                                   "A field of a layout"};
  return coclass;
}

ClassInfo KrField::ClassRecord() {
  return ClassInfo{"KrField", kCLSID_KrFieldDescription, "RiVizLib.KrField",
                   [] { return Ref<IDispatch>(CreateNew()); }};
}

KrField::KrField() : DispatchObject(Table()) {}

KrField::~KrField() = default;

Ref<KrField> KrField::CreateNew() { return MakeRef<KrField>(); }

// Writes the members directly, since the setters would refuse once new_ is false and SetName would
// also check the text.
Ref<KrField> KrField::FromList(std::string_view name, bool optional, std::string_view tree) {
  Ref<KrField> field = MakeRef<KrField>();
  field->name_ = name;
  field->optional_ = optional;
  field->new_ = false;
  field->tree_ = tree;
  return field;
}

void KrField::RequireNew() const {
  if (!new_) ThrowFrameworkError(FrameworkError::kSetNotAllowed);
}

void KrField::SetName(std::string_view name) {
  RequireNew();
  // Checked before the assignment, so a refused name leaves the old one in place.
  CheckClientText(name);
  name_ = name;
}

void KrField::SetOptional(bool optional) {
  RequireNew();
  optional_ = optional;
}

std::string KrField::GetTypeName() const {
  // Without a tree there is nothing to look the name up in, so a new field answers with an empty
  // text even after its name is set.
  if (tree_.empty()) return {};
  Ref<IDispatch> type = RiVizCache::Create()->GetFieldType(tree_, name_);
  Variant text;
  CheckHResult(LateGet(type.get(), "TypeName").ChangeType(VT_BSTR, &text));
  return std::string(text.bstr_view());
}

}  // namespace riviz
