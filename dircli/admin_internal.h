// What the classes of admin.h hold of the client's own types, and the one place a Status becomes an Outcome.
//
// For the client's sources only (admin.cpp, bulk_load.cpp, schema_copy.cpp); tools see admin.h.
// Threading as admin.h says of each class.
#pragma once

#include <vector>

#include "dircli/admin.h"
#include "dircli/field_values.h"
#include "dircli/status.h"
#include "dircli/store/schema.h"

namespace dircli::admin {

// These stay out of libdircli32.so's exports, which their classes' would give them.
struct __attribute__((visibility("hidden"))) Schema::Data {
  store::Schema schema;
  std::vector<FieldType> fields;  // index for index as schema.field_types
  std::vector<Layout> layouts;    // index for index as schema.layouts
  std::string ldap_base;          // Schema::ldap_base

  // A handle to a copy of schema.
  static Schema Copy(const store::Schema& schema, std::string ldap_base = {});
};

struct __attribute__((visibility("hidden"))) PreparedEntry::Data {
  dircli::PreparedEntry entry;
};

inline Outcome OutcomeOf(const Status& status) { return Outcome{status.code(), status.detail()}; }

}  // namespace dircli::admin
