// CRiVizCtrl: the control's dispatch table, construction and destruction, properties, naming methods and events.
#include "control/riviz_ctrl.h"

#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch_error.h"
#include "control/about_dialog.h"
#include "control/riviz_app.h"
#include "core/find_iteration.h"
#include "core/module_features.h"
#include "core/riviz_cache.h"
#include "core/sort_index.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/include/kr_handles.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "entries/entry_lookup.h"
#include "entries/kr_entry.h"
#include "pages/page_classes.h"
#include "resources/string_table.h"
#include "search/search_request.h"
#include "search/search_stop.h"

namespace riviz {
namespace {

// Presents the directory control to its host: static tables describe its members and events, and
// calls coming in through the dispatch table reach the bound functions below. Most of these pass
// the current full name or the sort settings to the shared cache, the entry lookup or the search
// runner. Setters that take text check it before they store anything, and changes are then
// reported through the site. Loading and saving bypass the dispatch table, so they check the owner
// thread and turn exceptions into results themselves. The constructor has to start the directory
// client before anything that may use it.
constexpr std::uint32_t kDefaultContextFlag = 4;

// Keeps the parameters of Search and SearchLimited in one list, in the order in which the two
// bound functions take them: false gives five, true adds Limit as the sixth. A change here must be
// matched in both signatures.
std::vector<ParamInfo> SearchParams(bool limited) {
  std::vector<ParamInfo> params = {{"NameFilter", VT_BSTR},
                                   {"ClassFilter", VT_BSTR},
                                   {"Scope", VT_I4, false, {}, "KrSearchScope"},
                                   {"StartContext", VT_BSTR},
                                   {"SearchMode", VT_VARIANT, true, {}, "KrSearchMode"}};
  if (limited) params.push_back({"Limit", VT_VARIANT, true});
  return params;
}

}  // namespace

// The ids here are the ones the Fire functions pass to FireEvent, and a sink tells events apart by
// them. Table() keeps a pointer to this table, which is why it is a static and not built per call.
const DispatchTable& CRiVizCtrl::EventTable() {
  static const DispatchTable table = DispatchTable::Events(
      {"RiViz", "_DRiVizEvents", kIID_DRiVizEvents, "Events of the Talvane Directory Control"},
      {{kRefreshViews, "RefreshViews", MemberKind::kMethod, VT_EMPTY},
       {kEntryAdded,
        "EntryAdded",
        MemberKind::kMethod,
        VT_EMPTY,
        {},
        {{"NewEntry", VT_DISPATCH, false, {}, "IKrEntry"}}},
       {kEntryDeleted,
        "EntryDeleted",
        MemberKind::kMethod,
        VT_EMPTY,
        {},
        {{"OldEntry", VT_DISPATCH, false, {}, "IKrEntry"}}},
       {kSearchCompleted,
        "SearchCompleted",
        MemberKind::kMethod,
        VT_EMPTY,
        {},
        {{"Results", VT_VARIANT}}}});
  return table;
}

// A property that can be written has two rows under one id, a kGet and a kPut, as with FullName,
// Filters, SortBy and SortedEntries; a property with only a kGet row is read-only.
// MapPropertyToPage also depends on the names here, since it finds a property's page by member
// name.
const DispatchTable& CRiVizCtrl::Table() {
  using C = CRiVizCtrl;
  // clang-format off
  static const DispatchTable table(
      {"RiViz", "_DRiViz", kIID_DRiViz, "Talvane Directory Control"},
      {{kFullName, "FullName", MemberKind::kGet, VT_BSTR, Bind<&C::GetFullName>()},
       {kFullName, "FullName", MemberKind::kPut, VT_BSTR, Bind<&C::SetFullName>()},
       {kLayouts, "Layouts", MemberKind::kGet, VT_DISPATCH, Bind<&C::GetLayouts>(), {}, 0,
        nullptr, "IKrLayoutDescriptions"},
       {kEntry, "Entry", MemberKind::kGet, VT_DISPATCH, Bind<&C::GetEntry>(), {}, 0, nullptr,
        "IKrEntry"},
       {kEntries, "Entries", MemberKind::kGet, VT_DISPATCH, Bind<&C::GetEntries>(), {}, 0,
        nullptr, "IKrEntries"},
       {kPictures, "Pictures", MemberKind::kGet, VT_DISPATCH, Bind<&C::GetPictures>(), {}, 0,
        nullptr, "IKrPictures"},
       {kShortName, "ShortName", MemberKind::kGet, VT_BSTR, Bind<&C::GetShortName>(), {},
        kMemberHidden},
       {kLoginName, "LoginName", MemberKind::kGet, VT_BSTR, Bind<&C::GetLoginName>(), {},
        kMemberHidden},
       {kFieldTypes, "FieldTypes", MemberKind::kGet, VT_DISPATCH, Bind<&C::GetFieldTypes>(), {},
        0, nullptr, "IKrFieldTypes"},
       {kFilters, "Filters", MemberKind::kGet, VT_BSTR, Bind<&C::GetFilters>()},
       {kFilters, "Filters", MemberKind::kPut, VT_BSTR, Bind<&C::SetFilters>()},
       {kSortBy, "SortBy", MemberKind::kGet, VT_BSTR, Bind<&C::GetSortBy>()},
       {kSortBy, "SortBy", MemberKind::kPut, VT_BSTR, Bind<&C::SetSortBy>()},
       {kSortedEntries, "SortedEntries", MemberKind::kGet, VT_BOOL, Bind<&C::GetSortedEntries>()},
       {kSortedEntries, "SortedEntries", MemberKind::kPut, VT_BOOL, Bind<&C::SetSortedEntries>()},
       {kContextFromFullName, "ContextFromFullName", MemberKind::kMethod, VT_BSTR,
        Bind<&C::ContextFromFullName>(), {{"FullName", VT_BSTR}}},
       {kFullNameFromTreeAndContext, "FullNameFromTreeAndContext", MemberKind::kMethod, VT_BSTR,
        Bind<&C::FullNameFromTreeAndContext>(), {{"TreeName", VT_BSTR}, {"ContextName", VT_BSTR}}},
       {kTreeFromFullName, "TreeFromFullName", MemberKind::kMethod, VT_BSTR,
        Bind<&C::TreeFromFullName>(), {{"FullName", VT_BSTR}}},
       {kSearch, "Search", MemberKind::kMethod, VT_EMPTY, Bind<&C::Search>(), SearchParams(false)},
       {kStopSearch, "StopSearch", MemberKind::kMethod, VT_EMPTY, Bind<&C::StopSearch>()},
       {kFindNextEntry, "FindNextEntry", MemberKind::kMethod, VT_DISPATCH,
        Bind<&C::FindNextEntry>(), {}, 0, nullptr, "IKrEntry"},
       {kSearchLimited, "SearchLimited", MemberKind::kMethod, VT_EMPTY, Bind<&C::SearchLimited>(),
        SearchParams(true)},
       {kFindEntry, "FindEntry", MemberKind::kMethod, VT_DISPATCH, Bind<&C::FindEntry>(),
        {{"Name", VT_BSTR}, {"Key", VT_VARIANT, true}, {"Value", VT_VARIANT, true}}, 0, nullptr,
        "IKrEntry"},
       {kFindPrevEntry, "FindPrevEntry", MemberKind::kMethod, VT_DISPATCH,
        Bind<&C::FindPrevEntry>(), {}, 0, nullptr, "IKrEntry"},
       {kAboutBox, "AboutBox", MemberKind::kMethod, VT_EMPTY, Bind<&C::AboutBox>()}},
      &EventTable());
  // clang-format on
  return table;
}

// Holds the address of the static dispatch table, so the record stays valid for as long as the
// module uses it.
const CoclassInfo& CRiVizCtrl::Coclass() {
  static const CoclassInfo coclass{"RiViz", kCLSID_RiViz, &Table(), "Talvane Directory Control",
                                   true,    true};
  return coclass;
}

ClassInfo CRiVizCtrl::ClassRecord() {
  ClassInfo info{"CRiVizCtrl", kCLSID_RiViz, kRiVizCtrlProgId.data(),
                 [] { return Ref<IDispatch>(Create()); }};
  // The string table's texts are literals, so the view's data is terminated.
  info.user_type_name = LoadString(IDS_CONTROL_NAME).value_or("").data();
  info.misc_status = kRiVizCtrlMiscStatus;
  info.threading = "Apartment";
  info.toolbox_bitmap = 1;
  info.categories = {"Controls safely initializable from persistent data",
                     "Controls that are safely scriptable"};
  info.control = true;
  return info;
}

Ref<CRiVizCtrl> CRiVizCtrl::Create() { return MakeRef<CRiVizCtrl>(); }

// The steps run in order: the client first, then the cache, then feature detection, whose outcome
// SearchLimited later asks for. If one of them throws, no control exists and the destructor does
// not run.
CRiVizCtrl::CRiVizCtrl() : DispatchObject(Table()) {
  if (KrResult result = KrClientInit(nullptr, nullptr); result != KR_OK) {
    RaiseDirError(result, -1);
  }
  // The control holds its own reference on the cache, while cached collections can hold the
  // control. That ring does not end by itself; CRiVizApp::Stop breaks it by clearing the cache.
  cache_ = RiVizCache::Create();
  ModuleFeatures::Instance().RunFeatureDetection();
  // The control cannot be resized: every size the host sets becomes 28 x 28.
  site_.SetFixedExtent(kRiVizCtrlExtent);
  site_.RequestExtent(kRiVizCtrlExtent);
}

CRiVizCtrl::~CRiVizCtrl() {
  // The find iteration is module-wide: whichever control ends takes it down.
  if (cache_) cache_->EndFind();
}

// Each cast matters because the result leaves as a void pointer: every base interface has its own
// address inside the object, and a plain this would point the caller at the wrong function table.
// Ids not listed go on to the dispatch base.
void* CRiVizCtrl::FindInterface(REFIID iid) noexcept {
  if (iid == IID_ISitedControl) return static_cast<ISitedControl*>(this);
  if (iid == IID_IStoredProperties) return static_cast<IStoredProperties*>(this);
  if (iid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
  if (iid == IID_IPerPropertyBrowsing) return static_cast<IPerPropertyBrowsing*>(this);
  return DispatchObject::FindInterface(iid);
}

HRESULT CRiVizCtrl::SetSite(IControlSite* site) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  site_.SetSite(site);
  // A new host is asked for the control's one size straight away.
  site_.RequestExtent(kRiVizCtrlExtent);
  return S_OK;
}

HRESULT CRiVizCtrl::LoadProperties(PropertyBag& bag, EXCEPINFO* excep) {
  return Exchange(bag, PropertyExchange::Direction::kLoading, excep);
}

HRESULT CRiVizCtrl::SaveProperties(PropertyBag& bag, EXCEPINFO* excep) {
  return Exchange(bag, PropertyExchange::Direction::kSaving, excep);
}

// The list is copied inside a try so that running out of memory comes back as an HRESULT and no
// exception reaches the host.
HRESULT CRiVizCtrl::GetPages(std::vector<CLSID>* pages) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (!pages) return E_POINTER;
  std::span<const CLSID> sheet = ControlPropertyPages();
  try {
    pages->assign(sheet.begin(), sheet.end());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Goes from id to member to name to page. An unknown id and a known member without a page both
// give E_INVALIDARG, and the output is written only on success.
HRESULT CRiVizCtrl::MapPropertyToPage(DISPID dispid, CLSID* page) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (!page) return E_POINTER;
  const DispatchTable::Member* member = Table().FindMember(dispid);
  const CLSID* found = member ? PageOfControlProperty(member->name) : nullptr;
  if (!found) return E_INVALIDARG;
  *page = *found;
  return S_OK;
}

HRESULT CRiVizCtrl::Exchange(PropertyBag& bag, PropertyExchange::Direction direction,
                             EXCEPINFO* excep) {
  // The exchange touches the control's state directly, not through Invoke, so it keeps the
  // owner-thread rule itself.
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  // Anything DoPropExchange throws is turned into an HRESULT here, with the control's class name
  // for the error details.
  return CallGuarded(Table().identity().class_name, excep, [&] {
    PropertyExchange px(bag, direction);
    DoPropExchange(px);
  });
}

// One routine serves both directions, with the bag deciding whether a value is read or written.
// The name travels through a local copy, since full_name_ holds a parsed name and not plain text.
void CRiVizCtrl::DoPropExchange(PropertyExchange& px) {
  std::string full = full_name_.Full();
  if (px.ExchangeVersion(kRiVizExchangeVersion)) {
    px.ExchangeText("FullName", &full, "");
    px.ExchangeText("Filters", &filters_, "");
  } else {
    // A state written by another version is read and dropped as a whole.
    std::string scratch;
    px.ExchangeText("FullName", &scratch, "");
    px.ExchangeText("Filters", &scratch, "");
    // The local copy began as the control's current name, so it must be emptied for the default
    // name to be chosen below.
    full.clear();
  }
  // Only loading falls back to the default; saving an empty name keeps it empty. The name is then
  // assigned directly, so loading raises no RefreshViews event.
  if (px.IsLoading() && full.empty()) full = DefaultFullName();
  full_name_ = FullName(full);
  // Loaded or saved, the stored state now matches the control.
  site_.SetModifiedFlag(false);
}

void CRiVizCtrl::FireEntryAdded(IDispatch* entry) { FireEvent(kEntryAdded, {Variant(entry)}); }

void CRiVizCtrl::FireEntryDeleted(IDispatch* entry) { FireEvent(kEntryDeleted, {Variant(entry)}); }

// In a synchronous search the event arrives before Search returns, so the host's handler runs
// inside its own call.
void CRiVizCtrl::FireSearchCompleted(const VARIANT& results) {
  FireEvent(kSearchCompleted, {Variant::CopyOf(results)});
}

std::string CRiVizCtrl::GetFullName() const { return full_name_.Full(); }

// Names are compared in their parsed form, so another spelling that parses to the same full name
// changes nothing and raises nothing. The new name is stored before the notifications, because a
// host may read FullName while it handles them.
void CRiVizCtrl::SetFullName(std::string_view text) {
  CheckClientText(text);  // refused, not emptied as a text that is no name
  FullName parsed(text);
  if (parsed.Full() == full_name_.Full()) return;
  full_name_ = std::move(parsed);
  site_.BoundPropertyChanged(kFullName);
  site_.SetModifiedFlag();
  FireEvent(kRefreshViews);
}

// Only the tree part of the name is used, so moving to another entry of the same tree still asks
// for the same layouts. GetFieldTypes works the same way.
Ref<IDispatch> CRiVizCtrl::GetLayouts() { return cache_->GetLayouts(full_name_.Tree()); }

// The control keeps no entry of its own: each read looks up the current full name, so there is
// nothing to reset when the name changes.
Ref<IDispatch> CRiVizCtrl::GetEntry() {
  return Ref<IDispatch>(LookupEntry(*cache_, this, full_name_.Full(), false, {}, nullptr));
}

Ref<IDispatch> CRiVizCtrl::GetEntries() {
  // The entry is released on the way out, also when Entries raises.
  Ref<KrEntry> entry = LookupEntry(*cache_, this, full_name_.Full(), false, {}, nullptr);
  return entry->GetEntries();
}

Ref<IDispatch> CRiVizCtrl::GetPictures() { return cache_->GetPictures(); }

std::string CRiVizCtrl::GetShortName() const { return ShortNameOf(full_name_.Full()); }

std::string CRiVizCtrl::GetLoginName() const {
  // Outside user mode, as in a form designer, the answer is empty and the directory is not
  // contacted.
  if (!site_.AmbientUserMode()) return {};
  DirContext context(full_name_);
  char name[KR_MAX_DN_BYTES] = "";
  CheckDir(KrDSWhoAmI(context.handle(), name));
  // The directory supplies only the user's name; the tree comes from the control's own full name.
  return FullName(full_name_.Tree(), name).Full();
}

Ref<IDispatch> CRiVizCtrl::GetFieldTypes() { return cache_->GetFieldTypes(full_name_.Tree()); }

// Setting the same text again neither marks the control modified nor notifies the host.
void CRiVizCtrl::SetFilters(std::string_view text) {
  CheckClientText(text);
  if (text == filters_) return;
  filters_ = text;
  site_.SetModifiedFlag();
  site_.BoundPropertyChanged(kFilters);
}

// Replaces only the index and leaves sorted_entries_ as it was. The cache must have the new
// settings before the kept entries are refreshed, or they would be refreshed under the old order.
void CRiVizCtrl::SetSortBy(std::string_view text) {
  if (!IsValidSortIndex(text)) RaiseMessage(IDS_INVALID_KTR8_INDEX);
  sort_by_ = text;
  cache_->SetSorting(sorted_entries_, sort_by_);
  RefreshKeptEntries(*cache_);
  site_.SetModifiedFlag();
}

// Also overwrites SortBy: true sets the default index and false clears it. A host that wants
// another index must therefore set SortedEntries first and SortBy afterwards.
void CRiVizCtrl::SetSortedEntries(bool sorted) {
  sort_by_ = sorted ? std::string(kDefaultSortIndex) : std::string();
  sorted_entries_ = sorted;
  cache_->SetSorting(sorted_entries_, sort_by_);
  RefreshKeptEntries(*cache_);
  site_.SetModifiedFlag();
}

// This and the two conversions after it work on their arguments alone; the control's own full name
// is neither read nor changed.
std::string CRiVizCtrl::ContextFromFullName(std::string_view full_name) const {
  return FullName(full_name).Dn();
}

std::string CRiVizCtrl::FullNameFromTreeAndContext(std::string_view tree,
                                                   std::string_view context) const {
  return FullName(tree, context).Full();
}

std::string CRiVizCtrl::TreeFromFullName(std::string_view full_name) const {
  return FullName(full_name).Tree();
}

// The limit, sort order and walk fields are not touched here; only SearchLimited fills them.
void CRiVizCtrl::Search(std::string_view name_filter, std::string_view class_filter,
                        std::int32_t scope, std::string_view start_context,
                        const VARIANT& search_mode) {
  searches_.Start(this, MakeSearchRequest(name_filter, class_filter, scope, start_context,
                                          search_mode, full_name_.Full()));
}

// The signal names no control or search, so it is not confined to the searches this control
// started.
void CRiVizCtrl::StopSearch() { SearchStop::Raise(); }

// The riviz:: prefix is needed: without it the name would find this member, which takes no
// arguments. The iteration is shared by the whole module, so it also ends when any control is
// destroyed.
Ref<IDispatch> CRiVizCtrl::FindNextEntry() { return riviz::FindNextEntry(*cache_, this); }

// The limit is parsed before the feature check, so a negative one is refused even where no limit
// would be applied.
void CRiVizCtrl::SearchLimited(std::string_view name_filter, std::string_view class_filter,
                               std::int32_t scope, std::string_view start_context,
                               const VARIANT& search_mode, const VARIANT& limit) {
  // A negative limit is refused before anything starts.
  std::optional<std::uint32_t> max = SearchLimit(limit);
  SearchRequest request = MakeSearchRequest(name_filter, class_filter, scope, start_context,
                                            search_mode, full_name_.Full());
  // Without the KTR 8 features this is Search: the limit is not applied.
  if (HasKtr8Features()) {
    request.limited = true;
    request.sort_by = sort_by_;
    request.limit = max;
    request.walk = SearchWalkEntryPoints::FromModule();
  }
  searches_.Start(this, std::move(request));
}

Ref<IDispatch> CRiVizCtrl::FindEntry(std::string_view name, const VARIANT& key,
                                     const VARIANT& value) {
  // A bad Key is refused even when no Value comes with it.
  std::string key_text = FindArgumentText(key);
  // An empty key passes, as it means that none was given.
  if (!key_text.empty() && !IsValidSortIndex(key_text)) RaiseMessage(IDS_INVALID_KTR8_INDEX);
  std::string value_text = FindArgumentText(value);
  // This check comes last, so a call with both a bad key and an empty name reports the key.
  if (name.empty()) RaiseMessage(IDS_ENTRY_NOT_FOUND);
  return LookupEntry(*cache_, this, name, false, {}, nullptr, key_text, value_text);
}

Ref<IDispatch> CRiVizCtrl::FindPrevEntry() { return riviz::FindPrevEntry(*cache_, this); }

void CRiVizCtrl::AboutBox() { site_.site().ShowDialog(AboutDialog()); }

// Any failure gives an empty string, so a control can still load when no directory answers. The
// context object frees its handle on each of these returns.
std::string CRiVizCtrl::DefaultFullName() {
  // Made and freed within this call, as it must fail quietly where DirContext would raise.
  kr::Context context;
  if (KrDSCreateContext(context.Receive()) != KR_OK) return {};
  std::uint32_t flags = 0;
  if (KrDSGetContextValue(context.get(), KR_CTX_FLAGS, &flags) != KR_OK) return {};
  // The flag is added to those already set, not put in their place: 3 becomes 7, and a value that
  // already has it stays the same.
  flags |= kDefaultContextFlag;
  if (KrDSSetContextValue(context.get(), KR_CTX_FLAGS, &flags) != KR_OK) return {};
  char tree[KR_MAX_TREE_NAME_BYTES] = "";
  char name_context[KR_MAX_DN_BYTES] = "";
  if (KrDSGetContextValue(context.get(), KR_CTX_TREE, tree) != KR_OK ||
      KrDSGetContextValue(context.get(), KR_CTX_NAME_CONTEXT, name_context) != KR_OK) {
    return {};
  }
  return FullName(tree, name_context).Full();
}

}  // namespace riviz
