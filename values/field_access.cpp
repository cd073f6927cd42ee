// Field access: reading fields with defaults and forced arrays, the field-name listing, setting fields, Abort, and OtherNames.
#include "values/field_access.h"

#include <string>
#include <vector>

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "automation/framework_errors.h"
#include "automation/safe_array.h"
#include "automation/variant_array.h"
#include "dircli/include/kr_dircli.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"

namespace riviz {
namespace {

// The field-name listing reads names only, a few at a time.
constexpr std::uint32_t kNamesBufferSize = 256;

// The naming field; its values after the first are the other names.
constexpr const char* kNameField = "CN";

// An optional argument counts unless it was left out (VT_ERROR) or is Null.
bool IsGiven(const VARIANT& value) noexcept {
  VARIANT v = DerefArgument(value);
  return v.vt != VT_ERROR && v.vt != VT_NULL;
}

// Fields the listing never shows (exact names).
bool IsHiddenField(std::string_view name) noexcept {
  return name == "CN" || name == "Object Class" || name == "Public Key" || name == "Back Link";
}

[[noreturn]] void RaiseInvalidNames() {
  ThrowFrameworkError(FrameworkError::kInvalidPropertyValue);
}

// The texts of one VT_ARRAY|VT_BSTR or VT_ARRAY|VT_VARIANT of texts.
std::vector<std::string> TextsOfArray(SAFEARRAY* array) {
  if (!array || SafeArrayGetDim(array) != 1) RaiseInvalidNames();
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  CheckHResult(SafeArrayGetLBound(array, 1, &lower));
  CheckHResult(SafeArrayGetUBound(array, 1, &upper));
  std::vector<std::string> texts;
  for (std::int64_t i = lower; i <= upper; ++i) {
    auto index = static_cast<std::int32_t>(i);
    Variant element;
    CheckHResult(SafeArrayGetElementVariant(array, &index, element.ptr()));
    VARIANT text = DerefArgument(element.get());
    if (text.vt != VT_BSTR) RaiseInvalidNames();
    CheckClientText(BstrView(text.bstrVal));
    texts.emplace_back(BstrView(text.bstrVal));
  }
  return texts;
}

// The new other names, checked before anything is sent: a wrong type must
// not leave the entry with its old names removed and no new ones.
std::vector<std::string> NewNamesOf(const VARIANT& names) {
  VARIANT v = DerefArgument(names);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return {};
    case VT_BSTR: CheckClientText(BstrView(v.bstrVal)); return {std::string(BstrView(v.bstrVal))};
    case VT_ARRAY | VT_VARIANT:
    case VT_ARRAY | VT_BSTR: return TextsOfArray(v.parray);
    default: RaiseInvalidNames();
  }
}

// One modify request of a change to "CN" with text values.
void PutNames(const DirContext& context, const DirBuffer& request, std::uint32_t change,
              const std::vector<std::string>& names) {
  KrContextHandle ctx = context.handle();
  CheckDir(KrDSInitBuffer(ctx, KR_OP_MODIFY_ENTRY, request.handle()));
  CheckDir(KrDSPutChange(ctx, request.handle(), change, kNameField));
  for (const std::string& name : names) {
    CheckDir(KrDSPutFieldValue(ctx, request.handle(), KR_SYN_CI_STRING, name.c_str()));
  }
}

}  // namespace

Variant GetFieldValue(EditBuffer& fields, std::string_view field_name, const VARIANT& default_value,
                      const VARIANT& force_as_array) {
  if (field_name.empty()) return FieldNames(fields.entry());
  bool has_default = IsGiven(default_value);
  VARIANT fallback = DerefArgument(default_value);  // a view of the host's value
  if (has_default && (fallback.vt & VT_ARRAY) != 0) ThrowHResult(DISP_E_TYPEMISMATCH);
  bool force = false;
  if (IsGiven(force_as_array)) {
    Variant flag;
    CheckHResult(VariantChangeType(flag.ptr(), &force_as_array, 0, VT_BOOL));
    force = flag.get().boolVal != VARIANT_FALSE;
  }
  Attribute& field = fields.GetAttribute(field_name);
  DirContext context(fields.entry());
  try {
    field.ReadValues(context);
  } catch (const DispatchError& e) {
    if (!has_default || e.bare() || e.code() != static_cast<SCODE>(IDS_FIELD_NOT_FOUND)) throw;
    // The host gets its own value back, never a reference into its storage.
    Variant copy;
    CheckHResult(VariantCopy(copy.ptr(), &fallback));
    if (!force) return copy;
    std::vector<Variant> one;
    one.push_back(std::move(copy));
    return VariantArray(std::move(one));
  }
  return field.ToVariant(force);
}

Variant FieldNames(const FullName& entry) {
  DirContext context(entry);
  KrContextHandle ctx = context.handle();
  DirBuffer result(kNamesBufferSize);
  std::vector<Variant> names;
  std::int32_t iteration = -1;
  do {
    CheckDir(
        KrDSReadEntry(ctx, entry.Dn().c_str(), KR_INFO_NAMES, 1, 0, &iteration, result.handle()));
    std::uint32_t count = 0;
    CheckDir(KrDSGetFieldCount(ctx, result.handle(), &count));
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      std::uint32_t values = 0;
      std::uint32_t syntax = 0;
      CheckDir(KrDSGetFieldName(ctx, result.handle(), name, &values, &syntax));
      if (!IsHiddenField(name)) names.emplace_back(name);
    }
  } while (iteration != -1);
  return VariantArray(std::move(names));
}

void SetFieldValue(EditBuffer& fields, std::string_view field_name, const VARIANT& value) {
  fields.GetAttribute(field_name).SetValues(value);
}

void AbortFieldEdits(EditBuffer& fields) noexcept { fields.AbortEdits(); }

Variant GetOtherNames(EditBuffer& fields) {
  Attribute& names = fields.GetAttribute(kNameField);
  DirContext context(fields.entry());
  names.ReadValues(context);
  auto values = names.values();
  if (values.size() < 2) return Variant();
  std::vector<Variant> others;
  others.reserve(values.size() - 1);
  for (std::size_t i = 1; i < values.size(); ++i) others.push_back(values[i]->GetVariant());
  return VariantArray(std::move(others));
}

void SetOtherNames(EditBuffer& fields, const VARIANT& names) {
  std::vector<std::string> added = NewNamesOf(names);
  Attribute& present = fields.GetAttribute(kNameField);
  DirContext context(fields.entry());
  present.ReadValues(context);
  std::vector<std::string> removed;
  auto values = present.values();
  for (std::size_t i = 1; i < values.size(); ++i) {
    removed.emplace_back(values[i]->GetVariant().bstr_view());
  }
  // Both requests are built before either is sent, so a list too long for
  // its buffer is refused with nothing changed.
  DirBuffer removal(DirBuffer::kDefaultSize);
  DirBuffer addition(DirBuffer::kDefaultSize);
  PutNames(context, removal, KR_CHANGE_REMOVE_VALUE, removed);
  PutNames(context, addition, KR_CHANGE_ADD_VALUE, added);
  KrContextHandle ctx = context.handle();
  const char* dn = fields.entry().Dn().c_str();
  CheckDir(KrDSModifyEntry(ctx, dn, nullptr, 0, removal.handle()));
  KrResult result = KrDSModifyEntry(ctx, dn, nullptr, 0, addition.handle());
  if (result == 0) return;
  // The directory refused the new names (one already present, say): the old
  // ones are put back rather than lost, and the refusal is what the host sees.
  try {
    DirBuffer restore(DirBuffer::kDefaultSize);
    PutNames(context, restore, KR_CHANGE_ADD_EXTRA, removed);
    KrDSModifyEntry(ctx, dn, nullptr, 0, restore.handle());
  } catch (const DispatchError&) {
    // Best effort: the refusal of the new names is the error to report.
  }
  RaiseDirError(result);
}

}  // namespace riviz
