// The dialog resources of the property pages: each dialog's size in dialog units and its controls with their ids, texts, places and styles.
//
// A page's model refers to its controls by these ids; a renderer lays the
// dialog out from the same record. Labels have the id kStaticId.
// Threading: constant data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace riviz {

using DialogId = std::int32_t;

inline constexpr DialogId IDD_PROPPAGE_TREE_CONTEXT = 200;
inline constexpr DialogId IDD_PROPPAGE_LAYOUTS = 201;
inline constexpr DialogId IDD_PROPPAGE_FIELD_TYPES = 202;
inline constexpr DialogId IDD_PROPPAGE_FILTERS = 203;

inline constexpr std::int32_t kStaticId = -1;
inline constexpr std::int32_t IDC_TREE_CONTEXT = 210;
inline constexpr std::int32_t IDC_LAYOUT_NAMES = 212;
inline constexpr std::int32_t IDC_FIELDS_ALL = 213;
inline constexpr std::int32_t IDC_FIELDS_REQUIRED = 214;
inline constexpr std::int32_t IDC_FIELD_TYPES = 216;
inline constexpr std::int32_t IDC_LAYOUT_FIELDS = 218;
inline constexpr std::int32_t IDC_FILTER_ENABLE = 220;
inline constexpr std::int32_t IDC_FILTER_LAYOUTS = 221;

enum class DialogControlKind : std::uint8_t {
  kLabel,
  kTreeView,
  kListView,
  kListBox,
  kDropDownList,
  kCheckBox,
  kRadioButton,
};

// Style bits of a control.
enum DialogStyle : std::uint32_t {
  kStyleHasButtons = 1u << 0,  // tree view
  kStyleHasLines = 1u << 1,
  kStyleLinesAtRoot = 1u << 2,
  kStyleReport = 1u << 3,  // list view
  kStyleSingleSelection = 1u << 4,
  kStyleSortAscending = 1u << 5,
  kStyleSorted = 1u << 6,  // list box
  kStyleExtendedSelection = 1u << 7,
  kStyleDisabled = 1u << 8,  // disabled when the dialog opens
  kStyleGroup = 1u << 9,     // the first of a group of radio buttons
};

struct DialogControl {
  DialogControlKind kind;
  std::int32_t id;
  std::string_view text;
  std::int16_t x, y, width, height;  // dialog units
  std::uint32_t style = 0;
};

struct DialogResource {
  DialogId id;
  std::int16_t width, height;               // dialog units
  std::span<const DialogControl> controls;  // in tab order

  const DialogControl* Find(std::int32_t control_id) const;
};

// The dialog of id; nothing when the module has no such dialog.
std::optional<DialogResource> LoadDialog(DialogId id);
// Every dialog id, ascending.
std::span<const DialogId> DialogIds();

}  // namespace riviz
