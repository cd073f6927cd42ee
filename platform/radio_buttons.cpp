// RadioButtons: one checked button of a group, and the user's click.
#include "platform/radio_buttons.h"

#include <utility>

namespace riviz {

// Holds the checked button as a single id, so checking one unchecks the previous, and sends a
// click through the same Check as the page's own calls before raising on_clicked.
RadioButtons::RadioButtons(std::vector<Button> buttons)
    : Widget(buttons.empty() ? 0 : buttons.front().id), buttons_(std::move(buttons)) {}

bool RadioButtons::HasControlId(std::int32_t id) const noexcept {
  for (const Button& button : buttons_) {
    if (button.id == id) return true;
  }
  return false;
}

bool RadioButtons::Check(std::int32_t id) {
  if (!HasControlId(id)) return false;
  // Checking the checked button again succeeds without calling Changed.
  if (checked_ != id) {
    checked_ = id;
    Changed();
  }
  return true;
}

bool RadioButtons::Click(std::int32_t id) {
  if (!enabled() || !Check(id)) return false;
  if (on_clicked) on_clicked(id);
  return true;
}

}  // namespace riviz
