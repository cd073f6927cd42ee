// Widget: the enabled state and the renderer's change notice with redraw off and on.
#include "platform/widget.h"

namespace riviz {

void Widget::Enable(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void Widget::SetRedraw(bool redraw) {
  redraw_ = redraw;
  if (redraw_ && missed_) Changed();
}

void Widget::Changed() {
  if (!redraw_) {
    missed_ = true;
    return;
  }
  missed_ = false;
  if (on_changed) on_changed();
}

}  // namespace riviz
