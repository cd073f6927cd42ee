// Schema lookups and the inheritance of containment, naming and fields along base layouts.
#include "dircli/store/schema.h"

#include <algorithm>

#include "dircli/names.h"

namespace dircli::store {

// Must fold names just as NoCaseEqual compares them: two spellings that are equal there have to
// hash alike, or a map lookup would miss a key it holds.
size_t NoCaseHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the folded bytes: names are short, and this needs no copy.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(ascii::Lower(c))) * 1099511628211ull;
  return static_cast<size_t>(h);
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  return EqualsNoCase(a, b);
}

bool LayoutDef::Allows(int64_t field) const {
  // Needs allowed_ids in ascending order, which Compile sets up by its closing sort; before
  // Compile the list is empty and the answer is false.
  return std::binary_search(allowed_ids.begin(), allowed_ids.end(), field);
}

const LayoutDef* Schema::Layout(std::string_view name) const {
  auto it = layout_by_name.find(name);
  // The pointer leads into the layouts vector, so it holds only while the schema lives and that
  // vector is not resized.
  return it == layout_by_name.end() ? nullptr : &layouts[it->second];
}

const LayoutDef* Schema::LayoutById(int64_t id) const {
  auto it = layout_by_id.find(id);
  return it == layout_by_id.end() ? nullptr : &layouts[it->second];
}

const FieldTypeDef* Schema::Field(std::string_view name) const {
  auto it = field_by_name.find(name);
  return it == field_by_name.end() ? nullptr : &field_types[it->second];
}

const FieldTypeDef* Schema::FieldById(int64_t id) const {
  auto it = field_by_id.find(id);
  return it == field_by_id.end() ? nullptr : &field_types[it->second];
}

// Meant for one run on a freshly loaded schema: ancestry, mandatory and the id lists are appended
// to, so a second run would double them. The maps are filled first because Layout and Field below
// look names up through them.
void Schema::Compile() {
  for (size_t i = 0; i < layouts.size(); ++i) {
    layout_by_name[layouts[i].name] = i;
    layout_by_id[layouts[i].id] = i;
  }
  for (size_t i = 0; i < field_types.size(); ++i) {
    field_by_name[field_types[i].name] = i;
    field_by_id[field_types[i].id] = i;
  }
  for (LayoutDef& layout : layouts) {
    // Breadth-first along the base lists; the visited set stops a cycle.
    std::vector<const LayoutDef*> order{&layout};
    std::unordered_set<std::string> seen{Lower(layout.name)};
    // Walks by index because order grows inside the loop. With A based on B and C, and B on D, it
    // becomes A, B, C, D.
    for (size_t i = 0; i < order.size(); ++i) {
      for (const std::string& base : order[i]->lists[kBaseList]) {
        const LayoutDef* b = Layout(base);
        // A base name the schema does not define is skipped, and a base reached by two paths keeps
        // its first, nearest place.
        if (b && seen.insert(Lower(b->name)).second) order.push_back(b);
      }
    }
    bool containment_found = false;
    std::unordered_set<std::string> mandatory_seen;
    for (const LayoutDef* l : order) {
      layout.ancestry.push_back(l->name);
      // Containment comes whole from the nearest layout that lists some, while naming, mandatory
      // and optional fields add up over the entire ancestry.
      if (!containment_found && !l->lists[kContainmentList].empty()) {
        for (const std::string& c : l->lists[kContainmentList]) layout.containment.insert(Lower(c));
        containment_found = true;
      }
      for (const std::string& n : l->lists[kNamingList]) layout.naming.insert(Lower(n));
      for (const std::string& m : l->lists[kMandatoryList]) {
        layout.allowed.insert(Lower(m));
        if (mandatory_seen.insert(Lower(m)).second) layout.mandatory.push_back(m);
      }
      for (const std::string& o : l->lists[kOptionalList]) layout.allowed.insert(Lower(o));
    }
    // A naming field may always carry values.
    for (const std::string& n : layout.naming) layout.allowed.insert(n);
    // A layout defined without naming fields is named by any field it may carry, and one
    // without containment may stand in any container.
    layout.any_naming = layout.naming.empty();
    layout.any_container = layout.containment.empty();
    for (const std::string& name : layout.allowed) {
      if (const FieldTypeDef* f = Field(name)) layout.allowed_ids.push_back(f->id);
    }
    for (const std::string& name : layout.mandatory) {
      const FieldTypeDef* f = Field(name);
      // An undefined field keeps its place as 0, so mandatory_ids stays parallel to mandatory;
      // allowed_ids above just drops such names.
      layout.mandatory_ids.push_back(f ? f->id : 0);
    }
    std::sort(layout.allowed_ids.begin(), layout.allowed_ids.end());
  }
  if (const LayoutDef* alias = Layout("Alias")) alias_layout = alias->id;
  if (const FieldTypeDef* f = Field("Aliased Object Name")) alias_field = f->id;
  if (const FieldTypeDef* f = Field("Object Class")) object_class_field = f->id;
}

}  // namespace dircli::store
