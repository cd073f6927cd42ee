// CheckBox: the checked state and the user's click.
#include "platform/check_box.h"

namespace riviz {

void CheckBox::SetCheck(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed();
}

bool CheckBox::Click() {
  if (!enabled()) return false;
  SetCheck(!checked_);
  if (on_clicked) on_clicked();
  return true;
}

}  // namespace riviz
