// Update of an entry: each field's change records, the difference of distinguished-name fields, stream fields made to exist, and the steps of Update.
#include "values/entry_update.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "automation/ascii.h"
#include "automation/dispatch_error.h"
#include "core/late_get.h"
#include "core/riviz_cache.h"
#include "directory/dir_buffer.h"
#include "directory/dir_error.h"
#include "resources/string_table.h"
#include "schema/kr_layout_definition.h"
#include "values/stream_files.h"

namespace riviz {
namespace {

// The text of a distinguished-name value: its record is the name itself.
std::string_view NameOf(const Value& value) noexcept {
  // The scan stops at the block's capacity, so a record lacking its terminator is not read past
  // its end; a null buffer gives an empty name.
  const char* text = static_cast<const char*>(value.buffer());
  return text ? std::string_view(text, strnlen(text, value.capacity())) : std::string_view();
}

bool HoldsName(std::span<const std::unique_ptr<Value>> list, std::string_view name) noexcept {
  for (const std::unique_ptr<Value>& v : list) {
    if (EqualsIgnoreCase(NameOf(*v), name)) return true;
  }
  return false;
}

// A multi-valued distinguished-name field: only what differs from the directory's values.
void AppendDifference(Attribute& field, UpdateRequest& request, const DirContext& context) {
  // The directory's values go into a separate list because the field's own values hold the edit
  // they are compared with.
  ValueList old_values;
  // An entry not created yet has no values to differ from: its names go as plain values.
  if (!request.add_mode()) {
    try {
      field.ReadValuesInto(context, old_values);
    } catch (const DispatchError& e) {
      // Only a non-bare IDS_FIELD_NOT_FOUND counts as having no old values; any other error is
      // rethrown, since treating it as an empty field would skip the removals.
      if (e.bare() || e.code() != static_cast<SCODE>(IDS_FIELD_NOT_FOUND)) throw;
      old_values.clear();
    }
  }
  request.SelectField(field.name());
  if (old_values.empty()) {
    for (const std::unique_ptr<Value>& v : field.values()) request.PutValue(v->buffer());
    return;
  }
  // With old values A and B and edited values b and C, this loop adds C and the next one removes
  // A; b matches B without regard to case, so B stays as the directory spells it. An edit to no
  // values adds nothing and removes every old one.
  for (const std::unique_ptr<Value>& v : field.values()) {
    if (!HoldsName(old_values, NameOf(*v))) request.PutExtraValue(v->buffer());
  }
  request.SelectField(field.name());
  for (const std::unique_ptr<Value>& v : old_values) {
    if (!HoldsName(field.values(), NameOf(*v))) request.PutRemovedValue(v->buffer());
  }
}

// Whether the entry holds the stream field; a new entry holds none.
bool StreamExists(const Attribute& field, const DirContext& context, const std::string& dn) {
  KrContextHandle ctx = context.handle();
  DirBuffer read(DirBuffer::kDefaultSize);
  DirBuffer result(DirBuffer::kDefaultSize);
  CheckDir(KrDSInitBuffer(ctx, KR_OP_READ, read.handle()));
  CheckDir(KrDSPutFieldName(ctx, read.handle(), field.name().c_str()));
  std::int32_t iteration = -1;
  KrResult found = KrDSReadEntry(ctx, dn.c_str(), KR_INFO_NAMES_VALUES, 0, read.handle(),
                                 &iteration, result.handle());
  if (found == KR_ERR_FIELD_NOT_FOUND) return false;
  CheckDir(found);
  // An iteration other than -1 means more of the result is still to be read; it is closed because
  // existence is already known.
  if (iteration != -1) KrDSCloseIteration(ctx, iteration, KR_ITER_LIST);
  return true;
}

// The names of the layout's required fields, in the order of its field list.
std::vector<std::string> RequiredFields(const FullName& name, std::string_view layout) {
  Ref<IDispatch> description = RiVizCache::Create()->GetLayout(name.Tree(), layout);
  Variant fields = LateGet(description.get(), "Fields");
  if (fields.vt() != VT_DISPATCH || !fields.get().pdispVal) ThrowHResult(E_UNEXPECTED);
  IDispatch* list = fields.get().pdispVal;
  Variant count;
  // Count, Optional and Name are converted because late-bound properties may arrive in another
  // variant type.
  CheckHResult(LateGet(list, "Count").ChangeType(VT_I4, &count));
  std::vector<std::string> required;
  for (std::int32_t i = 0; i < count.get().lVal; ++i) {
    Variant item = LateGet(list, "Item", Variant(i));
    if (item.vt() != VT_DISPATCH || !item.get().pdispVal) ThrowHResult(E_UNEXPECTED);
    Variant optional;
    CheckHResult(LateGet(item.get().pdispVal, "Optional").ChangeType(VT_BOOL, &optional));
    if (optional.get().boolVal != VARIANT_FALSE) continue;
    Variant field_name;
    CheckHResult(LateGet(item.get().pdispVal, "Name").ChangeType(VT_BSTR, &field_name));
    required.emplace_back(field_name.bstr_view());
  }
  return required;
}

// The mandatory fields of the layout and of every layout it derives from, as
// the directory checks them on an add: breadth-first along the base lists,
// each layout once. A layout's Fields hold only its own.
std::vector<std::string> MandatoryFields(const FullName& name, std::string_view layout) {
  std::vector<std::string> order{std::string(layout)};
  std::vector<std::string> mandatory;
  for (std::size_t i = 0; i < order.size(); ++i) {
    LayoutDefinition definition = ReadLayoutDefinition(name, order[i]);
    for (const std::string& field : definition.lists[LayoutDefinition::kMandatory]) {
      mandatory.push_back(field);
    }
    for (const std::string& base : definition.lists[LayoutDefinition::kBase]) {
      bool seen = false;
      for (const std::string& known : order) seen = seen || EqualsIgnoreCase(known, base);
      if (!seen) order.push_back(base);
    }
  }
  return mandatory;
}

}  // namespace

void AppendChanges(Attribute& field, UpdateRequest& request, const DirContext& context,
                   const std::string& dn) {
  if (field.syntax() == KR_SYN_STREAM) {
    // Its content is the stream writer's; here the field is only made to exist.
    if (field.stream_exists()) return;
    // In add mode the short circuit skips the read, as the entry is not in the directory yet.
    if (request.add_mode() || !StreamExists(field, context, dn)) {
      request.Enter(field);
      static constexpr KrStreamRecord kEmptyStream{};
      request.BeginField(field.name(), KR_SYN_STREAM);
      request.PutValue(&kEmptyStream);
      request.Leave();
    }
    field.set_stream_exists(true);
    return;
  }
  if (!field.modified()) return;
  request.Enter(field);
  if (field.multi_valued() && field.syntax() == KR_SYN_DIST_NAME) {
    AppendDifference(field, request, context);
  } else {
    request.BeginField(field.name(), field.syntax());
    for (const std::unique_ptr<Value>& v : field.values()) request.PutValue(v->buffer());
  }
  // Clearing the flag makes a second call for the same field add nothing, which UpdateEntry relies
  // on when both of its loops reach a required field.
  field.set_modified(false);
  request.Leave();
}

std::optional<KrEntryInfo> UpdateEntry(const FullName& name, EditBuffer& fields,
                                       PasswordChange& passwords, std::string_view layout,
                                       NewEntryState& state) {
  DirContext context(name);
  const std::string& dn = name.Dn();
  UpdateRequest request(context, dn);
  try {
    if (state.is_new && !state.added) {
      request.BeginAdd(layout);
      for (const std::string& required : RequiredFields(name, layout)) {
        Attribute* field = fields.Find(required);
        if (!field) RaiseFormatted(IDS_REQUIRED_FIELD_MISSING, required);
        AppendChanges(*field, request, context, dn);
      }
      // The add request must carry the base layouts' mandatory fields as well:
      // one left to a later modify request would fail the add with 609.
      for (const std::string& mandatory : MandatoryFields(name, layout)) {
        if (Attribute* field = fields.Find(mandatory)) AppendChanges(*field, request, context, dn);
      }
    } else {
      request.Restart(0);
    }
    for (auto& [key, field] : fields) AppendChanges(*field, request, context, dn);
    request.Send();
  } catch (...) {
    request.HandBack();
    if (request.entry_added()) state.added = true;
    throw;
  }
  if (request.entry_added()) state.added = true;
  passwords.Apply(context, dn);
  WritePendingStreams(context, fields);
  if (!state.is_new) return std::nullopt;
  char name_out[KR_MAX_DN_BYTES];
  KrEntryInfo info{};
  CheckDir(KrDSReadEntryInfo(context.handle(), dn.c_str(), name_out, &info));
  return info;
}

}  // namespace riviz
