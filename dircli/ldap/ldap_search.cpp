// Search requests sent, entry messages decoded, and searches answered whole.
#include "dircli/ldap/ldap_search.h"

#include <memory>

#include "dircli/include/ascii_text.h"

namespace dircli::ldap {
namespace {

struct BerFree {
  void operator()(BerElement* ber) const { ber_free(ber, 0); }
};
using Ber = std::unique_ptr<BerElement, BerFree>;

struct BerValuesFree {
  void operator()(berval* values) const { ber_memfree(values); }
};
using BerValues = std::unique_ptr<berval, BerValuesFree>;

std::string_view View(const berval& bv) {
  return bv.bv_val ? std::string_view(bv.bv_val, bv.bv_len) : std::string_view();
}

// The outcome of a search's final message: LDAP_SUCCESS, LDAP_SIZELIMIT_EXCEEDED or another
// code (which conn.Check then maps with the server's diagnostic).
Result<bool> FinalCut(LdapConnection& conn, LDAPMessage* result, std::string_view what) {
  int code = LDAP_SUCCESS;
  const int rc =
      ldap_parse_result(conn.get(), result, &code, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, what);
  if (code == LDAP_SIZELIMIT_EXCEEDED) return true;
  KR_RETURN_IF_ERROR(conn.Check(result, what));
  return false;
}

// Sends the search and waits for its whole answer.
Result<Message> Run(LdapConnection& conn, const SearchRequest& request, std::string_view what) {
  int msgid = -1;
  const int rc = SendSearch(conn.get(), request, nullptr, &msgid);
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, what);
  return conn.Await(msgid, what);
}

}  // namespace

std::string_view LdapAttribute::type() const {
  return std::string_view(description).substr(0, description.find(';'));
}

std::string_view LdapAttribute::options() const {
  size_t semi = description.find(';');
  return semi == std::string::npos ? std::string_view()
                                   : std::string_view(description).substr(semi);
}

const LdapAttribute* LdapEntry::Find(std::string_view type) const {
  for (const LdapAttribute& a : attributes) {
    if (ascii::EqualsNoCase(a.type(), type)) return &a;
  }
  return nullptr;
}

Result<LdapEntry> DecodeEntry(LDAP* ld, LDAPMessage* message, const AttributeFilter& keep) {
  LdapEntry entry;
  BerElement* raw_ber = nullptr;
  berval dn{0, nullptr};
  if (ldap_get_dn_ber(ld, message, &raw_ber, &dn) != LDAP_SUCCESS) {
    if (raw_ber) ber_free(raw_ber, 0);
    return Status::Error(KR_ERR_STORE_FAILURE, "an LDAP entry without a readable name");
  }
  Ber ber(raw_ber);
  entry.dn.assign(View(dn));
  // Each attribute is a sequence of its description and the set of its values, scanned as
  // ldap_get_attribute_ber scans it, but in two steps: the values of an attribute not kept are
  // passed over unread. Kept values point into the message; only the array that lists them
  // is allocated.
  auto damaged = [&] {
    return Status::Error(KR_ERR_STORE_FAILURE, "a damaged LDAP entry " + entry.dn);
  };
  while (true) {
    ber_len_t remaining = 0;
    if (ber_get_option(ber.get(), LBER_OPT_BER_REMAINING_BYTES, &remaining) != LBER_OPT_SUCCESS)
      return damaged();
    if (remaining == 0) break;
    berval type{0, nullptr};
    if (ber_scanf(ber.get(), "{m", &type) == LBER_ERROR || !type.bv_val) return damaged();
    const std::string_view description = View(type);
    if (keep && !keep(description.substr(0, description.find(';')))) {
      if (ber_scanf(ber.get(), "x}") == LBER_ERROR) return damaged();
      continue;
    }
    berval* raw_values = nullptr;
    ber_len_t size = sizeof(berval);
    const ber_tag_t tag = ber_scanf(ber.get(), "M}", &raw_values, &size, ber_len_t{0});
    BerValues values(raw_values);
    if (tag == LBER_ERROR) return damaged();
    LdapAttribute& attribute = entry.attributes.emplace_back();
    attribute.description.assign(description);
    for (berval* v = values.get(); v && v->bv_val; ++v) attribute.values.emplace_back(View(*v));
  }
  return entry;
}

int SendSearch(LDAP* ld, const SearchRequest& request, LDAPControl** controls, int* msgid) {
  std::vector<char*> attrs;
  attrs.reserve(request.attributes.size() + 1);
  for (const std::string& a : request.attributes) attrs.push_back(const_cast<char*>(a.c_str()));
  attrs.push_back(nullptr);
  // Alias dereferencing is an option of the handle that libldap writes into each request it
  // sends: set for this one, and put back for whatever else the handle sends.
  int before = LDAP_DEREF_NEVER;
  ldap_get_option(ld, LDAP_OPT_DEREF, &before);
  if (before != request.deref) ldap_set_option(ld, LDAP_OPT_DEREF, &request.deref);
  const int rc = ldap_search_ext(ld, request.base.c_str(), request.scope, request.filter.c_str(),
                                 request.attributes.empty() ? nullptr : attrs.data(), 0, controls,
                                 nullptr, nullptr, request.size_limit, msgid);
  if (before != request.deref) ldap_set_option(ld, LDAP_OPT_DEREF, &before);
  return rc;
}

Result<SearchAnswer> SearchWhole(LdapConnection& conn, const SearchRequest& request,
                                 std::string_view what) {
  KR_ASSIGN_OR_RETURN(SearchMessages messages, SearchUndecoded(conn, request, what));
  SearchAnswer answer;
  answer.cut = messages.cut;
  answer.entries.reserve(messages.entries.size());
  for (LDAPMessage* m : messages.entries) {
    KR_ASSIGN_OR_RETURN(LdapEntry entry, DecodeEntry(conn.get(), m));
    answer.entries.push_back(std::move(entry));
  }
  return answer;
}

Result<SearchMessages> SearchUndecoded(LdapConnection& conn, const SearchRequest& request,
                                       std::string_view what) {
  SearchMessages messages;
  KR_ASSIGN_OR_RETURN(messages.chain, Run(conn, request, what));
  for (LDAPMessage* m = ldap_first_message(conn.get(), messages.chain.get()); m;
       m = ldap_next_message(conn.get(), m)) {
    switch (ldap_msgtype(m)) {
      case LDAP_RES_SEARCH_ENTRY: messages.entries.push_back(m); break;
      case LDAP_RES_SEARCH_RESULT: {
        KR_ASSIGN_OR_RETURN(messages.cut, FinalCut(conn, m, what));
        break;
      }
      default: break;
    }
  }
  return messages;
}

Result<uint32_t> CountWhole(LdapConnection& conn, const SearchRequest& request,
                            std::string_view what, bool* cut) {
  KR_ASSIGN_OR_RETURN(Message chain, Run(conn, request, what));
  uint32_t count = 0;
  *cut = false;
  for (LDAPMessage* m = ldap_first_message(conn.get(), chain.get()); m;
       m = ldap_next_message(conn.get(), m)) {
    const int type = ldap_msgtype(m);
    if (type == LDAP_RES_SEARCH_ENTRY) ++count;
    if (type == LDAP_RES_SEARCH_RESULT) {
      KR_ASSIGN_OR_RETURN(*cut, FinalCut(conn, m, what));
    }
  }
  return count;
}

}  // namespace dircli::ldap
