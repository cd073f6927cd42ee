// The LDAP backend's one instance; its methods are defined by topic in the ldap_*.cpp files.
#include "dircli/ldap_backend.h"

namespace dircli {

Backend& LdapBackend() {
  static LdapBackendImpl backend;
  return backend;
}

}  // namespace dircli
