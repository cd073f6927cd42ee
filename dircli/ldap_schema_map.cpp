// The server's subschema as layouts and field types, the syntax tables, and the map kept per tree and server.
#include "dircli/ldap_schema_map.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <unordered_set>

#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap_session.h"
#include "dircli/names.h"
#include "dircli/store/base_schema.h"

namespace dircli {

namespace {

using Kind = ldap::ObjectClassDescription::Kind;

// These two OIDs have names because LdapSyntaxOf must also look at the equality rule for them: a
// string's case sensitivity lies in its matching rule, not in its syntax.
constexpr std::string_view kDirectoryString = "1.3.6.1.4.1.1466.115.121.1.15";
constexpr std::string_view kIa5String = "1.3.6.1.4.1.1466.115.121.1.26";

// LDAP syntaxes (RFC 4517 and RFC 4523) and the client's syntax of their values. Texts the
// client has no syntax of its own for read as case-ignore strings; binary data as octet
// strings (a stream is the client's, not the server's, way of moving large values).
constexpr std::pair<std::string_view, uint32_t> kSyntaxes[] = {
    {"1.3.6.1.4.1.1466.115.121.1.4", KR_SYN_OCTET_STRING},   // Audio
    {"1.3.6.1.4.1.1466.115.121.1.5", KR_SYN_OCTET_STRING},   // Binary
    {"1.3.6.1.4.1.1466.115.121.1.7", KR_SYN_BOOLEAN},        // Boolean
    {"1.3.6.1.4.1.1466.115.121.1.8", KR_SYN_OCTET_STRING},   // Certificate
    {"1.3.6.1.4.1.1466.115.121.1.9", KR_SYN_OCTET_STRING},   // Certificate List
    {"1.3.6.1.4.1.1466.115.121.1.10", KR_SYN_OCTET_STRING},  // Certificate Pair
    {"1.3.6.1.4.1.1466.115.121.1.11", KR_SYN_PR_STRING},     // Country String
    {"1.3.6.1.4.1.1466.115.121.1.12", KR_SYN_DIST_NAME},     // DN
    {kDirectoryString, KR_SYN_CI_STRING},                    // Directory String
    {"1.3.6.1.4.1.1466.115.121.1.22", KR_SYN_FAX_NUMBER},    // Facsimile Telephone Number
    {"1.3.6.1.4.1.1466.115.121.1.23", KR_SYN_OCTET_STRING},  // Fax (G3 image)
    {"1.3.6.1.4.1.1466.115.121.1.24", KR_SYN_TIME},          // Generalized Time
    {kIa5String, KR_SYN_CI_STRING},                          // IA5 String
    {"1.3.6.1.4.1.1466.115.121.1.27", KR_SYN_INTEGER},       // Integer
    {"1.3.6.1.4.1.1466.115.121.1.28", KR_SYN_OCTET_STRING},  // JPEG
    {"1.3.6.1.4.1.1466.115.121.1.34", KR_SYN_DIST_NAME},     // Name and Optional UID
    {"1.3.6.1.4.1.1466.115.121.1.36", KR_SYN_NU_STRING},     // Numeric String
    {"1.3.6.1.4.1.1466.115.121.1.38", KR_SYN_CI_STRING},     // OID
    {"1.3.6.1.4.1.1466.115.121.1.40", KR_SYN_OCTET_STRING},  // Octet String
    {"1.3.6.1.4.1.1466.115.121.1.41", KR_SYN_PO_ADDRESS},    // Postal Address
    {"1.3.6.1.4.1.1466.115.121.1.44", KR_SYN_PR_STRING},     // Printable String
    {"1.3.6.1.4.1.1466.115.121.1.50", KR_SYN_TEL_NUMBER},    // Telephone Number
    {"1.3.6.1.4.1.1466.115.121.1.53", KR_SYN_CI_STRING},     // UTC Time, kept as its text
};

// How each client syntax with an LDAP form is defined on the server.
constexpr LdapSyntaxForm kForms[] = {
    {KR_SYN_DIST_NAME, "1.3.6.1.4.1.1466.115.121.1.12", "distinguishedNameMatch", "", ""},
    {KR_SYN_CE_STRING, kDirectoryString, "caseExactMatch", "caseExactOrderingMatch",
     "caseExactSubstringsMatch"},
    {KR_SYN_CI_STRING, kDirectoryString, "caseIgnoreMatch", "caseIgnoreOrderingMatch",
     "caseIgnoreSubstringsMatch"},
    {KR_SYN_PR_STRING, "1.3.6.1.4.1.1466.115.121.1.44", "caseIgnoreMatch", "",
     "caseIgnoreSubstringsMatch"},
    {KR_SYN_NU_STRING, "1.3.6.1.4.1.1466.115.121.1.36", "numericStringMatch",
     "numericStringOrderingMatch", "numericStringSubstringsMatch"},
    {KR_SYN_CI_LIST, "1.3.6.1.4.1.1466.115.121.1.41", "caseIgnoreListMatch", "",
     "caseIgnoreListSubstringsMatch"},
    {KR_SYN_BOOLEAN, "1.3.6.1.4.1.1466.115.121.1.7", "booleanMatch", "", ""},
    {KR_SYN_INTEGER, "1.3.6.1.4.1.1466.115.121.1.27", "integerMatch", "integerOrderingMatch", ""},
    {KR_SYN_OCTET_STRING, "1.3.6.1.4.1.1466.115.121.1.40", "octetStringMatch",
     "octetStringOrderingMatch", ""},
    {KR_SYN_TEL_NUMBER, "1.3.6.1.4.1.1466.115.121.1.50", "telephoneNumberMatch", "",
     "telephoneNumberSubstringsMatch"},
    {KR_SYN_FAX_NUMBER, "1.3.6.1.4.1.1466.115.121.1.22", "", "", ""},
    {KR_SYN_EMAIL_ADDRESS, kIa5String, "caseIgnoreIA5Match", "", "caseIgnoreIA5SubstringsMatch"},
    {KR_SYN_PO_ADDRESS, "1.3.6.1.4.1.1466.115.121.1.41", "caseIgnoreListMatch", "",
     "caseIgnoreListSubstringsMatch"},
    {KR_SYN_TIMESTAMP, "1.3.6.1.4.1.1466.115.121.1.24", "generalizedTimeMatch",
     "generalizedTimeOrderingMatch", ""},
    {KR_SYN_CLASS_NAME, kDirectoryString, "caseIgnoreMatch", "", "caseIgnoreSubstringsMatch"},
    {KR_SYN_STREAM, "1.3.6.1.4.1.1466.115.121.1.40", "octetStringMatch", "", ""},
    {KR_SYN_COUNTER, "1.3.6.1.4.1.1466.115.121.1.27", "integerMatch", "integerOrderingMatch", ""},
    {KR_SYN_TIME, "1.3.6.1.4.1.1466.115.121.1.24", "generalizedTimeMatch",
     "generalizedTimeOrderingMatch", ""},
    {KR_SYN_INTERVAL, "1.3.6.1.4.1.1466.115.121.1.27", "integerMatch", "integerOrderingMatch", ""},
};

// The first value of a mark, or empty.
std::string_view Mark(const std::vector<ldap::Extension>& extensions, std::string_view mark) {
  const std::vector<std::string>* values = ldap::FindExtension(extensions, mark);
  // The view points into the extension's own string, so it lasts no longer than the subschema it
  // came from. A mark with an empty value reads the same as no mark.
  return values && !values->empty() ? std::string_view(values->front()) : std::string_view();
}

// A mark's number, or fallback when it has none or it is no number.
uint32_t MarkNumber(const std::vector<ldap::Extension>& extensions, std::string_view mark,
                    uint32_t fallback) {
  std::string_view text = Mark(extensions, mark);
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: "12x" stops the parse before its end and gives fallback, as
  // do a value too large for 32 bits and a minus sign.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The name the table gives one of an attribute type's or class's LDAP names; empty for none.
std::string_view TableField(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    std::string_view field = ldap::FieldNameOf(n);
    // A name that comes back changed in more than case was translated by the table. One that comes
    // back the same counts as the table's only when the table also writes an attribute for it;
    // otherwise the next name is tried.
    if (!EqualsNoCase(field, n) || ldap::AttributeWrittenFor(field)) return field;
  }
  return {};
}

// Does for class names what TableField does for attribute types, with the same test for a name
// that comes back unchanged.
std::string_view TableLayout(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    std::string_view layout = ldap::LayoutNameOf(n);
    if (!EqualsNoCase(layout, n) || ldap::ClassWrittenFor(layout)) return layout;
  }
  return {};
}

// What an attribute type takes from the types it derives from when it does not say itself.
struct Inherited {
  // Both views point into the type descriptions, so copy them before those go away.
  std::string_view syntax;
  std::string_view equality;
  // Belongs to the type that gave the syntax; 0 means no bound.
  uint32_t bound = 0;
};

// Walks from the type at position at up its SUP chain, and the nearest type that states a value
// wins. Syntax and equality are settled apart and may come from different types: a type with its
// own equality rule but no syntax keeps that rule and takes its parent's syntax.
Inherited InheritedOf(const std::vector<ldap::AttributeTypeDescription>& types,
                      const store::NoCaseMap<size_t>& index, size_t at) {
  Inherited out;
  // SUP chains are short; the bound stops a loop in a server's schema.
  for (int depth = 0; depth < 16; ++depth) {
    const ldap::AttributeTypeDescription& t = types[at];
    // Syntax and bound are taken together. A type that restates its syntax without a bound gets 0,
    // even when its parent has, say, 64.
    if (out.syntax.empty() && !t.syntax.empty()) {
      out.syntax = t.syntax;
      out.bound = t.syntax_len;
    }
    if (out.equality.empty()) out.equality = t.equality;
    if (!out.syntax.empty() && !out.equality.empty()) break;
    // SUP may be a name or an OID; the index holds both. A parent the server does not describe
    // ends the walk with what has been found so far.
    auto sup = index.find(t.sup);
    if (t.sup.empty() || sup == index.end()) break;
    at = sup->second;
  }
  return out;
}

// Types that get no client name and so no field: those the server keeps for itself, obsolete ones
// and the password attribute. They stay in Build's type index, so another type can still inherit a
// syntax through them.
bool LeftOut(const ldap::AttributeTypeDescription& t) {
  return t.operational() || t.no_user_modification || t.obsolete ||
         std::ranges::any_of(t.names, [](const std::string& n) {
           return EqualsNoCase(n, ldap::kPasswordAttribute);
         });
}

// Enters a definition under its names and its OID, since SUP, MUST and MAY lists may use either.
// emplace keeps the first entry, so a name two definitions share leads to the earlier one.
void IndexNames(const std::vector<std::string>& names, const std::string& oid, size_t at,
                store::NoCaseMap<size_t>* index) {
  for (const std::string& n : names) index->emplace(n, at);
  index->emplace(oid, at);
}

}  // namespace

// The case-exact tests come before the table, which lists both string syntaxes as case-ignore.
// Directory String with caseExactMatch gives KR_SYN_CE_STRING, with any other rule
// KR_SYN_CI_STRING. An OID the table lacks, or an empty one, reads as an octet string.
uint32_t LdapSyntaxOf(std::string_view syntax_oid, std::string_view equality) {
  if (syntax_oid == kDirectoryString && EqualsNoCase(equality, "caseExactMatch"))
    return KR_SYN_CE_STRING;
  if (syntax_oid == kIa5String && EqualsNoCase(equality, "caseExactIA5Match"))
    return KR_SYN_CE_STRING;
  for (const auto& [oid, syntax] : kSyntaxes) {
    if (oid == syntax_oid) return syntax;
  }
  return KR_SYN_OCTET_STRING;
}

// Null means that values of the syntax cannot be defined on an LDAP server, and DefineFieldType
// refuses them. The pointer is into a constant table and stays valid.
const LdapSyntaxForm* LdapSyntaxFor(uint32_t syntax) {
  for (const LdapSyntaxForm& form : kForms) {
    if (form.syntax == syntax) return &form;
  }
  return nullptr;
}

// Turns the subschema into two pairs of parallel vectors: fields_ beside schema_.field_types, and
// layouts_ beside schema_.layouts. An entry and its definition share one position, and FieldOf,
// LayoutOf and the field_type and layout members depend on that, so add to both vectors of a pair
// together and never reorder one alone.
std::shared_ptr<const LdapSchemaMap> LdapSchemaMap::Build(const ldap::Subschema& subschema) {
  auto map = std::make_shared<LdapSchemaMap>();
  map->subentry_ = subschema.dn;
  map->stamp_ = subschema.modify_timestamp;
  const auto& types = subschema.attribute_types;
  const auto& classes = subschema.object_classes;

  // Holds all types, those LeftOut drops included, so that SUP chains can be followed through
  // them.
  store::NoCaseMap<size_t> type_index;
  for (size_t i = 0; i < types.size(); ++i)
    IndexNames(types[i].names, types[i].oid, i, &type_index);

  // Field names: the table's first, so that a server's own name can never take one of them;
  // then this client's marked definitions; then the server's own names.
  std::vector<std::string> field_name(types.size());
  store::NoCaseMap<size_t> taken;
  auto claim = [&](size_t i, std::string_view name, std::vector<std::string>* names,
                   store::NoCaseMap<size_t>* claimed) {
    // The first to claim a name keeps it. A type that loses here is still unnamed and gets another
    // try in the last pass, under its own LDAP name; if that is taken too, it stays out of the
    // map.
    if (name.empty() || !claimed->emplace(std::string(name), i).second) return;
    (*names)[i] = std::string(name);
  };
  // Marked types sit this pass out: the name in the mark is the one the client gave, and it must
  // not be replaced by a table name for the same attribute.
  for (size_t i = 0; i < types.size(); ++i) {
    if (!LeftOut(types[i]) && Mark(types[i].extensions, kClientNameMark).empty())
      claim(i, TableField(types[i].names), &field_name, &taken);
  }
  // Cannot overwrite a name from the first pass: that pass skipped the marked types, and for an
  // unmarked type the mark is empty, which claim ignores.
  for (size_t i = 0; i < types.size(); ++i) {
    if (!LeftOut(types[i]))
      claim(i, Mark(types[i].extensions, kClientNameMark), &field_name, &taken);
  }
  for (size_t i = 0; i < types.size(); ++i) {
    if (!LeftOut(types[i]) && field_name[i].empty()) claim(i, types[i].name(), &field_name, &taken);
  }

  std::vector<size_t> field_of_type(types.size(), SIZE_MAX);
  for (size_t i = 0; i < types.size(); ++i) {
    // Empty for types that LeftOut drops and for those that lost their claims.
    if (field_name[i].empty()) continue;
    const ldap::AttributeTypeDescription& t = types[i];
    Inherited inherited = InheritedOf(types, type_index, i);
    LdapField field;
    field.attribute = t.name();
    field.names = t.names;
    field.oid = t.oid;
    field.syntax_oid = std::string(inherited.syntax);
    field.single_valued = t.single_value;
    field.upper = inherited.bound;
    // Decides whether RemoveFieldType will touch the type, and whether the client sees it as
    // removable.
    field.defined_here = !Mark(t.extensions, kClientNameMark).empty();
    field.syntax = LdapSyntaxOf(inherited.syntax, inherited.equality);
    const store::BaseFieldType* base = store::FindBaseFieldType(field_name[i]);
    if (field.defined_here) {
      // The mark is needed because several client syntaxes share one LDAP syntax: KR_SYN_COUNTER
      // and KR_SYN_INTERVAL are both defined as Integer and would read back as KR_SYN_INTEGER. A
      // mark outside the range of known syntaxes is ignored, and the syntax worked out from the
      // server's definition stands.
      uint32_t marked = MarkNumber(t.extensions, kClientSyntaxMark, field.syntax);
      if (marked >= KR_SYN_DIST_NAME && marked <= KR_SYN_INTERVAL) field.syntax = marked;
    } else if (base && !TableField(t.names).empty()) {
      // The table's fields read and write as the store's base schema has them ("EMail
      // Address" is an e-mail address, not an IA5 text), as ktr's import maps them.
      field.syntax = base->syntax;
    }
    field.field_type = map->fields_.size();

    store::FieldTypeDef def;
    // Ids are positions plus one: the first field type has id 1.
    def.id = static_cast<int64_t>(map->fields_.size()) + 1;
    def.name = field_name[i];
    def.flags = (field.single_valued ? store::kFieldSingleValued : 0) |
                (field.defined_here ? 0 : store::kFieldNotRemovable);
    def.syntax = field.syntax;
    def.upper = field.upper;
    field_of_type[i] = map->fields_.size();
    // Has to come before the push_back, while size() is still the position the new field will
    // take.
    IndexNames(t.names, t.oid, map->fields_.size(), &map->field_by_attribute_);
    map->fields_.push_back(std::move(field));
    map->schema_.field_types.push_back(std::move(def));
  }

  store::NoCaseMap<size_t> class_index;
  for (size_t i = 0; i < classes.size(); ++i)
    IndexNames(classes[i].names, classes[i].oid, i, &class_index);
  std::vector<std::string> layout_name(classes.size());
  store::NoCaseMap<size_t> layouts_taken;
  // Layout names are given out in the same three passes as field names, with their own set of
  // taken names, so a layout and a field type may share a name. Obsolete classes are the ones
  // passed over.
  for (size_t i = 0; i < classes.size(); ++i) {
    if (!classes[i].obsolete && Mark(classes[i].extensions, kClientNameMark).empty())
      claim(i, TableLayout(classes[i].names), &layout_name, &layouts_taken);
  }
  for (size_t i = 0; i < classes.size(); ++i) {
    if (!classes[i].obsolete)
      claim(i, Mark(classes[i].extensions, kClientNameMark), &layout_name, &layouts_taken);
  }
  for (size_t i = 0; i < classes.size(); ++i) {
    if (!classes[i].obsolete && layout_name[i].empty())
      claim(i, classes[i].name(), &layout_name, &layouts_taken);
  }

  // The client's names of a list of attribute types (or classes), those the map leaves out
  // left out here too.
  auto fields_of = [&](const std::vector<std::string>& attributes) {
    // Keeps the order of the server's list. An attribute is looked up by name or OID; one the
    // server does not describe is dropped like one without a client name.
    std::vector<std::string> out;
    for (const std::string& a : attributes) {
      auto it = type_index.find(a);
      if (it != type_index.end() && !field_name[it->second].empty())
        out.push_back(field_name[it->second]);
    }
    return out;
  };
  for (size_t i = 0; i < classes.size(); ++i) {
    if (layout_name[i].empty()) continue;
    const ldap::ObjectClassDescription& c = classes[i];
    LdapLayout layout;
    layout.object_class = c.name();
    layout.names = c.names;
    layout.oid = c.oid;
    layout.kind = c.kind;
    layout.defined_here = !Mark(c.extensions, kClientNameMark).empty();
    layout.layout = map->layouts_.size();

    store::LayoutDef def;
    def.id = static_cast<int64_t>(map->layouts_.size()) + 1;
    def.name = layout_name[i];
    const bool structural = c.kind == Kind::kStructural;
    // Without better knowledge a structural class can be created and can hold entries; abstract
    // and auxiliary classes can do neither.
    uint32_t flags = structural ? store::kLayoutCreatable | store::kLayoutContainer : 0;
    const store::BaseLayout* base = store::FindBaseLayout(layout_name[i]);
    if (layout.defined_here) {
      // The mark overrides what the class kind suggests. DefineLayout makes a layout that cannot
      // be created structural when its base is, and its mark of 0 brings the flags back to 0 here.
      // The mask keeps other bits in the mark from getting through.
      flags = MarkNumber(c.extensions, kClientFlagsMark, flags) &
              (store::kLayoutContainer | store::kLayoutCreatable);
    } else {
      // A class the table names is a container when its base layout is one.
      if (base && structural && !TableLayout(c.names).empty())
        flags = store::kLayoutCreatable | (base->flags & store::kLayoutContainer);
      flags |= store::kLayoutNotRemovable;
    }
    def.flags = flags;
    // A base without a layout name, such as an obsolete class, is dropped from the list.
    for (const std::string& sup : c.sup) {
      auto it = class_index.find(sup);
      if (it != class_index.end() && !layout_name[it->second].empty())
        def.lists[store::kBaseList].push_back(layout_name[it->second]);
    }
    // An LDAP class description has no place for containment or naming, so these lists come from
    // the marks alone. The marks already hold client names and are copied without passing through
    // fields_of.
    if (layout.defined_here) {
      for (auto [list, mark] : {std::pair{store::kContainmentList, kClientContainmentMark},
                                std::pair{store::kNamingList, kClientNamingMark}}) {
        if (const std::vector<std::string>* values = ldap::FindExtension(c.extensions, mark))
          def.lists[list] = *values;
      }
    }
    def.lists[store::kMandatoryList] = fields_of(c.must);
    // DefineLayout writes naming fields that are not mandatory into MAY, so they read back here as
    // optional as well as in the naming list.
    def.lists[store::kOptionalList] = fields_of(c.may);
    IndexNames(c.names, c.oid, map->layouts_.size(), &map->layout_by_class_);
    map->layouts_.push_back(std::move(layout));
    map->schema_.layouts.push_back(std::move(def));
  }
  map->schema_.generation = 0;
  // Comes after the last definition is in place. The loops above leave ancestry unset, and
  // LayoutOfClasses ranks by it.
  map->schema_.Compile();
  return map;
}

// Takes the client's name for a field: the schema finds the definition, and its position leads to
// the LDAP side. Null when there is no such field type.
const LdapField* LdapSchemaMap::FieldByName(std::string_view field) const {
  const store::FieldTypeDef* def = schema_.Field(field);
  return def ? &FieldOf(*def) : nullptr;
}

// Takes the server's name for an attribute, any of its names or its OID. Null also for a type the
// map leaves out.
const LdapField* LdapSchemaMap::FieldByAttribute(std::string_view attribute) const {
  auto it = field_by_attribute_.find(attribute);
  return it == field_by_attribute_.end() ? nullptr : &fields_[it->second];
}

const LdapLayout* LdapSchemaMap::LayoutByName(std::string_view layout) const {
  const store::LayoutDef* def = schema_.Layout(layout);
  return def ? &LayoutOf(*def) : nullptr;
}

const LdapLayout* LdapSchemaMap::LayoutByClass(std::string_view object_class) const {
  auto it = layout_by_class_.find(object_class);
  return it == layout_by_class_.end() ? nullptr : &layouts_[it->second];
}

// Gets the position from the address of def, so def must be an element of this map's own schema_.
// A copy, or a definition from another map, would give a meaningless index. The third element
// leads to fields_[2].
const LdapField& LdapSchemaMap::FieldOf(const store::FieldTypeDef& def) const {
  return fields_[static_cast<size_t>(&def - schema_.field_types.data())];
}

const LdapLayout& LdapSchemaMap::LayoutOf(const store::LayoutDef& def) const {
  return layouts_[static_cast<size_t>(&def - schema_.layouts.data())];
}

// Picks the layout that stands for an entry from its objectClass values. Structural classes beat
// the others, then the longer ancestry wins: a structural class with an ancestry of 2 is chosen
// over an auxiliary one with 5. On a tie the earlier value stays. Classes without a layout are
// skipped, and null means none had one.
const LdapLayout* LdapSchemaMap::LayoutOfClasses(
    const std::vector<std::string_view>& classes) const {
  const LdapLayout* best = nullptr;
  auto rank = [&](const LdapLayout* l) {
    return std::pair(l->kind == Kind::kStructural, schema_.layouts[l->layout].ancestry.size());
  };
  for (std::string_view c : classes) {
    const LdapLayout* l = LayoutByClass(TrimView(c));
    if (l && (!best || rank(l) > rank(best))) best = l;
  }
  return best;
}

namespace {

// The maps kept per server (by its URI: every tree and login on it sees one schema), for every
// thread.
struct Kept {
  // Shared, so that a caller still working with a map keeps it alive after the entry is replaced
  // or erased.
  std::shared_ptr<const LdapSchemaMap> map;
  std::chrono::steady_clock::time_point checked;  // last stamp read, or the whole read
  std::chrono::steady_clock::time_point read;     // last whole read
};

std::mutex& KeptMutex() {
  static std::mutex mu;
  return mu;
}

// Call and use the result only with KeptMutex held.
std::map<std::string, Kept>& KeptMaps() {
  static std::map<std::string, Kept> kept;
  return kept;
}

}  // namespace

// Goes from cheap to dear: a map checked lately is returned as it is; an older one costs a read of
// the server's stamp; a changed stamp, or a map past its reread age, costs a whole read. A failed
// read is returned as an error, not covered by the old map.
Result<std::shared_ptr<const LdapSchemaMap>> LdapSchemaOf(Context& ctx) {
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  const std::string& key = conn->uri();
  // Taken before any schema read, so a slow read makes the map count as older, not fresher.
  const auto now = std::chrono::steady_clock::now();
  Kept kept;
  {
    // The entry is copied and the lock let go, so that no thread waits on another's server reads.
    // Two threads may then read the same schema at once; the later to finish leaves its map.
    std::lock_guard lock(KeptMutex());
    auto it = KeptMaps().find(key);
    if (it != KeptMaps().end()) kept = it->second;
  }
  if (kept.map && now - kept.checked < std::chrono::seconds(kLdapSchemaRecheckSeconds))
    return kept.map;
  if (kept.map && now - kept.read < std::chrono::seconds(kLdapSchemaRereadSeconds)) {
    KR_ASSIGN_OR_RETURN(std::string stamp, ldap::ReadSubschemaStamp(*conn, kept.map->subentry()));
    if (stamp == kept.map->stamp()) {
      std::lock_guard lock(KeptMutex());
      auto it = KeptMaps().find(key);
      // The entry may have been replaced or erased while the stamp was read, so its time moves
      // only if it still holds the same map. read stays as it was, so that the whole reread still
      // falls due.
      if (it != KeptMaps().end() && it->second.map == kept.map) it->second.checked = now;
      return kept.map;
    }
  }
  KR_ASSIGN_OR_RETURN(std::string subentry, ldap::FindSubschemaEntry(*conn, conn->config().base));
  KR_ASSIGN_OR_RETURN(ldap::Subschema subschema, ldap::ReadSubschema(*conn, subentry));
  std::shared_ptr<const LdapSchemaMap> map = LdapSchemaMap::Build(subschema);
  std::lock_guard lock(KeptMutex());
  KeptMaps()[key] = {map, now, now};
  return map;
}

// Called after a definition is added or removed, so that the next LdapSchemaOf reads the whole
// schema again. Maps are kept by the URI of the connection and a tree may list several, so the
// entries of all its URIs go.
void ForgetLdapSchema(const Context& ctx) {
  Result<const TreeConfig*> tree = ctx.TreeConf();
  if (!tree.ok()) return;
  std::lock_guard lock(KeptMutex());
  for (const std::string& uri : (*tree)->ldap_uris) KeptMaps().erase(uri);
}

}  // namespace dircli
