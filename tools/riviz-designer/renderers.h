// The renderers of the dialog control models: each draws one model of platform/ in a Qt widget and forwards the user's actions to the model's user-action methods.
//
// A renderer takes the model's on_changed and gives it back empty when it
// goes. Drawing is deferred to the event loop, so a model that changes many
// times inside one notification (a tree filling a level) is drawn once, and
// a widget is never rebuilt inside its own signal. What the user does goes to
// the model at once; the widget then shows what the model made of it.
// Ownership: the model is borrowed and must outlive the renderer; the
// widgets belong to their Qt parent. Threading: the GUI thread, which is the
// models' (the page's) thread.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPixmap>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/check_box.h"
#include "platform/drop_down_list.h"
#include "platform/list_box.h"
#include "platform/list_view.h"
#include "platform/radio_buttons.h"
#include "platform/tree_view.h"

class QButtonGroup;
class QRadioButton;

namespace riviz::designer {

class Renderer {
 public:
  virtual ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws now what the model holds.
  virtual void Draw() = 0;
  // Draws on the next turn of the event loop (once however often it is asked).
  void ScheduleDraw();

 protected:
  explicit Renderer(Widget& model);

 private:
  Widget& model_;
  // A pending draw runs in this object's name, so it is dropped when the renderer goes.
  std::unique_ptr<QObject> guard_;
  bool scheduled_ = false;
};

// TreeView as a QTreeWidget: expanding asks the model (which fills the level), choosing selects.
class TreeRenderer final : public Renderer {
 public:
  TreeRenderer(TreeView& model, QWidget* parent);
  QTreeWidget* widget() const { return view_; }
  void Draw() override;

 private:
  void AddChildren(TreeItem parent, QTreeWidgetItem* into);
  static TreeItem ItemOf(const QTreeWidgetItem* item);

  TreeView& model_;
  QTreeWidget* view_;
  std::vector<QPixmap> pixmaps_;
  const ImageList* pixmaps_of_ = nullptr;
  std::int32_t pixmap_count_ = -1;
  TreeItem drawn_selection_ = kRootItem;
};

// ListView (report style) as a QTreeWidget without a tree.
class ReportRenderer final : public Renderer {
 public:
  ReportRenderer(ListView& model, QWidget* parent);
  QTreeWidget* widget() const { return view_; }
  void Draw() override;

 private:
  ListView& model_;
  QTreeWidget* view_;
};

// ListBox as a QListWidget, with extended selection when the model has it.
class ListBoxRenderer final : public Renderer {
 public:
  ListBoxRenderer(ListBox& model, QWidget* parent);
  QListWidget* widget() const { return view_; }
  void Draw() override;

 private:
  ListBox& model_;
  QListWidget* view_;
};

// DropDownList as a QComboBox.
class DropDownRenderer final : public Renderer {
 public:
  DropDownRenderer(DropDownList& model, QWidget* parent);
  QComboBox* widget() const { return view_; }
  void Draw() override;

 private:
  DropDownList& model_;
  QComboBox* view_;
};

// CheckBox as a QCheckBox.
class CheckBoxRenderer final : public Renderer {
 public:
  CheckBoxRenderer(CheckBox& model, QWidget* parent);
  QCheckBox* widget() const { return view_; }
  void Draw() override;

 private:
  CheckBox& model_;
  QCheckBox* view_;
};

// RadioButtons as a QButtonGroup of the buttons the dialog places one by one.
class RadioRenderer final : public Renderer {
 public:
  RadioRenderer(RadioButtons& model, QWidget* parent);
  // The button of one id of the group, made on the first call.
  QRadioButton* Button(std::int32_t id, QWidget* parent);
  void Draw() override;

 private:
  RadioButtons& model_;
  QButtonGroup* group_;
};

}  // namespace riviz::designer
