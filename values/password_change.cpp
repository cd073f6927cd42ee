// PasswordChange: recording, applying and dropping an entry's pending password changes, and checking a password.
#include "values/password_change.h"

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "dircli/include/kr_dircli.h"
#include "directory/dir_error.h"

namespace riviz {

void PasswordChange::Record(std::string_view new_password, const VARIANT& old_password) {
  // Both texts are checked before either is kept: a refused call records nothing.
  CheckClientText(new_password);
  VARIANT old = DerefArgument(old_password);  // a view of the host's value
  if (old.vt == VT_ERROR || old.vt == VT_NULL) {
    new_password_.Assign(new_password);
    set_ = true;
    return;
  }
  if (old.vt == VT_BSTR) {
    CheckClientText(BstrView(old.bstrVal));
    old_password_.Assign(BstrView(old.bstrVal));
  } else {
    Variant text;
    CheckHResult(VariantChangeType(text.ptr(), &old, 0, VT_BSTR));
    // The converted copy is ours: wiped before it is freed, also when it is refused.
    struct Wiped {
      BSTR text;
      ~Wiped() { WipeBytes(text, SysStringLen(text)); }
    } converted{text.get().bstrVal};
    CheckClientText(BstrView(converted.text));
    old_password_.Assign(BstrView(converted.text));
  }
  new_password_.Assign(new_password);
  change_ = true;
}

void PasswordChange::Apply(const DirContext& context, const std::string& dn) {
  KrContextHandle ctx = context.handle();
  if (set_) {
    KrResult result = KrDSGenerateKeyPair(ctx, dn.c_str(), new_password_.c_str(), 0);
    if (result == KR_ERR_NO_RIGHTS) RaiseMessage(IDS_NEED_OLD_PASSWORD);
    CheckDir(result);
    set_ = false;
    WipeUnneeded();
  }
  if (change_) {
    CheckDir(KrDSChangePassword(ctx, 0, dn.c_str(), old_password_.c_str(), new_password_.c_str()));
    change_ = false;
    WipeUnneeded();
  }
}

void PasswordChange::Clear() noexcept {
  set_ = false;
  change_ = false;
  WipeUnneeded();
}

void PasswordChange::WipeUnneeded() noexcept {
  if (!change_) old_password_.Clear();
  if (!set_ && !change_) new_password_.Clear();
}

bool ValidatePassword(const FullName& entry, std::string_view password) {
  CheckClientText(password);
  DirContext context(entry);
  // A copy with its own terminating zero, wiped when the check is done.
  PasswordText text;
  text.Assign(password);
  return KrDSVerifyPassword(context.handle(), 0, entry.Dn().c_str(), text.c_str()) == KR_OK;
}

}  // namespace riviz
