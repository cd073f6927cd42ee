// KTR 8 feature detection: does a client library carry the version and the iterator operations that sorted entries, keyed find and limited search need.
//
// DetectKtr8Features(library) loads the library (a platform module name such
// as "DIRCLI32.DLL" or a path), asks for its path (256 characters at most),
// reads its version record and requires a file version of at least 5.3 in the
// high half and 7.0 in the low half, each half compared on its own. Then it
// looks up the sixteen iterator operations by name. Any failure gives no
// features, no entry points and no library; a name the library does not
// export gives a null entry point, and callers go by the feature flag alone.
// It never throws except std::bad_alloc.
//
// Ownership: a successful detection holds one reference on the library, so
// its entry points stay callable while the result (or whoever takes its
// library) lives. Threading: any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/library.h"

namespace riviz {

// The iterator operations of the client, in the order they are looked up.
enum class IteratorOp : std::size_t {
  kCreateList,
  kCreateSearch,
  kDestroy,
  kClone,
  kAtFirst,
  kAtEOF,
  kGetInfo,
  kGetPosition,
  kSetPosition,
  kSetPositionFromIterator,
  kTypeDown,
  kSkip,
  kGetNext,
  kGetPrev,
  kGetCurrent,
  kCount,
};
inline constexpr std::size_t kIteratorOpCount = 16;

inline constexpr std::array<const char*, kIteratorOpCount> kIteratorNames = {
    "KrDSItrCreateList",  "KrDSItrCreateSearch",
    "KrDSItrDestroy",     "KrDSItrClone",
    "KrDSItrAtFirst",     "KrDSItrAtEOF",
    "KrDSItrGetInfo",     "KrDSItrGetPosition",
    "KrDSItrSetPosition", "KrDSItrSetPositionFromIterator",
    "KrDSItrTypeDown",    "KrDSItrSkip",
    "KrDSItrGetNext",     "KrDSItrGetPrev",
    "KrDSItrGetCurrent",  "KrDSItrCount"};

// The iterator entry points found in a client library, by IteratorOp; null
// where the library has no such export.
using IteratorEntryPoints = std::array<void*, kIteratorOpCount>;

struct Ktr8Detection {
  bool features = false;
  IteratorEntryPoints entry_points{};  // all null without the features
  Library library;                     // loaded only with the features
};

Ktr8Detection DetectKtr8Features(std::string_view library_name);

}  // namespace riviz
