// CRiVizCtrl: the control a host creates (coclass RiViz, _DRiViz, events _DRiVizEvents), the entry point of the object model.
//
// The control holds the host's place in the directory (a FullName), the list
// filter and the sort settings, and hands out the objects that reach
// everything else through the module's cache. It raises the model's four
// events; entries, collections and searches made from a control hold it as
// ControlEvents (core/control_events.h) and raise theirs through it
// (FireEntryAdded, FireEntryDeleted, FireSearchCompleted).
//
// Making one: Create() (or CreateObject("RiVizLib.RiVizCtrl.1")) initialises
// the client, takes a reference on the module's cache (creating it when none
// exists), runs the KTR 8 feature detection and asks the site for its fixed
// 28 x 28 extent. Destroying one ends the cache's find iteration, whichever
// control started it, and releases the cache reference.
//
// The host: a control without a site talks to the default site (run mode).
// A host that holds only the IDispatch sites the control and runs its
// stored-property exchange through ISitedControl and IStoredProperties, which
// QueryInterface answers. SetSite borrows the site: the host keeps it alive
// while the control holds it, or resets it to null first. A host's property
// browser finds the control's property sheet and the page of FullName and of
// Filters through ISpecifyPropertyPages and IPerPropertyBrowsing.
//
// FullName and Filters refuse a text holding a zero byte (831) and keep their
// value: the client takes names zero-terminated and would see a shorter one.
//
// Threading: everything belongs to the thread that created the control
// (the host's thread); Invoke from another thread gets RPC_E_WRONG_THREAD.
// Ownership: the control holds one reference on the cache; objects it hands
// out carry their own references. Its asynchronous searches end with it: a
// search still running is stopped and its thread waited for (search_set.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/class_registry.h"
#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "automation/variant.h"
#include "control/riviz_module.h"
#include "core/control_events.h"
#include "directory/full_name.h"
#include "platform/control_site.h"
#include "platform/property_browsing.h"
#include "platform/property_exchange.h"
#include "search/search_set.h"

namespace riviz {

class RiVizCache;

inline constexpr IID kIID_DRiViz = {
    0xB4481137, 0xA970, 0x4FED, {0x9F, 0xDD, 0xCE, 0xC5, 0xE5, 0x11, 0xAE, 0xDD}};
inline constexpr IID kIID_DRiVizEvents = {
    0x0EAA38A0, 0xB0F6, 0x4A42, {0x82, 0xE9, 0xCA, 0x97, 0x6A, 0x93, 0x71, 0x6B}};
inline constexpr CLSID kCLSID_RiViz = {
    0x0404A156, 0x6A9D, 0x4988, {0x86, 0xE0, 0xDA, 0x00, 0x08, 0x2A, 0x4D, 0x4B}};

// The only size the control takes, in pixels.
inline constexpr Extent kRiVizCtrlExtent = {28, 28};

// Registration status bits: recompose on resize, cannot link inside,
// inside-out, invisible at run time, set client site first.
inline constexpr std::uint32_t kRiVizCtrlMiscStatus = 0x20491;

class CRiVizCtrl final : public DispatchObject,
                         public ControlEvents,
                         public ISitedControl,
                         public IStoredProperties,
                         public ISpecifyPropertyPages,
                         public IPerPropertyBrowsing {
 public:
  enum : DISPID {
    kFullName = 1,
    kLayouts = 2,
    kEntry = 3,
    kEntries = 4,
    kPictures = 5,
    kShortName = 6,
    kLoginName = 7,
    kFieldTypes = 8,
    kFilters = 9,
    kSortBy = 10,
    kSortedEntries = 11,
    kContextFromFullName = 12,
    kFullNameFromTreeAndContext = 13,
    kTreeFromFullName = 14,
    kSearch = 15,
    kStopSearch = 16,
    kFindNextEntry = 17,
    kSearchLimited = 18,
    kFindEntry = 19,
    kFindPrevEntry = 20,
    kAboutBox = DISPID_ABOUTBOX,
  };
  enum : DISPID {
    kRefreshViews = 1,
    kEntryAdded = 2,
    kEntryDeleted = 3,
    kSearchCompleted = 4,
  };

  static const DispatchTable& Table();
  static const DispatchTable& EventTable();
  static const CoclassInfo& Coclass();
  // The class registry record: ProgID, factory and what registration writes.
  static ClassInfo ClassRecord();

  // A new control with its first reference. Throws DispatchError when the
  // client cannot be initialised.
  static Ref<CRiVizCtrl> Create();

  // The host side. A null site is the default site (run mode, no host).
  // The control asks each new site for its fixed extent.
  HRESULT SetSite(IControlSite* site) override;
  ControlSiteLink& site() noexcept { return site_; }
  // The host sizes the control; the result is always the fixed extent.
  Extent SetExtent(Extent requested) { return site_.SetExtent(requested); }
  // Loads or saves "FullName" and "Filters". Loading raises no event.
  void DoPropExchange(PropertyExchange& px);
  HRESULT LoadProperties(PropertyBag& bag, EXCEPINFO* excep) override;
  HRESULT SaveProperties(PropertyBag& bag, EXCEPINFO* excep) override;
  // Property browsing: the sheet's pages, and the page of one property.
  HRESULT GetPages(std::vector<CLSID>* pages) override;
  HRESULT MapPropertyToPage(DISPID dispid, CLSID* page) override;

  // State read by the objects the control hands out.
  const FullName& full_name() const noexcept { return full_name_; }
  const std::string& filters() const noexcept override { return filters_; }
  bool sorted_entries() const noexcept { return sorted_entries_; }
  const std::string& sort_by() const noexcept { return sort_by_; }

  // Events raised by the objects made from this control; the argument stays
  // the caller's.
  void FireEntryAdded(IDispatch* entry) override;
  void FireEntryDeleted(IDispatch* entry) override;
  void FireSearchCompleted(const VARIANT& results) override;
  // One identity and one count for every base: the control is one object.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return DispatchObject::QueryInterface(iid, out);
  }
  std::uint32_t AddRef() override { return DispatchObject::AddRef(); }
  std::uint32_t Release() override { return DispatchObject::Release(); }

  // _DRiViz members (bound by Table(); also called directly).
  std::string GetFullName() const;
  void SetFullName(std::string_view text);
  Ref<IDispatch> GetLayouts();
  Ref<IDispatch> GetEntry();
  Ref<IDispatch> GetEntries();
  Ref<IDispatch> GetPictures();
  std::string GetShortName() const;
  std::string GetLoginName() const;
  Ref<IDispatch> GetFieldTypes();
  std::string GetFilters() const { return filters_; }
  void SetFilters(std::string_view text);
  std::string GetSortBy() const { return sort_by_; }
  void SetSortBy(std::string_view text);
  bool GetSortedEntries() const { return sorted_entries_; }
  void SetSortedEntries(bool sorted);
  std::string ContextFromFullName(std::string_view full_name) const;
  std::string FullNameFromTreeAndContext(std::string_view tree, std::string_view context) const;
  std::string TreeFromFullName(std::string_view full_name) const;
  void Search(std::string_view name_filter, std::string_view class_filter, std::int32_t scope,
              std::string_view start_context, const VARIANT& search_mode);
  void StopSearch();
  Ref<IDispatch> FindNextEntry();
  void SearchLimited(std::string_view name_filter, std::string_view class_filter,
                     std::int32_t scope, std::string_view start_context, const VARIANT& search_mode,
                     const VARIANT& limit);
  Ref<IDispatch> FindEntry(std::string_view name, const VARIANT& key, const VARIANT& value);
  Ref<IDispatch> FindPrevEntry();
  void AboutBox();

  // The default full name: the client's current tree and name context, or
  // empty when the client cannot tell. Never throws a DispatchError.
  static std::string DefaultFullName();

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  CRiVizCtrl();
  ~CRiVizCtrl() override;

  void* FindInterface(REFIID iid) noexcept override;
  // The exchange in one direction, with the owner-thread rule and its errors as results.
  HRESULT Exchange(PropertyBag& bag, PropertyExchange::Direction direction, EXCEPINFO* excep);

  FullName full_name_;
  std::string filters_;
  std::string sort_by_;
  bool sorted_entries_ = false;
  Ref<RiVizCache> cache_;
  ControlSiteLink site_;
  // Declared last, so it goes first: pending searches end before the rest of the control.
  SearchSet searches_;
};

}  // namespace riviz
