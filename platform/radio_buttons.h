// RadioButtons: the model of a group of radio buttons, of which at most one is checked.
//
// The group answers for the control id of each of its buttons. Check is the
// page's and raises nothing; Click is the user's: it checks that button and
// raises on_clicked with its id (also when it was checked already, as the
// platform's buttons do). Threading: the page's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/widget.h"

namespace riviz {

class RadioButtons : public Widget {
 public:
  struct Button {
    std::int32_t id;
    std::string text;
  };

  // The group's own id is its first button's.
  explicit RadioButtons(std::vector<Button> buttons);

  bool HasControlId(std::int32_t id) const noexcept override;
  const std::vector<Button>& buttons() const noexcept { return buttons_; }
  // The checked button's id, 0 when none is.
  std::int32_t checked() const noexcept { return checked_; }
  bool IsChecked(std::int32_t id) const noexcept { return checked_ != 0 && checked_ == id; }
  // False for an id outside the group.
  bool Check(std::int32_t id);
  // False when disabled or for an id outside the group.
  bool Click(std::int32_t id);

  std::function<void(std::int32_t id)> on_clicked;

 private:
  std::vector<Button> buttons_;
  std::int32_t checked_ = 0;
};

}  // namespace riviz
