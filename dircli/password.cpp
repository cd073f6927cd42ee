// Passwords: setting (supervisor), changing (with the old one) and verifying, stored only as slow hashes.
#include "dircli/password_hash.h"
#include "dircli/session.h"

using namespace dircli;

namespace {

Status SetHash(Session& session, int64_t entry, const char* password) {
  std::string hash = HashPassword(password);
  if (hash.empty()) return Status::Error(KR_ERR_STORE_FAILURE, "the system cannot hash passwords");
  return session.store().SetPasswordHash(entry, hash);
}

Result<bool> Matches(Session& session, int64_t entry, const char* password) {
  KR_ASSIGN_OR_RETURN(std::string hash, session.store().PasswordHash(entry));
  return !hash.empty() && VerifyPassword(password, hash);
}

}  // namespace

extern "C" {

KrResult KrDSGenerateKeyPair(KrContextHandle context, const char* name, const char* password,
                             uint32_t reserved) {
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !password) return Status::Error(KR_ERR_INVALID_REQUEST, "no name or password");
    Session session;
    KR_RETURN_IF_ERROR(session.Start(ctx, true));
    KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
    KR_RETURN_IF_ERROR(session.RequireSupervisor());
    KR_RETURN_IF_ERROR(SetHash(session, entry.id, password));
    return session.Commit();
  });
}

KrResult KrDSChangePassword(KrContextHandle context, uint32_t reserved, const char* name,
                            const char* oldPassword, const char* newPassword) {
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !oldPassword || !newPassword) return Status::Error(KR_ERR_INVALID_REQUEST, "no name or password");
    Session session;
    KR_RETURN_IF_ERROR(session.Start(ctx, true));
    KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
    KR_RETURN_IF_ERROR(session.RequireWrite(entry.id));
    KR_ASSIGN_OR_RETURN(bool ok, Matches(session, entry.id, oldPassword));
    if (!ok) return Status::Error(KR_ERR_ACCESS_DENIED, "the old password is wrong");
    KR_RETURN_IF_ERROR(SetHash(session, entry.id, newPassword));
    return session.Commit();
  });
}

KrResult KrDSVerifyPassword(KrContextHandle context, uint32_t reserved, const char* name,
                            const char* password) {
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !password) return Status::Error(KR_ERR_INVALID_REQUEST, "no name or password");
    Session session;
    KR_RETURN_IF_ERROR(session.Start(ctx, false));
    KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
    KR_ASSIGN_OR_RETURN(bool ok, Matches(session, entry.id, password));
    KR_RETURN_IF_ERROR(session.Commit());
    return ok ? Status::Ok() : Status::Error(KR_ERR_ACCESS_DENIED, "wrong password");
  });
}

}  // extern "C"
