// LdapEntry and SearchRequest: one search's question and the entries it answers, decoded from libldap's messages; searches answered whole in one round trip.
//
// Used on the thread that owns the connection. An entry holds copies of the bytes, so it
// outlives the messages it came in.
#pragma once

#include <ldap.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/status.h"

namespace dircli::ldap {

struct LdapAttribute {
  std::string description;  // as the server wrote it: the type and any options ("x;binary")
  std::vector<std::string> values;

  // The type without its options.
  std::string_view type() const;
  // The options after the type (";binary"), "" without.
  std::string_view options() const;
};

struct LdapEntry {
  std::string dn;
  std::vector<LdapAttribute> attributes;

  // The first attribute of this type, without regard to case or options; null without one.
  const LdapAttribute* Find(std::string_view type) const;
};

struct SearchRequest {
  std::string base;
  int scope = LDAP_SCOPE_BASE;
  std::string filter = "(objectClass=*)";
  std::vector<std::string> attributes;  // empty: every user attribute
  int deref = LDAP_DEREF_NEVER;
  int size_limit = 0;  // 0: the server's own
};

// The attribute list that asks for no attribute at all (RFC 4511 "1.1").
inline constexpr std::string_view kNoAttributes = LDAP_NO_ATTRS;

// Which attributes of an entry message to decode, by type (the description without its
// options); every one when empty.
using AttributeFilter = std::function<bool(std::string_view type)>;

// Decodes an entry message (LDAP_RES_SEARCH_ENTRY) of ld: its name, and the attributes keep
// takes. The message is left as it was, so it may be decoded again.
Result<LdapEntry> DecodeEntry(LDAP* ld, LDAPMessage* message, const AttributeFilter& keep = {});

// Sends request on ld with the given server controls (may be null); the message id.
// The failure is ld's own code, for the caller to map.
int SendSearch(LDAP* ld, const SearchRequest& request, LDAPControl** controls, int* msgid);

// What a whole search answered: its entries, and whether the server's or the request's size
// limit cut it short (LDAP_SIZELIMIT_EXCEEDED is then no failure).
struct SearchAnswer {
  std::vector<LdapEntry> entries;
  bool cut = false;
};

// Sends the search and waits for all of it (up to the connection's timeout); the entries in
// the server's order, references passed over. what names the operation for failures, which
// conn maps (a server gone marks it broken).
Result<SearchAnswer> SearchWhole(LdapConnection& conn, const SearchRequest& request,
                                 std::string_view what);

// The same answer as the server sent it: its messages, and the entry messages among them in
// the server's order, for decoding as far as the caller needs, when it needs (DecodeEntry).
// The messages outlive the connection's handle.
struct SearchMessages {
  Message chain;
  std::vector<LDAPMessage*> entries;
  bool cut = false;
};
Result<SearchMessages> SearchUndecoded(LdapConnection& conn, const SearchRequest& request,
                                       std::string_view what);
// The same, counting the entries without decoding them (ask for kNoAttributes).
Result<uint32_t> CountWhole(LdapConnection& conn, const SearchRequest& request,
                            std::string_view what, bool* cut);

}  // namespace dircli::ldap
