// The control's side of property browsing: which pages its property sheet holds and which page edits a given property.
//
// A host's property browser asks a control, through QueryInterface, for
// ISpecifyPropertyPages (the class ids of the pages of its sheet, in order)
// and IPerPropertyBrowsing (the page that edits one property, by dispatch id).
// Threading: the control's thread; from another thread RPC_E_WRONG_THREAD.
#pragma once

#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz {

inline constexpr IID IID_ISpecifyPropertyPages = {
    0x8E4B1C6D, 0x2F70, 0x4A93, {0xB5, 0x1E, 0x7C, 0x06, 0xD2, 0x48, 0x9A, 0x3F}};
inline constexpr IID IID_IPerPropertyBrowsing = {
    0x1D9A6F32, 0xC40B, 0x4E85, {0x8A, 0x73, 0x5B, 0xE1, 0x20, 0x9C, 0x46, 0xD7}};

class ISpecifyPropertyPages : public IUnknown {
 public:
  virtual HRESULT GetPages(std::vector<CLSID>* pages) = 0;
};

class IPerPropertyBrowsing : public IUnknown {
 public:
  // The page of property dispid; E_INVALIDARG for a property without one.
  virtual HRESULT MapPropertyToPage(DISPID dispid, CLSID* page) = 0;
};

template <>
struct InterfaceTraits<ISpecifyPropertyPages> {
  static constexpr const IID& iid = IID_ISpecifyPropertyPages;
  using Parent = IUnknown;
};

template <>
struct InterfaceTraits<IPerPropertyBrowsing> {
  static constexpr const IID& iid = IID_IPerPropertyBrowsing;
  using Parent = IUnknown;
};

}  // namespace riviz
