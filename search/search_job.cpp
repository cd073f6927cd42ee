// The search body: the filter of the request's layouts, the client's search or ordered walk, and name matching.
#include "search/search_job.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dircli/include/kr_handles.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "directory/filter_cursor.h"
#include "directory/full_name.h"
#include "search/search_patterns.h"

namespace riviz {
namespace {

constexpr const char* kCommonName = "CN";
constexpr const char* kObjectClass = "Object Class";
constexpr const char* kDefaultLayout = "User";
// Entries asked of the ordered walk per read, at most.
constexpr std::uint32_t kWalkReadCount = 64;

}  // namespace

// One run of the body: the context, buffers and the reading of result buffers.
class SearchJob::Body {
 public:
  explicit Body(SearchJob& job)
      : job_(job),
        request_(job.request_),
        patterns_(request_.name_filter),
        start_(request_.start_context),
        request_buffer_(DirBuffer::kDefaultSize),
        filter_buffer_(DirBuffer::kDefaultSize),
        result_(DirBuffer::kDefaultSize) {}

  void Run() {
    // An unparsable start context names no entry of any tree.
    if (start_.empty()) RaiseDirError(KR_ERR_ENTRY_NOT_FOUND);
    context_.Open(start_);
    PrepareRequest();
    PrepareFilter();
    if (request_.limited) {
      WalkInOrder();
    } else {
      Search();
    }
  }

 private:
  KrContextHandle ctx() const { return context_.handle(); }

  void PrepareRequest() {
    CheckDir(KrDSInitBuffer(ctx(), KR_OP_SEARCH, request_buffer_.handle()));
    CheckDir(KrDSPutFieldName(ctx(), request_buffer_.handle(), kCommonName));
  }

  // (Object Class = layout) for each layout of the class list, joined by or.
  // For Search, with name patterns that allow it, each layout's term comes
  // once per pattern with (CN = value) beside it, so the client hands back
  // only the entries that may match; a filter that outgrows its buffer that
  // way is sent with the layouts alone. The limited body takes its limit
  // from the walk before the names are matched, so its walk must hold every
  // entry of the layouts: its filter names the layouts alone.
  void PrepareFilter() {
    CheckDir(KrDSInitBuffer(ctx(), KR_OP_SEARCH_FILTER, filter_buffer_.handle()));
    std::vector<std::string> layouts = SplitSearchList(request_.class_filter);
    // The client refuses an empty value, and "User," means "User".
    std::erase_if(layouts, [](const std::string& layout) { return layout.empty(); });
    if (layouts.empty()) layouts.emplace_back(kDefaultLayout);
    std::vector<std::string> names;
    if (!request_.limited) names = patterns_.FilterValues();
    KrResult put = PutFilter(layouts, names);
    if (put == KR_ERR_REQUEST_FULL && !names.empty()) put = PutFilter(layouts, {});
    CheckDir(put);
  }

  KrResult PutFilter(const std::vector<std::string>& layouts,
                     const std::vector<std::string>& names) {
    FilterCursor cursor;
    bool first = true;
    for (const std::string& layout : layouts) {
      for (std::size_t n = 0; n < std::max<std::size_t>(names.size(), 1); ++n) {
        if (!first) cursor.Add(KR_FTOK_OR);
        first = false;
        cursor.Add(KR_FTOK_FIELD, kObjectClass, KR_SYN_CLASS_NAME);
        cursor.Add(KR_FTOK_EQUALS);
        cursor.Add(KR_FTOK_VALUE, layout.c_str(), KR_SYN_CLASS_NAME);
        if (names.empty()) continue;
        cursor.Add(KR_FTOK_AND);
        cursor.Add(KR_FTOK_FIELD, kCommonName, KR_SYN_CI_STRING);
        cursor.Add(KR_FTOK_EQUALS);
        cursor.Add(KR_FTOK_VALUE, names[n].c_str(), KR_SYN_CI_STRING);
      }
    }
    cursor.Add(KR_FTOK_END);
    return KrDSPutFilter(ctx(), filter_buffer_.handle(), cursor.handle(), 0);
  }

  void Search() {
    // Abandoned when the body leaves before the client has handed out its last part.
    kr::Iteration iteration(ctx(), KR_ITER_SEARCH);
    do {
      CheckDir(KrDSSearch(ctx(), start_.Dn().c_str(), request_.scope, KR_INFO_NAMES_VALUES, 0,
                          request_buffer_.handle(), filter_buffer_.handle(), iteration.handle(),
                          result_.handle()));
      if (!TakeEntries(nullptr)) return;  // stopped: the iteration closes on the way out
    } while (!iteration.done());
  }

  // The limited body: the client's ordered walk by the sort index, read from
  // its start until the limit is taken or no entry is left. The limit counts
  // the entries the walk hands out; their names are matched afterwards, so
  // the walk itself stops at it.
  void WalkInOrder() {
    const std::optional<std::uint32_t>& limit = request_.limit;
    if (limit && *limit == 0) return;
    const SearchWalkEntryPoints& walk = request_.walk;
    std::uint32_t keep = limit ? *limit : 0;
    const char* index = request_.sort_by.empty() ? nullptr : request_.sort_by.c_str();
    // Destroyed through the entry point it was made with.
    kr::Iterator ordered(kr::DestroyIterator{walk.destroy});
    CheckDir(walk.create(ctx(), start_.Dn().c_str(), request_.scope, KR_INFO_NAMES_VALUES,
                         filter_buffer_.handle(), request_buffer_.handle(), 0, keep, 0, index,
                         nullptr, KR_ITR_FORWARD, 0, ordered.Receive()));
    std::uint32_t taken = 0;
    for (;;) {
      std::uint32_t ask = kWalkReadCount;
      if (limit) ask = std::min(ask, *limit - taken);
      bool any = false;
      std::int32_t iteration = -1;
      do {
        CheckDir(walk.get_next(ordered.get(), ask, &iteration, result_.handle()));
        std::uint32_t before = read_;
        if (!TakeEntries(&taken)) return;
        any = any || read_ != before;
      } while (iteration != -1);
      if (!any) return;
    }
  }

  // Reads the entries of the result buffer and adds their matches; taken (the
  // limited body's) counts every entry read, matched or not. False when the
  // body is to end: the search was stopped, or the limit is taken.
  bool TakeEntries(std::uint32_t* taken) {
    std::uint32_t count = 0;
    CheckDir(KrDSGetEntryCount(ctx(), result_.handle(), &count));
    for (std::uint32_t i = 0; i < count; ++i) {
      if (job_.stopped()) return false;
      ReadEntry();
      ++read_;
      if (std::size_t matches = patterns_.Matches(common_name_); matches > 0) {
        std::string full = FullName(start_.Tree(), name_).Full();
        for (std::size_t m = 1; m < matches; ++m) job_.results_.Add(full);
        job_.results_.Add(std::move(full));
      }
      if (taken && request_.limit && ++*taken >= *request_.limit) return false;
    }
    return true;
  }

  // The next entry's name and the last value of its fields.
  void ReadEntry() {
    std::uint32_t fields = 0;
    KrEntryInfo info{};
    CheckDir(KrDSGetEntryName(ctx(), result_.handle(), name_, &fields, &info));
    common_name_.clear();
    for (std::uint32_t f = 0; f < fields; ++f) {
      char field[KR_MAX_SCHEMA_NAME_BYTES];
      std::uint32_t values = 0;
      std::uint32_t syntax = 0;
      CheckDir(KrDSGetFieldName(ctx(), result_.handle(), field, &values, &syntax));
      for (std::uint32_t v = 0; v < values; ++v) {
        std::uint32_t size = 0;
        CheckDir(KrDSComputeValueSize(ctx(), result_.handle(), syntax, &size));
        value_.resize(size);
        CheckDir(KrDSGetFieldValue(ctx(), result_.handle(), syntax, value_.data()));
        // Text syntaxes are their zero-terminated text.
        common_name_.assign(value_.data(), strnlen(value_.data(), value_.size()));
      }
    }
  }

  SearchJob& job_;
  const SearchRequest& request_;
  SearchPatterns patterns_;
  FullName start_;
  DirContext context_;
  DirBuffer request_buffer_;
  DirBuffer filter_buffer_;
  DirBuffer result_;
  std::uint32_t read_ = 0;
  char name_[KR_MAX_DN_BYTES] = "";
  std::string common_name_;
  std::vector<char> value_;
};

void SearchJob::Run() { Body(*this).Run(); }

}  // namespace riviz
