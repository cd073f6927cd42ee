// Work in progress: the LdapBackend methods not yet written. Each helper removes its own.
#include "dircli/ldap_backend.h"

namespace dircli {

namespace {
Status NotYet() { return Status::Error(KR_ERR_INVALID_REQUEST, "not yet on LDAP trees"); }
}  // namespace

// PENDING WhoAmI
Status LdapBackendImpl::WhoAmI(Context&, char*) { return NotYet(); }
// PENDING GenerateKeyPair
Status LdapBackendImpl::GenerateKeyPair(Context&, const char*, const char*) { return NotYet(); }
// PENDING ChangePassword
Status LdapBackendImpl::ChangePassword(Context&, const char*, const char*, const char*) { return NotYet(); }
// PENDING VerifyPassword
Status LdapBackendImpl::VerifyPassword(Context&, const char*, const char*) { return NotYet(); }
// PENDING ReadEntryInfo
Status LdapBackendImpl::ReadEntryInfo(Context&, const char*, char*, KrEntryInfo*) { return NotYet(); }
// PENDING ReadEntry
Status LdapBackendImpl::ReadEntry(Context&, const char*, uint32_t, uint32_t, KrBufferHandle, int32_t*, KrBufferHandle) { return NotYet(); }
// PENDING List
Status LdapBackendImpl::List(Context&, const char*, ListWhich, const char*, int32_t*, KrBufferHandle) { return NotYet(); }
// PENDING Search
Status LdapBackendImpl::Search(Context&, const char*, uint32_t, uint32_t, uint32_t, KrBufferHandle, KrBufferHandle, int32_t*, KrBufferHandle) { return NotYet(); }
// PENDING AddEntry
Status LdapBackendImpl::AddEntry(Context&, const char*, int32_t*, KrBufferHandle) { return NotYet(); }
// PENDING ModifyEntry
Status LdapBackendImpl::ModifyEntry(Context&, const char*, int32_t*, KrBufferHandle) { return NotYet(); }
// PENDING RemoveEntry
Status LdapBackendImpl::RemoveEntry(Context&, const char*) { return NotYet(); }
// PENDING RenameEntry
Status LdapBackendImpl::RenameEntry(Context&, const char*, const char*, uint32_t) { return NotYet(); }
// PENDING MoveEntry
Status LdapBackendImpl::MoveEntry(Context&, const char*, const char*, const char*) { return NotYet(); }
// PENDING OpenStream
Status LdapBackendImpl::OpenStream(Context&, const char*, const char*, uint32_t, int32_t*) { return NotYet(); }
// PENDING ReadLayoutDefs
Status LdapBackendImpl::ReadLayoutDefs(Context&, uint32_t, uint32_t, KrBufferHandle, int32_t*, KrBufferHandle) { return NotYet(); }
// PENDING ReadFieldTypeDefs
Status LdapBackendImpl::ReadFieldTypeDefs(Context&, uint32_t, uint32_t, KrBufferHandle, int32_t*, KrBufferHandle) { return NotYet(); }
// PENDING DefineLayout
Status LdapBackendImpl::DefineLayout(Context&, const char*, const KrLayoutDefRecord*, KrBufferHandle) { return NotYet(); }
// PENDING RemoveLayout
Status LdapBackendImpl::RemoveLayout(Context&, const char*) { return NotYet(); }
// PENDING DefineFieldType
Status LdapBackendImpl::DefineFieldType(Context&, const char*, const KrFieldTypeDefRecord*) { return NotYet(); }
// PENDING RemoveFieldType
Status LdapBackendImpl::RemoveFieldType(Context&, const char*) { return NotYet(); }
// PENDING CreateWalk
Status LdapBackendImpl::CreateWalk(Context&, KrContextHandle, WalkRequest, KrIteratorHandle*) { return NotYet(); }

Backend& LdapBackend() {
  static LdapBackendImpl backend;
  return backend;
}

}  // namespace dircli
