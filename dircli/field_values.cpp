// Conversions of field values between requests, results and the store, with their matching keys.
#include "dircli/field_values.h"

#include "dircli/value_codec.h"

namespace dircli {

// Converts field values between request bytes, stored form and matching key. Distinguished names
// take a path of their own: StoredValueOf resolves them to an entry id in the session's tree,
// WireValue turns the id back into a name, and StoredMatchKey compares ids. Other syntaxes keep
// their bytes and are checked in StoredValueWithoutTree, which needs no session.
Result<std::string> WireValue(Session& session, const store::FieldTypeDef& field,
                              const store::StoredValue& value) {
  if (field.syntax == KR_SYN_DIST_NAME) return session.store().DnOf(value.ref);
  return value.data;
}

Result<store::StoredValue> StoredValueOf(Session& session, const store::FieldTypeDef& field,
                                         uint32_t syntax, std::string_view bytes) {
  // A mismatch of syntaxes also goes this way, so that the refusal is worded in one place.
  if (syntax != KR_SYN_DIST_NAME || syntax != field.syntax)
    return StoredValueWithoutTree(field, syntax, bytes);
  store::StoredValue v;
  v.field = field.id;
  KR_ASSIGN_OR_RETURN(store::EntryRow target, session.Resolve(bytes, false));
  v.ref = target.id;
  return v;
}

Result<store::StoredValue> StoredValueWithoutTree(const store::FieldTypeDef& field, uint32_t syntax,
                                                  std::string_view bytes) {
  if (syntax != field.syntax) {
    return Status::Error(KR_ERR_SYNTAX_VIOLATION,
                         "value for " + field.name + " is of another syntax");
  }
  // Reached only by a direct caller whose field is itself a name field; StoredValueOf resolves
  // those before it gets here.
  if (syntax == KR_SYN_DIST_NAME) {
    return Status::Error(KR_ERR_STORE_FAILURE, "a name value is looked up in a tree");
  }
  store::StoredValue v;
  v.field = field.id;
  if (syntax == KR_SYN_BOOLEAN && bytes.size() == 1 && uint8_t(bytes[0]) > 1) {
    return Status::Error(KR_ERR_SYNTAX_VIOLATION, "a Boolean is 0 or 1");
  }
  // Text is measured with its terminating zero: ten bytes of text count as 11 and fail an upper
  // limit of 10. An upper limit of 0 means none.
  size_t size = IsTextSyntax(syntax) ? bytes.size() + 1 : LimitSize(syntax, bytes);
  if (field.upper != 0 && size > field.upper) {
    return Status::Error(KR_ERR_VALUE_TOO_LARGE,
                         "value of " + field.name + " exceeds its upper limit");
  }
  if (syntax == KR_SYN_NU_STRING &&
      bytes.find_first_not_of("0123456789 ") != std::string_view::npos) {
    return Status::Error(KR_ERR_SYNTAX_VIOLATION, "a numeric string holds digits and blanks");
  }
  v.data = std::string(bytes);
  return v;
}

std::string StoredMatchKey(const store::FieldTypeDef& field, const store::StoredValue& value) {
  // The id makes two spellings of one entry's name equal, as both give, say, #42.
  if (field.syntax == KR_SYN_DIST_NAME) return "#" + std::to_string(value.ref);
  return MatchKey(field.syntax, value.data);
}

Result<std::vector<FieldValues>> EntryFields(Session& session, int64_t entry) {
  std::vector<store::StoredValue> all;
  KR_RETURN_IF_ERROR(session.store().LoadValues(entry, &all));
  std::vector<FieldValues> fields;
  for (store::StoredValue& v : all) {
    // Grouping compares with the last group only, so it relies on LoadValues returning a field's
    // values next to each other. Values of fields 3, 3, 5 give two groups, of two values and one.
    if (fields.empty() || fields.back().field->id != v.field) {
      const store::FieldTypeDef* def = session.schema().FieldById(v.field);
      if (!def) continue;  // values of a removed field type are not shown
      fields.push_back({def, {}});
    }
    fields.back().values.push_back(std::move(v));
  }
  return fields;
}

}  // namespace dircli
