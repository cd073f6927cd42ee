// KrFieldType: a field type's properties, the new ones a host fills in and the ones read from the directory.
#include "schema/kr_field_type.h"

#include "automation/framework_errors.h"
#include "directory/dir_error.h"
#include "schema/kr_syntax_ids.h"

namespace riviz {

// Exposes a field type of the directory's schema to automation hosts. FromDirectory copies a
// definition record into a fresh object and marks it as not new, after which the setters throw
// through RequireNew. The removable and single-valued properties are both read from one flags
// word, and the syntax and type names are derived from the syntax number.
const DispatchTable& KrFieldType::Table() {
  using C = KrFieldType;
  // clang-format off
  static const DispatchTable table(
      {"KrFieldType", "IKrFieldType", kIID_IKrFieldType, "A field type of the directory's schema"},
      {{kSyntax, "Syntax", MemberKind::kGet, VT_I2, Bind<&C::GetSyntax>(), {}, 0, nullptr,
        "KrSyntaxIDs"},
       {kSyntax, "Syntax", MemberKind::kPut, VT_I2, Bind<&C::SetSyntax>(), {}, 0, nullptr,
        "KrSyntaxIDs"},
       {kSyntaxName, "SyntaxName", MemberKind::kGet, VT_BSTR, Bind<&C::GetSyntaxName>()},
       {kTypeName, "TypeName", MemberKind::kGet, VT_BSTR, Bind<&C::GetTypeName>()},
       {kRemovable, "Removable", MemberKind::kGet, VT_BOOL, Bind<&C::GetRemovable>()},
       {kSingleValued, "SingleValued", MemberKind::kGet, VT_BOOL, Bind<&C::GetSingleValued>()},
       {kSingleValued, "SingleValued", MemberKind::kPut, VT_BOOL, Bind<&C::SetSingleValued>()},
       {kName, "Name", MemberKind::kGet, VT_BSTR, Bind<&C::GetName>()},
       {kName, "Name", MemberKind::kPut, VT_BSTR, Bind<&C::SetName>()}});
  // clang-format on
  return table;
}

const CoclassInfo& KrFieldType::Coclass() {
  static const CoclassInfo coclass{"KrFieldType", kCLSID_KrFieldType, &Table(),
                                   "A field type of the directory's schema"};
  return coclass;
}

ClassInfo KrFieldType::ClassRecord() {
  return ClassInfo{"KrFieldType", kCLSID_KrFieldType, "RiVizLib.KrFieldType",
                   [] { return Ref<IDispatch>(CreateNew()); }};
}

KrFieldType::KrFieldType() : DispatchObject(Table()) {}

KrFieldType::~KrFieldType() = default;

Ref<KrFieldType> KrFieldType::CreateNew() { return MakeRef<KrFieldType>(); }

Ref<KrFieldType> KrFieldType::FromDirectory(std::string_view name,
                                            const KrFieldTypeDefRecord& def) {
  Ref<KrFieldType> type = MakeRef<KrFieldType>();
  type->name_ = name;
  type->syntax_ = static_cast<std::int16_t>(def.syntax);
  type->flags_ = def.flags;
  // Locks the object against the setters; nothing in this class sets new_ back to true.
  type->new_ = false;
  // Two record values end up as 0, the mark for no limit: 0xFFFFFFFF and 0 itself. Any other
  // limit, such as 64, is kept unchanged.
  type->upper_limit_ = def.upperLimit == 0xFFFFFFFFu ? 0 : def.upperLimit;
  return type;
}

void KrFieldType::RequireNew() const {
  if (!new_) ThrowFrameworkError(FrameworkError::kSetNotAllowed);
}

// Stores the number without comparing it with the known syntaxes; GetSyntaxName and GetTypeName
// follow the new value at once, as neither name is cached.
void KrFieldType::SetSyntax(std::int16_t syntax) {
  RequireNew();
  syntax_ = syntax;
}

std::string KrFieldType::GetSyntaxName() const { return SyntaxName(syntax_); }

std::string KrFieldType::GetTypeName() const { return TypeName(syntax_); }

void KrFieldType::SetSingleValued(bool single) {
  RequireNew();
  // Changes only the single-valued bit and keeps the rest of the word; setting the same value
  // twice has no further effect.
  flags_ = single ? (flags_ | KR_FIELD_SINGLE_VALUED) : (flags_ & ~KR_FIELD_SINGLE_VALUED);
}

void KrFieldType::SetName(std::string_view name) {
  RequireNew();
  // Runs before the assignment, so a name that is refused leaves the previous one intact.
  CheckClientText(name);
  name_ = name;
}

}  // namespace riviz
