// PasswordChange: the password changes an entry records with SetPassword until Update applies them or Abort drops them; and ValidatePassword.
//
// SetPassword only records: the new password, and either the set-password
// flag (no old password given: VT_ERROR or VT_NULL) or the old password with
// the change-password flag. Two calls can set both flags; Update then sets
// the password (the directory's set without the old one) before it changes
// it from the old one. Each flag is cleared once its call succeeded and
// stays set when it failed, so a later Update tries again.
//
// Passwords are secrets: they are kept only while a change is pending (until
// it is applied, Abort, or the entry ends) and wiped from memory then; no
// message or exception text carries one.
// Errors: DispatchError (820 when the directory refuses a set without the old
// password, the client error mapping otherwise; 831 from SetPassword and
// ValidatePassword for a password holding a zero byte, which the client would
// take only up to it; conversion errors of the old password bare).
// Threading: the host's thread, as the entry.
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"
#include "directory/dir_context.h"
#include "directory/full_name.h"
#include "values/password_text.h"

namespace riviz {

class PasswordChange {
 public:
  PasswordChange() = default;
  PasswordChange(const PasswordChange&) = delete;
  PasswordChange& operator=(const PasswordChange&) = delete;

  // SetPassword(NewPassword, OldPassword): old_password VT_ERROR (left out)
  // or VT_NULL sets the set-password flag; anything else is taken as text
  // (converted to VT_BSTR when it is not one) and sets the change-password
  // flag. VT_BYREF|VT_VARIANT is followed.
  void Record(std::string_view new_password, const VARIANT& old_password);

  // Update's password steps on its context, for the entry dn: the set, then
  // the change, each when its flag is set.
  void Apply(const DirContext& context, const std::string& dn);

  // Abort: both flags cleared, both texts wiped.
  void Clear() noexcept;

  bool set_pending() const noexcept { return set_; }
  bool change_pending() const noexcept { return change_; }

 private:
  // Wipes the texts that no pending flag still needs.
  void WipeUnneeded() noexcept;

  PasswordText new_password_;
  PasswordText old_password_;
  bool set_ = false;
  bool change_ = false;
};

// Whether password is the entry's password: TRUE when the directory verifies
// it, FALSE for every other answer (a wrong password raises nothing).
bool ValidatePassword(const FullName& entry, std::string_view password);

}  // namespace riviz
