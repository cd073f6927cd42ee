// PageWidget: one property page drawn from its dialog resource, each control rendered from the model the page finds by its control id.
//
// The page's models are the page's; the widget only draws them and forwards
// the user's actions (see renderers.h). It can stand alone in any Qt window:
// give it a page, activate the page (directly, or through a PropertySheet),
// and it shows what the page filled in.
// Ownership: holds a reference on the page. Threading: the GUI thread, which
// must be the page's.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "automation/object.h"
#include "platform/property_page.h"
#include "tools/riviz-designer/renderers.h"

namespace riviz::designer {

class PageWidget final : public QWidget {
 public:
  explicit PageWidget(IPropertyPage* page, QWidget* parent = nullptr);
  ~PageWidget() override;

  IPropertyPage* page() const { return page_.get(); }
  const PropertyPageInfo& info() const { return info_; }
  // Draws every control now, without waiting for the event loop.
  void DrawAll();

 private:
  void Build();

  Ref<IPropertyPage> page_;
  PropertyPageInfo info_;
  std::vector<std::unique_ptr<Renderer>> renderers_;
};

}  // namespace riviz::designer
