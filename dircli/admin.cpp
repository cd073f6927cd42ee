// The name and value calls of admin.h, over the client's own (names.h, value_codec.h).
#include "dircli/admin.h"

#include "dircli/admin_internal.h"
#include "dircli/names.h"
#include "dircli/value_codec.h"

namespace dircli::admin {

static_assert(kMaxRdnBytes == dircli::kMaxRdnBytes);

namespace {

RelativeName Copied(const Rdn& rdn) { return RelativeName{rdn.text, rdn.field, rdn.value}; }

}  // namespace

bool ParseRelativeName(std::string_view text, RelativeName* out) {
  auto rdn = ParseRdn(text);
  if (!rdn.ok()) return false;
  *out = Copied(*rdn);
  return true;
}

bool SplitName(std::string_view dn, std::vector<RelativeName>* out) {
  auto parts = SplitDn(dn);
  if (!parts.ok()) return false;
  out->clear();
  for (const Rdn& rdn : *parts) out->push_back(Copied(rdn));
  return true;
}

Outcome EncodeRecord(uint32_t syntax, const void* record, std::string* bytes) {
  auto encoded = dircli::EncodeRecord(syntax, record);
  if (!encoded.ok()) return OutcomeOf(encoded.status());
  *bytes = std::move(*encoded);
  return Outcome{};
}

std::string MatchKey(uint32_t syntax, std::string_view bytes) {
  return dircli::MatchKey(syntax, bytes);
}

}  // namespace dircli::admin
