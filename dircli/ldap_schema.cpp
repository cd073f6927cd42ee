// The schema calls on an LDAP tree: reads of the server's schema as layouts and field types, and definitions made and removed through the server's configuration tree.
//
// A definition this client makes is an LDAP description with a new OID under the UUID arc, an
// LDAP name made from the client's name, and the client's own marks (ldap_schema_map.h) that
// keep what LDAP cannot say. Only those definitions may be removed again. Whether the login may
// change the schema at all is the server's to say: its refusal is KR_ERR_NO_RIGHTS.
#include <cctype>

#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap/schema_changes.h"
#include "dircli/ldap/subschema.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_schema_map.h"
#include "dircli/ldap_session.h"
#include "dircli/names.h"
#include "dircli/schema_defs.h"

namespace dircli {

namespace {

bool IsAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether some definition of the server has this LDAP name (attribute types and classes).
bool LdapNameTaken(const LdapSchemaMap& map, std::string_view name) {
  return map.FieldByAttribute(name) != nullptr || map.LayoutByClass(name) != nullptr;
}

// An LDAP name for a client's schema name: the name itself when LDAP takes it as one, else its
// words run together ("Employee Code" is "employeeCode"); a number follows while the server has
// that name already.
std::string LdapNameFor(std::string_view client, const LdapSchemaMap& map) {
  std::string name;
  if (ldap::IsAttributeType(client) && std::isalpha(static_cast<unsigned char>(client[0]))) {
    name = std::string(client);
  } else {
    bool word_start = false;
    for (char c : client) {
      if (!IsAsciiAlnum(c)) {
        word_start = !name.empty();
        continue;
      }
      name += word_start     ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : name.empty() ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                             : c;
      word_start = false;
    }
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) name = "riviz" + name;
  }
  std::string candidate = name;
  for (int n = 2; LdapNameTaken(map, candidate); ++n) candidate = name + std::to_string(n);
  return candidate;
}

// Whether list holds name, without regard to case.
bool Holds(const std::vector<std::string>& list, std::string_view name) {
  for (const std::string& n : list) {
    if (EqualsNoCase(n, name)) return true;
  }
  return false;
}

}  // namespace

Status LdapBackendImpl::ReadLayoutDefs(Context& ctx, uint32_t info_type, uint32_t all,
                                       KrBufferHandle request, int32_t* iteration,
                                       KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  return ReadLayoutDefsOf(ctx, map->schema(), info_type, all, request, iteration, result);
}

Status LdapBackendImpl::ReadFieldTypeDefs(Context& ctx, uint32_t info_type, uint32_t all,
                                          KrBufferHandle request, int32_t* iteration,
                                          KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  return ReadFieldTypeDefsOf(ctx, map->schema(), info_type, all, request, iteration, result);
}

Status LdapBackendImpl::DefineFieldType(Context& ctx, const char* name,
                                        const KrFieldTypeDefRecord* def) {
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  const std::string field = Trim(name);
  if (map->schema().Field(field)) return Status::Error(KR_ERR_FIELD_EXISTS, field + " exists");
  const LdapSyntaxForm* form = LdapSyntaxFor(def->syntax);
  if (!form) {
    return Status::Error(KR_ERR_SYNTAX_VIOLATION,
                         "values of syntax " + std::to_string(def->syntax) + " have no LDAP form");
  }
  ldap::AttributeTypeDescription at;
  at.oid = ldap::NewObjectIdentifier();
  at.names = {LdapNameFor(field, *map)};
  at.equality = std::string(form->equality);
  at.ordering = std::string(form->ordering);
  at.substr = std::string(form->substr);
  at.syntax = std::string(form->oid);
  at.syntax_len = def->upperLimit == 0xFFFFFFFFu ? 0 : def->upperLimit;
  at.single_value = (def->flags & KR_FIELD_SINGLE_VALUED) != 0;
  at.extensions = {{std::string(kClientNameMark), {field}},
                   {std::string(kClientSyntaxMark), {std::to_string(def->syntax)}}};
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  Status added = ldap::AddSchemaDescription(*conn, ldap::SchemaItem::kAttributeType,
                                            ldap::WriteAttributeType(at));
  ForgetLdapSchema(ctx);
  return added;
}

Status LdapBackendImpl::DefineLayout(Context& ctx, const char* name, const KrLayoutDefRecord* def,
                                     KrBufferHandle request) {
  KR_ASSIGN_OR_RETURN(LayoutLists lists, LayoutListsOf(request));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  const std::string layout = Trim(name);
  if (map->schema().Layout(layout)) return Status::Error(KR_ERR_LAYOUT_EXISTS, layout + " exists");
  if (lists[store::kBaseList].empty()) lists[store::kBaseList].push_back("Top");
  for (size_t l : {store::kBaseList, store::kContainmentList}) {
    for (const std::string& n : lists[l]) {
      if (!map->schema().Layout(n)) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, "no layout " + n);
    }
  }
  for (size_t l : {store::kNamingList, store::kMandatoryList, store::kOptionalList}) {
    for (const std::string& n : lists[l]) {
      if (!map->FieldByName(n)) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no field type " + n);
    }
  }
  const uint32_t flags = def->flags & (KR_LAYOUT_CONTAINER | KR_LAYOUT_CREATABLE);
  ldap::ObjectClassDescription oc;
  oc.oid = ldap::NewObjectIdentifier();
  oc.names = {LdapNameFor(layout, *map)};
  // An abstract class may derive only from abstract ones; a layout that cannot be created
  // but derives from a structural class is structural with the client's flags saying so.
  bool structural = (flags & KR_LAYOUT_CREATABLE) != 0;
  for (const std::string& b : lists[store::kBaseList]) {
    const LdapLayout* base = map->LayoutByName(b);
    oc.sup.push_back(base->object_class);
    structural = structural || base->kind == ldap::ObjectClassDescription::Kind::kStructural;
  }
  oc.kind = structural ? ldap::ObjectClassDescription::Kind::kStructural
                       : ldap::ObjectClassDescription::Kind::kAbstract;
  for (const std::string& n : lists[store::kMandatoryList]) {
    const std::string& attribute = map->FieldByName(n)->attribute;
    if (!Holds(oc.must, attribute)) oc.must.push_back(attribute);
  }
  // Naming fields may always carry values.
  for (size_t l : {store::kNamingList, store::kOptionalList}) {
    for (const std::string& n : lists[l]) {
      const std::string& attribute = map->FieldByName(n)->attribute;
      if (!Holds(oc.must, attribute) && !Holds(oc.may, attribute)) oc.may.push_back(attribute);
    }
  }
  oc.extensions = {{std::string(kClientNameMark), {layout}},
                   {std::string(kClientFlagsMark), {std::to_string(flags)}}};
  if (!lists[store::kContainmentList].empty())
    oc.extensions.push_back({std::string(kClientContainmentMark), lists[store::kContainmentList]});
  if (!lists[store::kNamingList].empty())
    oc.extensions.push_back({std::string(kClientNamingMark), lists[store::kNamingList]});
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  Status added =
      ldap::AddSchemaDescription(*conn, ldap::SchemaItem::kObjectClass, ldap::WriteObjectClass(oc));
  ForgetLdapSchema(ctx);
  return added;
}

Status LdapBackendImpl::RemoveFieldType(Context& ctx, const char* name) {
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  const LdapField* field = map->FieldByName(Trim(name));
  if (!field) return Status::Error(KR_ERR_FIELD_NOT_FOUND, std::string("no field type ") + name);
  const std::string& client = map->schema().field_types[field->field_type].name;
  if (!field->defined_here)
    return Status::Error(KR_ERR_NOT_REMOVABLE, client + " belongs to the LDAP server's schema");
  for (const store::LayoutDef& l : map->schema().layouts) {
    for (size_t list : {store::kNamingList, store::kMandatoryList, store::kOptionalList}) {
      if (Holds(l.lists[list], client))
        return Status::Error(KR_ERR_IN_USE, "the layout " + l.name + " names " + client);
    }
  }
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(
      bool used, ldap::AnyEntryMatches(*conn, conn->config().base, "(" + field->attribute + "=*)"));
  if (used) return Status::Error(KR_ERR_IN_USE, client + " holds values");
  Status removed =
      ldap::RemoveSchemaDescription(*conn, ldap::SchemaItem::kAttributeType, field->oid);
  ForgetLdapSchema(ctx);
  return removed;
}

Status LdapBackendImpl::RemoveLayout(Context& ctx, const char* name) {
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  const LdapLayout* layout = map->LayoutByName(Trim(name));
  if (!layout) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, std::string("no layout ") + name);
  const std::string& client = map->schema().layouts[layout->layout].name;
  if (!layout->defined_here)
    return Status::Error(KR_ERR_NOT_REMOVABLE, client + " belongs to the LDAP server's schema");
  for (const store::LayoutDef& l : map->schema().layouts) {
    if (Holds(l.lists[store::kBaseList], client))
      return Status::Error(KR_ERR_IN_USE, "the layout " + l.name + " is based on " + client);
  }
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(bool used,
                      ldap::AnyEntryMatches(*conn, conn->config().base,
                                            "(objectClass=" + layout->object_class + ")"));
  if (used) return Status::Error(KR_ERR_IN_USE, client + " has entries");
  Status removed =
      ldap::RemoveSchemaDescription(*conn, ldap::SchemaItem::kObjectClass, layout->oid);
  ForgetLdapSchema(ctx);
  return removed;
}

}  // namespace dircli
