// RawLdap: libldap straight to a test's own slapd, to see what the client wrote without going through the client's reads.
//
// Binds as the server's root DN by SASL EXTERNAL over its ldapi socket. One thread; throws
// nothing: failures are gtest failures and empty answers.
#pragma once

#include <gtest/gtest.h>
#include <ldap.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/slapd_server.h"

namespace dircli::testing {

class RawLdap {
 public:
  using Attributes = std::map<std::string, std::vector<std::string>>;  // lowered type: values

  explicit RawLdap(const riviz::testing::SlapdServer& server) {
    EXPECT_EQ(ldap_initialize(&ld_, server.ldapi_uri().c_str()), LDAP_SUCCESS);
    const int version = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    // An empty initial response: the identity is the socket's peer, with no authorisation id.
    char empty[] = "";
    berval none{0, empty};
    EXPECT_EQ(ldap_sasl_bind_s(ld_, nullptr, "EXTERNAL", &none, nullptr, nullptr, nullptr),
              LDAP_SUCCESS);
  }
  ~RawLdap() { ldap_unbind_ext_s(ld_, nullptr, nullptr); }
  RawLdap(const RawLdap&) = delete;
  RawLdap& operator=(const RawLdap&) = delete;

  // The user attributes of the entry dn, values sorted; none when there is no such entry.
  std::optional<Attributes> Read(const std::string& dn) {
    std::vector<Entry> entries = Search(dn, LDAP_SCOPE_BASE);
    if (entries.empty()) return std::nullopt;
    return entries.front().attributes;
  }

  // The values of one attribute of dn, sorted; empty when it has none or there is no entry.
  std::vector<std::string> Values(const std::string& dn, const std::string& type) {
    std::optional<Attributes> entry = Read(dn);
    if (!entry) return {};
    auto it = entry->find(Lowered(type));
    return it == entry->end() ? std::vector<std::string>{} : it->second;
  }

  // The value of the leading relative name of each child of dn, unescaped by libldap itself.
  std::vector<std::string> ChildNames(const std::string& dn) {
    std::vector<std::string> names;
    for (const Entry& e : Search(dn, LDAP_SCOPE_ONELEVEL)) {
      LDAPDN parsed = nullptr;
      if (ldap_str2dn(e.dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) {
        ADD_FAILURE() << "the server wrote a name libldap cannot read: " << e.dn;
        continue;
      }
      const LDAPAVA* ava = parsed[0][0];
      names.emplace_back(ava->la_value.bv_val, ava->la_value.bv_len);
      ldap_dnfree(parsed);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool Exists(const std::string& dn) { return !Search(dn, LDAP_SCOPE_BASE).empty(); }

 private:
  struct Entry {
    std::string dn;
    Attributes attributes;
  };

  static std::string Lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  }

  std::vector<Entry> Search(const std::string& base, int scope) {
    LDAPMessage* result = nullptr;
    timeval timeout{10, 0};
    const int rc = ldap_search_ext_s(ld_, base.c_str(), scope, "(objectClass=*)", nullptr, 0,
                                     nullptr, nullptr, &timeout, 0, &result);
    std::vector<Entry> out;
    if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_OBJECT) ADD_FAILURE() << ldap_err2string(rc);
    for (LDAPMessage* m = ldap_first_entry(ld_, result); m; m = ldap_next_entry(ld_, m)) {
      Entry e;
      char* dn = ldap_get_dn(ld_, m);
      e.dn = dn;
      ldap_memfree(dn);
      BerElement* ber = nullptr;
      for (char* a = ldap_first_attribute(ld_, m, &ber); a; a = ldap_next_attribute(ld_, m, ber)) {
        berval** values = ldap_get_values_len(ld_, m, a);
        std::vector<std::string>& held = e.attributes[Lowered(a)];
        for (berval** v = values; v && *v; ++v) held.emplace_back((*v)->bv_val, (*v)->bv_len);
        std::sort(held.begin(), held.end());
        ldap_value_free_len(values);
        ldap_memfree(a);
      }
      ber_free(ber, 0);
      out.push_back(std::move(e));
    }
    ldap_msgfree(result);
    return out;
  }

  LDAP* ld_ = nullptr;
};

}  // namespace dircli::testing
