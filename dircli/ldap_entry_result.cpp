// LDAP entries in result buffers: information records from classes and operational attributes, fields through the mapping, parts and whole entries.
#include "dircli/ldap_entry_result.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "dircli/admin.h"
#include "dircli/ldap/ldap_mapping.h"

namespace dircli {
namespace {

// The view points into entry and must not outlive it. A missing attribute and an empty first value
// look the same to the caller.
std::string_view FirstValue(const ldap::LdapEntry& entry, std::string_view type) {
  const ldap::LdapAttribute* a = entry.Find(type);
  return a && !a->values.empty() ? std::string_view(a->values.front()) : std::string_view();
}

// Goes through the client's time form, four bytes with the lowest first. A missing time, one that
// does not convert, or a form of another length gives 0.
uint32_t SecondsOf(std::string_view generalized_time) {
  std::string bytes;
  if (generalized_time.empty() || !ClientValueOf(KR_SYN_TIME, generalized_time, {}, &bytes) ||
      bytes.size() != 4) {
    return 0;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // Bytes 10 27 00 00 (hex) give 0x2710, which is 10000. Each byte is widened to unsigned before
  // its shift, so a high top byte does not run into a sign bit.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The exact count wins when the server sends one that parses. Otherwise the yes-or-no attribute
// gives 1, which then means "at least one", or 0.
uint32_t SubordinatesOf(const ldap::LdapEntry& entry) {
  std::string_view counted = FirstValue(entry, kNumSubordinates);
  uint32_t n = 0;
  if (!counted.empty() &&
      std::from_chars(counted.data(), counted.data() + counted.size(), n).ec == std::errc()) {
    return n;
  }
  return ascii::EqualsNoCase(FirstValue(entry, kHasSubordinates), "TRUE") ? 1 : 0;
}

bool IsObjectClass(std::string_view type) {
  return ascii::EqualsNoCase(type, ldap::kObjectClassAttribute);
}

// Where "Object Class" stands among the map's fields (its values are layouts, not the map's).
size_t ObjectClassOrder(const LdapSchemaMap& map) {
  const LdapField* f = map.FieldByName(ldap::kObjectClassField);
  return f ? f->field_type : 0;
}

// The client field an attribute of an entry is; false for none.
bool FieldOf(const LdapSchemaMap& map, const ldap::LdapAttribute& attribute, ResultField* out) {
  std::string_view options = attribute.options();
  const bool binary = ascii::EqualsNoCase(options, ";binary");
  // Other options make a different description of the attribute: "cn;lang-de" is passed over and
  // not mixed into the values of "cn".
  if (!options.empty() && !binary) return false;
  // Handled before the map lookup, because the field's values are layout names that AddClassValues
  // works out from all the classes together.
  if (IsObjectClass(attribute.type())) {
    out->name = std::string(ldap::kObjectClassField);
    out->syntax = KR_SYN_CLASS_NAME;
    out->order = ObjectClassOrder(map);
    return true;
  }
  const LdapField* f = map.FieldByAttribute(attribute.type());
  if (!f) return false;
  out->name = map.schema().field_types[f->field_type].name;
  // Values sent under ";binary" are encoded bytes, so they are shown as an octet string whatever
  // syntax the map gives the field.
  out->syntax = binary ? uint32_t{KR_SYN_OCTET_STRING} : f->syntax;
  out->order = f->field_type;
  return true;
}

// An entry's classes as the layouts it is: its base layout and those that one is based on,
// nearest first (as the store gives them), then any other class it lists (auxiliary ones).
void AddClassValues(const LdapSchemaMap& map, const ldap::LdapAttribute& classes,
                    ResultField* field) {
  // Skips names already present, so the classes that the ancestry gave are not repeated when the
  // entry's own list is gone through.
  auto add = [&](std::string_view name) {
    if (std::ranges::none_of(field->values,
                             [&](const std::string& v) { return ascii::EqualsNoCase(v, name); }))
      field->values.emplace_back(name);
  };
  std::vector<std::string_view> names(classes.values.begin(), classes.values.end());
  // If the ancestry gives Person, Top and the entry lists top, person, extra, whose layouts have
  // those same names, the result is Person, Top, extra.
  if (const LdapLayout* base = map.LayoutOfClasses(names)) {
    for (const std::string& ancestor : map.schema().layouts[base->layout].ancestry) {
      if (const store::LayoutDef* def = map.schema().Layout(ancestor)) add(def->name);
    }
  }
  for (const std::string& c : classes.values) {
    const LdapLayout* layout = map.LayoutByClass(ascii::Trim(c));
    // A class without a layout stays in the list under its LDAP name.
    add(layout ? std::string_view(map.schema().layouts[layout->layout].name) : ascii::Trim(c));
  }
}

// The attribute's values in the field's form.
void FillValues(const LdapSchemaMap& map, const ldap::LdapAttribute& attribute,
                std::string_view base, ResultField* field) {
  // Both tests are needed: another attribute may have the class name syntax too, and its values
  // are converted one by one below.
  if (field->syntax == KR_SYN_CLASS_NAME && IsObjectClass(attribute.type())) {
    AddClassValues(map, attribute, field);
    return;
  }
  for (const std::string& v : attribute.values) {
    std::string bytes, why;
    if (ldap::StoreValueOf(field->syntax, v, admin::EncodeRecordOrWhy, &bytes, &why, &base)) {
      field->values.push_back(std::move(bytes));
    } else if (field->unreadable.empty()) {
      field->unreadable = why.empty() ? "a value has no form here" : why;
    }
  }
}

Status Readable(const ResultField& field) {
  if (field.unreadable.empty()) return Status::Ok();
  return Status::Error(KR_ERR_SYNTAX_VIOLATION,
                       "the LDAP server holds a value of " + field.name +
                           " that has no form here (" + field.unreadable +
                           "); the field is not shown without it, so no edit drops it");
}

}  // namespace

bool ClientValueOf(uint32_t syntax, std::string_view ldap_value, std::string_view base,
                   std::string* bytes) {
  std::string why;
  return ldap::StoreValueOf(syntax, ldap_value, admin::EncodeRecordOrWhy, bytes, &why, &base);
}

// These are what InfoOfEntry reads. Operational attributes such as modifyTimestamp come from a
// server only when asked for by name; "*" does not bring them.
void AddInfoAttributes(std::vector<std::string>* attributes) {
  for (std::string_view a :
       {ldap::kObjectClassAttribute, kHasSubordinates, kNumSubordinates, kModifyTimestamp}) {
    attributes->emplace_back(a);
  }
}

bool IsAliasEntry(const ldap::LdapEntry& entry) {
  const ldap::LdapAttribute* classes = entry.Find(ldap::kObjectClassAttribute);
  if (!classes) return false;
  return std::ranges::any_of(classes->values,
                             [](const std::string& c) { return ascii::EqualsNoCase(c, "alias"); });
}

// Attributes the entry lacks do not fail: the count and the time become 0, and classes that match
// no layout give "Unknown" without the container flag.
KrEntryInfo InfoOfEntry(const LdapSchemaMap& map, const ldap::LdapEntry& entry, bool is_root) {
  KrEntryInfo info{};
  const store::LayoutDef* layout = nullptr;
  if (const ldap::LdapAttribute* classes = entry.Find(ldap::kObjectClassAttribute)) {
    std::vector<std::string_view> names(classes->values.begin(), classes->values.end());
    if (const LdapLayout* l = map.LayoutOfClasses(names)) layout = &map.schema().layouts[l->layout];
  }
  if (IsAliasEntry(entry)) info.flags |= KR_ENTRY_ALIAS;
  if (is_root) info.flags |= KR_ENTRY_PARTITION_ROOT;
  // Decided by the layout and not by the count, so a container with no children is still flagged.
  if (layout && layout->container()) info.flags |= KR_ENTRY_CONTAINER;
  info.subordinateCount = SubordinatesOf(entry);
  info.modificationTime = SecondsOf(FirstValue(entry, kModifyTimestamp));
  CopyOut(layout ? layout->name : std::string("Unknown"), info.baseLayout, sizeof info.baseLayout);
  return info;
}

std::vector<std::string> AttributesFor(const LdapSchemaMap& map, const FieldChoice& choice) {
  std::vector<std::string> attributes;
  if (choice.all) {
    attributes.emplace_back("*");
    return attributes;
  }
  for (const std::string& name : choice.names) {
    std::string attribute;
    if (ascii::EqualsNoCase(name, ldap::kObjectClassField)) {
      attribute = ldap::kObjectClassAttribute;
    } else if (const LdapField* f = map.FieldByName(name)) {
      attribute = f->attribute;
    } else {
      continue;  // a field the tree does not know: the entry holds none of it
    }
    // Two field names may lead to one attribute, which is requested once.
    if (std::ranges::none_of(
            attributes, [&](const std::string& a) { return ascii::EqualsNoCase(a, attribute); })) {
      attributes.push_back(std::move(attribute));
    }
  }
  // In LDAP an empty attribute list asks for all user attributes, the opposite of what is wanted
  // when no name is known to the map.
  if (attributes.empty()) attributes.emplace_back(ldap::kNoAttributes);
  return attributes;
}

// Collects the entry's fields in the server's order, merging those of one name, then arranges
// them: by the map's order for a read of everything, by the caller's order for named fields. One
// unreadable field among those asked for fails the whole read.
Result<std::vector<ResultField>> ResultFieldsOf(const LdapSchemaMap& map,
                                                const ldap::LdapEntry& entry,
                                                const FieldChoice& choice, std::string_view base) {
  std::vector<ResultField> fields;
  for (const ldap::LdapAttribute& attribute : entry.attributes) {
    ResultField field;
    if (!FieldOf(map, attribute, &field)) continue;
    // Values of fields the read does not name are never converted (a find's entry holds all).
    if (!choice.all && std::ranges::none_of(choice.names, [&](const std::string& name) {
          return ascii::EqualsNoCase(name, field.name);
        })) {
      continue;
    }
    auto same = std::ranges::find_if(
        fields, [&](const ResultField& f) { return ascii::EqualsNoCase(f.name, field.name); });
    // The same field under two descriptions ("x" and "x;binary") is one field.
    ResultField& into = same != fields.end() ? *same : fields.emplace_back(std::move(field));
    // into may refer to an element of fields, so it is good only until the next emplace_back.
    FillValues(map, attribute, base, &into);
  }
  // A field whose values all failed to convert has a reason in unreadable and is kept, so that
  // Readable can report it and it does not vanish silently.
  std::erase_if(fields,
                [](const ResultField& f) { return f.values.empty() && f.unreadable.empty(); });
  if (choice.all) {
    for (const ResultField& f : fields) KR_RETURN_IF_ERROR(Readable(f));
    std::ranges::stable_sort(fields, {}, &ResultField::order);
    return fields;
  }
  std::vector<ResultField> named;
  for (const std::string& name : choice.names) {
    auto it = std::ranges::find_if(
        fields, [&](const ResultField& f) { return ascii::EqualsNoCase(f.name, name); });
    if (it == fields.end() || (it->values.empty() && it->unreadable.empty()))
      continue;  // absent, or named twice
    KR_RETURN_IF_ERROR(Readable(*it));
    named.push_back(std::move(*it));
    // The emptied field marks the name as used: choice names cn, sn, cn give cn, sn. Clearing is
    // explicit because the test above relies on the moved-from vector being empty.
    it->values.clear();
    it->unreadable.clear();
  }
  return named;
}

// Returns true when something is left over, with *field and *value at the place to resume, and
// false when all is written. With five values and room for three, the item says 3 and *value
// becomes 3; the next call writes the field's item again with the count 2.
bool AppendResultFields(Buffer& out, const std::vector<ResultField>& fields, bool with_values,
                        int64_t* field, int64_t* value, uint32_t* written) {
  for (; *field < static_cast<int64_t>(fields.size()); ++*field, *value = 0) {
    const ResultField& f = fields[*field];
    if (!with_values) {
      ItemBuilder item;
      item.Text(f.name).U32(uint32_t(f.values.size())).U32(f.syntax);
      // An item that does not fit leaves *field where it is, so the next call starts with it.
      if (!AppendItem(out, Tag::kField, item)) return true;
      ++*written;
      continue;
    }
    // The field's item, then as many of its values as the room left holds after it.
    const size_t header = kItemHeader + 4 + f.name.size() + 8;
    const size_t room = Remaining(out);
    size_t used = header;
    size_t fit = 0;
    for (size_t i = static_cast<size_t>(*value); i < f.values.size(); ++i) {
      const size_t size = kItemHeader + 4 + f.values[i].size();
      if (used + size > room) break;
      used += size;
      ++fit;
    }
    // No field item goes out without a value behind it. A field with an empty value list would
    // stop here on each call, so with_values needs fields that have values, as ResultFieldsOf
    // returns them.
    if (fit == 0) return true;
    ItemBuilder head;
    head.Text(f.name).U32(uint32_t(fit)).U32(f.syntax);
    // The results of these appends are not looked at, because the sizes were added up against the
    // room above; a change to either item's layout must change those sums too.
    AppendItem(out, Tag::kField, head);
    for (size_t i = static_cast<size_t>(*value); i < static_cast<size_t>(*value) + fit; ++i) {
      ItemBuilder v;
      v.U32(f.syntax).Raw(f.values[i]);
      AppendItem(out, Tag::kValue, v);
    }
    // Counts field items and not fields: one split over two calls is counted in both.
    ++*written;
    if (*value + static_cast<int64_t>(fit) < static_cast<int64_t>(f.values.size())) {
      *value += static_cast<int64_t>(fit);
      return true;
    }
  }
  return false;
}

// Returns false with out untouched when the entry does not fit whole, so the caller can offer it
// again with an emptier buffer.
bool AppendResultEntry(Buffer& out, std::string_view dn, const KrEntryInfo& info,
                       const std::vector<ResultField>& fields, bool with_values) {
  // Written into a trial buffer first: an entry goes with all its fields or waits.
  Buffer trial(static_cast<uint32_t>(Remaining(out)));
  // The item can announce the full number of fields because a partly written entry is thrown away
  // with the trial.
  if (!AppendItem(trial, Tag::kEntry, EntryItem(dn, uint32_t(fields.size()), info))) return false;
  int64_t field = 0, value = 0;
  uint32_t field_items = 0;
  if (AppendResultFields(trial, fields, with_values, &field, &value, &field_items)) return false;
  // The trial was made as large as the room left in out, so what fitted there fits here.
  out.bytes.insert(out.bytes.end(), trial.bytes.begin(), trial.bytes.end());
  return true;
}

}  // namespace dircli
