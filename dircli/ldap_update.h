// The client's add and modify requests as LDAP adds and modifies, with the checks the store makes that need no server; shared by the entry calls of LDAP trees and their bulk loads.
//
// Used on the thread of the context or of the load, over a schema map that outlives the call.
// What the server decides (allowed and mandatory fields, single values, existence, rights) is
// left to it, and its refusals come back mapped (ldap/ldap_result_codes.h); what the store
// decides before it writes (the layout named, known fields, each value's own checks, the naming
// value) is decided here, with the store's codes and before anything is sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dircli/context.h"
#include "dircli/field_values.h"
#include "dircli/ldap/ldap_connection.h"
#include "dircli/ldap/ldap_write.h"
#include "dircli/ldap_schema_map.h"
#include "dircli/status.h"

namespace dircli {

// How a request's names (the entry's, and values of distinguished-name fields) become LDAP
// names: from the context's name context, or, with ctx null, counted from the root ("[Root]"
// being the tree's base entry), as bulk loads name entries.
struct LdapNaming {
  const Context* ctx = nullptr;
  std::string base;
  std::string bind_dn;  // the login's LDAP name; empty when it has none (anonymous, SASL)

  Result<std::string> Dn(std::string_view name) const;
};

// The naming of the context's tree, which must be an LDAP tree.
Result<LdapNaming> LdapNamingOf(const Context& ctx);

// Whether two LDAP names name the same entry (types and values without regard to case).
bool SameLdapName(std::string_view a, std::string_view b);
// Whether dn is at or below ancestor.
bool LdapNameWithin(std::string_view dn, std::string_view ancestor);

// KR_ERR_LOGIN_OR_LAST_SUPERVISOR when the login's entry is dn or lies below it: removing,
// renaming or moving it would leave the context's login without its entry, as on the store.
Status RequireLoginKept(const LdapNaming& naming, std::string_view dn, std::string_view shown);

// An add ready to send: the entry's LDAP name and attributes, objectClass first.
struct LdapAdd {
  std::string dn;
  std::vector<ldap::Change> attributes;
  const store::LayoutDef* layout = nullptr;  // the layout the entry takes
};

// Whether the entry dn is there (an alias is not followed).
Result<bool> LdapEntryExists(ldap::LdapConnection& conn, const std::string& dn);

// The add of the entry name (whose LDAP name is dn) with the request's parts. The layout is the first "Object Class"
// value (KR_ERR_MISSING_MANDATORY without one, KR_ERR_LAYOUT_NOT_FOUND, KR_ERR_NOT_CREATABLE);
// objectClass holds its class and those of every layout it is based on, and of any other
// layouts the request names. Every field must be known (KR_ERR_FIELD_NOT_FOUND) and each value
// pass its own checks (syntax, upper limit: StoredValueWithoutTree), or with refused non-null
// go there instead. The naming value is added when the request lacks it; its field must be a
// text field (KR_ERR_ILLEGAL_NAME). Stream values only make a stream field exist on the store:
// an LDAP attribute exists by its values, so they are left out.
Result<LdapAdd> LdapAddOf(const LdapSchemaMap& map, const LdapNaming& naming, std::string_view name,
                          std::string dn, const std::vector<RequestPart>& parts,
                          std::vector<RefusedValue>* refused);

// After an add failed: KR_ERR_ENTRY_EXISTS when the entry is there, which the store answers
// before any other refusal; else failure. Refusals that come before the entry's own checks on
// the store (no parent, no rights, the server gone) are kept as they are, without a read.
Status UnlessLdapEntryExists(ldap::LdapConnection& conn, const std::string& dn, Status failure);

// A modify request's changes, in the request's order, for one LDAP modify.
struct LdapEdit {
  struct Step {
    uint32_t kind = 0;  // KR_CHANGE_*
    const store::FieldTypeDef* field = nullptr;
  };
  std::vector<ldap::Change> changes;
  std::vector<Step> steps;  // one per change
  bool adds_extra = false;  // some change adds values beside the present ones
  bool strict = false;      // some change adds or removes values that must (not) be present
};

// The changes of a modify request: "Object Class" does not change (KR_ERR_ILLEGAL_FIELD),
// fields must be known, values pass their own checks (refused as for LdapAddOf). A change
// without values adds or removes nothing and is left out; values repeated in one change that
// adds beside present ones count once. A field cleared and then given values is one replace
// (its step stays KR_CHANGE_CLEAR_FIELD, with the values).
Result<LdapEdit> LdapEditOf(const LdapSchemaMap& map, const LdapNaming& naming,
                            const std::vector<RequestPart>& parts,
                            std::vector<RefusedValue>* refused);

// Makes the edit on the entry dn as KrDSModifyEntry does: all of it in one modify, or nothing.
// An edit that changes nothing only checks that the entry is there. Values added beside
// present ones go by the permissive modify control when nothing else in the edit depends on
// presence; when something does, or when changed is asked for, the fields they add to are read
// first and the values present left out (one read more). changed learns whether the entry
// changed.
Status ApplyLdapEdit(ldap::LdapConnection& conn, const std::string& dn, LdapEdit edit,
                     bool* changed = nullptr);

}  // namespace dircli
