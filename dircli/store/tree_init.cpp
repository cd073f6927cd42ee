// Creating a tree's store: tables, base schema, root, organisation, and its administrator with supervisor rights.
#include "dircli/store/tree_init.h"

#include <unistd.h>

#include "dircli/names.h"
#include "dircli/store/store.h"

namespace dircli::store {

namespace {

// Rights of the administrator on the tree root: every entry right, supervisor included.
constexpr uint32_t kAllEntryRights = 31;

// Resolves the field by name and stamps its id on every value, so callers leave the id at 0. The
// list replaces whatever the field held, so all values of a field must come in one call.
Status AddValue(Store& st, int64_t entry, const Schema& schema, std::string_view field,
                std::vector<StoredValue> values) {
  const FieldTypeDef* f = schema.Field(field);
  if (!f) return Status::Error(KR_ERR_STORE_FAILURE, "base schema lacks " + std::string(field));
  for (auto& v : values) v.field = f->id;
  return st.ReplaceField(entry, f->id, values);
}

StoredValue Text(std::string_view s) { return StoredValue{0, std::string(s), 0}; }

// An "Object ACL" value as the store keeps it: the protected name and the subject, each a
// 32-bit little-endian length and its bytes, then the privileges as 32 bits little-endian.
StoredValue Grant(std::string_view protected_name, std::string_view subject, uint32_t privileges) {
  std::string bytes;
  auto u32 = [&bytes](uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  for (std::string_view part : {protected_name, subject}) {
    u32(static_cast<uint32_t>(part.size()));
    bytes.append(part);
  }
  u32(privileges);
  return StoredValue{0, std::move(bytes), 0};
}

Status Build(const TreeInitOptions& o) {
  if (o.tree_name.empty() || o.admin_password_hash.empty()) {
    return Status::Error(KR_ERR_INVALID_REQUEST,
                         "a tree needs a name and an administrator password hash");
  }
  KR_ASSIGN_OR_RETURN(Rdn org, ParseRdn(o.org_rdn));
  if (!EqualsNoCase(org.field, "O"))
    return Status::Error(KR_ERR_ILLEGAL_NAME, "the organisation is named O=...");
  KR_ASSIGN_OR_RETURN(auto store, Store::Create(o.store_path, o.tree_name));
  Store& st = *store;
  KR_ASSIGN_OR_RETURN(const Schema* schema, st.CurrentSchema());
  KR_ASSIGN_OR_RETURN(EntryRow root, st.Root());
  const LayoutDef* org_layout = schema->Layout("Organization");
  const LayoutDef* user_layout = schema->Layout("User");
  if (!org_layout || !user_layout)
    return Status::Error(KR_ERR_STORE_FAILURE, "base schema lacks Organization or User");

  KR_ASSIGN_OR_RETURN(int64_t org_id, st.InsertEntry(root.id, org.text, org_layout->id, 0));
  std::vector<StoredValue> classes;
  for (const std::string& c : org_layout->ancestry) classes.push_back(Text(c));
  KR_RETURN_IF_ERROR(AddValue(st, org_id, *schema, "Object Class", classes));
  KR_RETURN_IF_ERROR(AddValue(st, org_id, *schema, "O", {Text(org.value)}));

  KR_ASSIGN_OR_RETURN(int64_t admin_id, st.InsertEntry(org_id, "CN=Admin", user_layout->id, 0));
  classes.clear();
  for (const std::string& c : user_layout->ancestry) classes.push_back(Text(c));
  KR_RETURN_IF_ERROR(AddValue(st, admin_id, *schema, "Object Class", classes));
  KR_RETURN_IF_ERROR(AddValue(st, admin_id, *schema, "CN", {Text("Admin")}));
  KR_RETURN_IF_ERROR(AddValue(st, admin_id, *schema, "Surname", {Text("Admin")}));
  KR_RETURN_IF_ERROR(st.SetPasswordHash(admin_id, o.admin_password_hash));

  // The administrator's supervisor right over the whole tree, as an ACL on the root.
  KR_RETURN_IF_ERROR(AddValue(st, root.id, *schema, "Object ACL",
                              {Grant("[Entry Rights]", "CN=Admin." + org.text, kAllEntryRights)}));
  return st.Commit();
}

}  // namespace

int InitializeTree(const TreeInitOptions& options, std::string* error) {
  // This must come before Build: the cleanup below unlinks the path after any failure, which would
  // delete a store that was already there.
  if (access(options.store_path.c_str(), F_OK) == 0) {
    if (error) *error = "store file " + options.store_path + " already exists";
    return KR_ERR_ENTRY_EXISTS;
  }
  Status st;
  try {
    // Build's local store handle is gone once it returns or throws, so the cleanup unlinks files
    // this function no longer holds open.
    st = Build(options);
  } catch (const std::exception& e) {
    st = Status::Error(KR_ERR_STORE_FAILURE, e.what());
  }
  if (!st.ok()) {
    // All or nothing: no half-made store stays behind.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      // SQLite names its side files after the database, so "tree.db" may leave "tree.db-wal".
      // Unlinking one that doesn't exist fails harmlessly, so results are ignored.
      unlink((options.store_path + suffix).c_str());
    }
    if (error) *error = st.detail().empty() ? "tree creation failed" : st.detail();
    return st.code();
  }
  // Drops text left from an earlier call, so a non-empty message means failure.
  if (error) error->clear();
  return 0;
}

}  // namespace dircli::store
