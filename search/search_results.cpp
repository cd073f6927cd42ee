// The array of full names that SearchCompleted delivers.
#include "search/search_results.h"

#include <utility>

#include "automation/variant_array.h"

namespace riviz {

Variant SearchResults::ToVariant() const {
  std::vector<Variant> elements;
  elements.reserve(names_.size());
  for (const std::string& name : names_) elements.emplace_back(name);
  // No match still gives one element, left VT_EMPTY.
  if (elements.empty()) elements.emplace_back();
  return VariantArray(std::move(elements));
}

}  // namespace riviz
