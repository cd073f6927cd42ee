// SearchResults: the full names a search has found, in the order found, and the array SearchCompleted hands the host.
//
// The array is one-dimensional, VT_ARRAY|VT_VARIANT with lower bound 0: one
// VT_BSTR per match, so N matches give exactly N elements (an entry that
// matches two patterns is there twice), and no match gives one VT_EMPTY
// element.
// Threading: a value type; a search thread fills it and hands it over
// through a posted message, after which only the control's thread reads it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "automation/variant.h"

namespace riviz {

class SearchResults {
 public:
  void Add(std::string full_name) { names_.push_back(std::move(full_name)); }
  std::size_t size() const noexcept { return names_.size(); }
  const std::vector<std::string>& names() const noexcept { return names_; }

  // The array of the event. Throws std::bad_alloc.
  Variant ToVariant() const;

 private:
  std::vector<std::string> names_;
};

}  // namespace riviz
