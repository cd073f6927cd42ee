// CheckBox: the model of a check box with its text.
//
// SetCheck is the page's and raises nothing; Click is the user's: it toggles
// the box and raises on_clicked. A disabled box takes no click.
// Threading: the page's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/widget.h"

namespace riviz {

class CheckBox : public Widget {
 public:
  CheckBox(std::int32_t id, std::string text) : Widget(id), text_(std::move(text)) {}

  const std::string& text() const noexcept { return text_; }
  bool checked() const noexcept { return checked_; }
  void SetCheck(bool checked);
  // False when the box is disabled.
  bool Click();

  std::function<void()> on_clicked;

 private:
  std::string text_;
  bool checked_ = false;
};

}  // namespace riviz
