// Passwords: setting, changing and verifying them as slow hashes, with rights and the intruder back-off.
//
// A verification or change runs in three steps so that no store lock is held while the slow
// hash runs: a write transaction checks rights and the back-off and counts the attempt as a
// failure in advance (so parallel guesses cannot outrun the count); the hash is checked
// outside any transaction; a right password then clears the count in a second transaction.
#include "dircli/call_trace.h"
#include "dircli/password_hash.h"
#include "dircli/session.h"
#include "dircli/store_backend.h"

using namespace dircli;

namespace {

// Settings of the back-off in the store's meta table, and their defaults.
constexpr std::string_view kLockoutFailuresKey = "password_lockout_failures";
constexpr std::string_view kFailureWindowKey = "password_failure_window";
constexpr std::string_view kLockoutSecondsKey = "password_lockout_seconds";
constexpr int64_t kDefaultLockoutFailures = 5;
constexpr int64_t kDefaultFailureWindow = 900;
constexpr int64_t kDefaultLockoutSeconds = 900;

struct Backoff {
  int64_t failures = kDefaultLockoutFailures;
  int64_t window = kDefaultFailureWindow;
  int64_t lockout = kDefaultLockoutSeconds;
};

Result<Backoff> LoadBackoff(store::Store& st) {
  Backoff b;
  KR_ASSIGN_OR_RETURN(b.failures, st.MetaInt(kLockoutFailuresKey, kDefaultLockoutFailures));
  KR_ASSIGN_OR_RETURN(b.window, st.MetaInt(kFailureWindowKey, kDefaultFailureWindow));
  KR_ASSIGN_OR_RETURN(b.lockout, st.MetaInt(kLockoutSecondsKey, kDefaultLockoutSeconds));
  // The back-off cannot be switched off by a damaged or careless setting.
  if (b.failures < 1) b.failures = kDefaultLockoutFailures;
  if (b.window < 0) b.window = kDefaultFailureWindow;
  if (b.lockout < 0) b.lockout = kDefaultLockoutSeconds;
  return b;
}

// Refuses an attempt on a locked entry; otherwise counts it as a failure until it succeeds.
Status CountAttempt(store::Store& st, int64_t entry) {
  KR_ASSIGN_OR_RETURN(Backoff policy, LoadBackoff(st));
  KR_ASSIGN_OR_RETURN(store::Store::PasswordFailures f, st.LoadPasswordFailures(entry));
  const int64_t now = store::Now();
  if (f.count >= policy.failures) {
    if (now < f.last + policy.lockout) {
      return Status::Error(KR_ERR_PASSWORD_LOCKED,
                           "too many wrong passwords for this entry; try again later");
    }
    f = {};
  }
  if (f.count > 0 && now - f.first > policy.window) f = {};
  if (f.count == 0) f.first = now;
  ++f.count;
  f.last = now;
  return st.SavePasswordFailures(entry, f);
}

Status RequireHashable(std::string_view password) {
  if (password.size() <= kMaxPasswordBytes) return Status::Ok();
  return Status::Error(KR_ERR_PASSWORD_TOO_LONG,
                       "a password has at most " + std::to_string(kMaxPasswordBytes) + " bytes");
}

Status SetHash(Session& session, int64_t entry, const char* password) {
  std::string hash = HashPassword(password);
  if (hash.empty()) return Status::Error(KR_ERR_STORE_FAILURE, "the system cannot hash passwords");
  KR_RETURN_IF_ERROR(session.store().SetPasswordHash(entry, hash));
  return session.store().SavePasswordFailures(entry, {});
}

// Who may try a password on an entry, other than the entry itself.
enum class Attempt { kVerify, kChange };

Status RequireAttemptRights(Session& session, const store::EntryRow& entry, Attempt attempt) {
  if (session.IsSelf(entry.id)) return Status::Ok();
  if (attempt == Attempt::kVerify) return session.RequireEntryRight(entry, rights::kEntryBrowse);
  KR_ASSIGN_OR_RETURN(bool supervisor, session.HasEntryRight(entry, rights::kEntrySupervisor));
  if (supervisor) return Status::Ok();
  return session.RequireFieldRight(entry, rights::kAllFieldsRightsName, rights::kFieldWrite);
}

// What the first step found: the entry and the hash to check against.
struct Pending {
  int64_t entry = 0;
  std::string hash;
};

Result<Pending> BeginAttempt(Context& ctx, const char* name, Attempt attempt) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
  KR_RETURN_IF_ERROR(RequireAttemptRights(session, entry, attempt));
  KR_RETURN_IF_ERROR(CountAttempt(session.store(), entry.id));
  Pending pending{entry.id, {}};
  KR_ASSIGN_OR_RETURN(pending.hash, session.store().PasswordHash(entry.id));
  KR_RETURN_IF_ERROR(session.Commit());
  return pending;
}

bool Matches(const Pending& pending, const char* password) {
  return !pending.hash.empty() && VerifyPassword(password, pending.hash);
}

// The last step of a right password: clears the count and, with new_password, sets it, unless
// the entry went or its password changed while the hash was checked.
Status FinishAttempt(Context& ctx, const Pending& pending, const char* new_password) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  auto entry = session.store().ById(pending.entry);
  if (!entry.ok()) return entry.status();
  KR_ASSIGN_OR_RETURN(std::string hash, session.store().PasswordHash(pending.entry));
  if (hash != pending.hash) {
    return Status::Error(KR_ERR_ACCESS_DENIED, "the password changed meanwhile; try again");
  }
  if (new_password) {
    KR_RETURN_IF_ERROR(SetHash(session, pending.entry, new_password));
  } else {
    KR_RETURN_IF_ERROR(session.store().SavePasswordFailures(pending.entry, {}));
  }
  return session.Commit();
}

}  // namespace

namespace dircli {

Status StoreBackendImpl::GenerateKeyPair(Context& ctx, const char* name, const char* password) {
  KR_RETURN_IF_ERROR(RequireHashable(password));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
  KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntrySupervisor));
  KR_RETURN_IF_ERROR(SetHash(session, entry.id, password));
  return session.Commit();
}

Status StoreBackendImpl::ChangePassword(Context& ctx, const char* name, const char* old_password,
                                        const char* new_password) {
  // Before the attempt is counted: a new password that cannot be kept is no wrong guess.
  KR_RETURN_IF_ERROR(RequireHashable(new_password));
  KR_ASSIGN_OR_RETURN(Pending pending, BeginAttempt(ctx, name, Attempt::kChange));
  if (!Matches(pending, old_password))
    return Status::Error(KR_ERR_ACCESS_DENIED, "the old password is wrong");
  return FinishAttempt(ctx, pending, new_password);
}

Status StoreBackendImpl::VerifyPassword(Context& ctx, const char* name, const char* password) {
  KR_ASSIGN_OR_RETURN(Pending pending, BeginAttempt(ctx, name, Attempt::kVerify));
  if (!Matches(pending, password)) return Status::Error(KR_ERR_ACCESS_DENIED, "wrong password");
  return FinishAttempt(ctx, pending, nullptr);
}

}  // namespace dircli

extern "C" {

KrResult KrDSGenerateKeyPair(KrContextHandle context, const char* name, const char* password,
                             uint32_t reserved) {
  KR_TRACE_CALL(KrDSGenerateKeyPair, context, name, trace::Secret(password), reserved);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !password) return Status::Error(KR_ERR_INVALID_REQUEST, "no name or password");
    if (reserved != 0) return Status::Error(KR_ERR_INVALID_REQUEST, "reserved argument must be 0");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->GenerateKeyPair(ctx, name, password);
  });
}

KrResult KrDSChangePassword(KrContextHandle context, uint32_t reserved, const char* name,
                            const char* oldPassword, const char* newPassword) {
  KR_TRACE_CALL(KrDSChangePassword, context, reserved, name, trace::Secret(oldPassword),
                trace::Secret(newPassword));
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !oldPassword || !newPassword)
      return Status::Error(KR_ERR_INVALID_REQUEST, "no name or password");
    if (reserved != 0) return Status::Error(KR_ERR_INVALID_REQUEST, "reserved argument must be 0");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->ChangePassword(ctx, name, oldPassword, newPassword);
  });
}

KrResult KrDSVerifyPassword(KrContextHandle context, uint32_t reserved, const char* name,
                            const char* password) {
  KR_TRACE_CALL(KrDSVerifyPassword, context, reserved, name, trace::Secret(password));
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !password) return Status::Error(KR_ERR_INVALID_REQUEST, "no name or password");
    if (reserved != 0) return Status::Error(KR_ERR_INVALID_REQUEST, "reserved argument must be 0");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->VerifyPassword(ctx, name, password);
  });
}

}  // extern "C"
