// The client's dotted names of an LDAP tree's entries and their LDAP names, both ways.
//
// Pure functions; any thread (the context is only read, on its own thread). The tree's root
// "[Root]" is its base entry (the configured ldap_base); every entry of the tree lies at or
// under it. A relative name's type maps through the one LDAP mapping table (ldap/ldap_mapping.h):
// "CN" and "cn", "S" and "st", "Surname" and "sn"; a type the table does not know keeps its
// spelling both ways, as the server's own attribute types become field types named after them
// (ldap_schema_map.h). Values are escaped as RFC 4514 asks on the way to LDAP and unescaped on
// the way back; a value that a dotted name cannot hold (a ".", "=" or "\\", blanks at its ends,
// a control character) and a multi-valued relative name are refused. Failures are
// KR_ERR_ILLEGAL_NAME with a one-line reason.
#pragma once

#include <string>
#include <string_view>

#include "dircli/context.h"
#include "dircli/status.h"

namespace dircli {

// The LDAP name of a name as KrDS* calls take it: counted from the context's name context
// (name "CN=Pat" in name context "OU=Unit.O=Org" is "cn=Pat,ou=Unit,o=Org," + base), the way
// the store's sessions resolve names. The root ("[Root]", or an empty name in the root
// context) is base itself.
Result<std::string> LdapDnOf(const Context& ctx, std::string_view name, std::string_view base);

// The same of a name counted from the root ("CN=Pat.OU=Unit.O=Org"; "" or "[Root]": base).
Result<std::string> LdapDnOfFullName(std::string_view full_name, std::string_view base);

// The client's full name of an LDAP name at or below base, counted from the root; base itself
// is "[Root]". Names are compared without regard to the case of types and the ASCII case of
// values. A name outside base is refused.
Result<std::string> ClientDnOf(std::string_view ldap_dn, std::string_view base);

// One relative name each way ("cn=Pat" and "CN=Pat"), for renames and listings.
Result<std::string> LdapRdnOf(std::string_view client_rdn);
Result<std::string> ClientRdnOf(std::string_view ldap_rdn);

}  // namespace dircli
