// Widget: what every toolkit-free control model of a dialog shares: its control id, enabled state and the renderer's change notice.
//
// A model holds plain state; a renderer (a toolkit's view, or a test) reads
// it and forwards the user's actions to the model's user-action methods,
// which raise the notifications a page handles. Calls the page itself makes
// (setting state) raise no page notification, as the platform's own controls
// send none for them; every change, from either side, tells the renderer
// through on_changed, unless redrawing is switched off, in which case one
// notice follows when it is switched on again.
// Ownership: a page owns its widgets; callbacks must not outlive what they
// capture. Threading: the page's thread.
#pragma once

#include <cstdint>
#include <functional>

namespace riviz {

class Widget {
 public:
  explicit Widget(std::int32_t id) : id_(id) {}
  virtual ~Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  std::int32_t id() const noexcept { return id_; }
  // A group of buttons answers for each of its ids.
  virtual bool HasControlId(std::int32_t id) const noexcept { return id == id_; }

  bool enabled() const noexcept { return enabled_; }
  void Enable(bool enabled);

  // While off, changes are not announced; switching it on announces them once.
  void SetRedraw(bool redraw);
  bool redraw() const noexcept { return redraw_; }

  // For the renderer: the model changed and wants drawing.
  std::function<void()> on_changed;

 protected:
  void Changed();

 private:
  std::int32_t id_;
  bool enabled_ = true;
  bool redraw_ = true;
  bool missed_ = false;
};

}  // namespace riviz
