// The client's one header for tools: what ktr and riviz's first run need beyond the KrDS* C API.
//
// It covers the client configuration and password files, password hashes, making a tree and
// naming it in a configuration, the name and value helpers an LDIF mapping needs, and bulk
// loading, and the one LDAP mapping (dircli/ldap/ldap_mapping.h, namespace dircli::ldap) that
// ktr's import and export share with the LDAP backend. Everything here is exported from
// libdircli32.so (namespaces dircli::admin and dircli::ldap), so a tool links that one copy of
// the client and no other. The header stands alone: it includes only standard headers, the
// client's public ones and the mapping's header, which stands alone too.
//
// Failures come back as an Outcome: a client result code (kr_dircli.h) and a one-line reason
// that never holds a password. Threading: the free functions may be called from any thread; a
// BulkLoad belongs to the thread that opened it, and a Schema copy may be read on any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "dircli/ldap/ldap_mapping.h"

#if defined(KR_DIRCLI_BUILDING)
#define KR_ADMIN_API __attribute__((visibility("default")))
#else
#define KR_ADMIN_API
#endif

namespace dircli::admin {

// What a call came to: KR_OK, or a client result code with a one-line reason.
struct Outcome {
  KrResult code = KR_OK;
  std::string detail;

  bool ok() const { return code == KR_OK; }
  bool Is(KrResult c) const { return code == c; }
};

// The client configuration (client_config.cpp). The file is named by $KTR_CLIENT_CONFIG, else
// $XDG_CONFIG_HOME/ktr/client.conf (else ~/.config/ktr/client.conf). It never holds a password:
// a tree names a password file that must be readable by its owner only.

struct TreeConfig {
  std::string name;           // the tree's name, as written; compared without regard to case
  std::string store_path;     // the embedded store's database file; empty for an LDAP tree
  std::string login_dn;       // who logs in (an LDAP tree: the bind name); empty = anonymous
  std::string password_file;  // file holding the login's password; owner-only
  // An LDAP tree: its servers, tried in order (ldap://, ldaps://, ldapi://), the LDAP name of the
  // entry that stands for the tree's root, and how to reach and bind to them. sasl_external
  // binds by the ldapi socket's credentials, with no password file.
  std::vector<std::string> ldap_uris = {};
  std::string ldap_base = {};
  bool sasl_external = false;
  bool starttls = false;
  std::string ca_file = {};
  uint32_t timeout_seconds = 10;  // network and operation timeout

  bool is_ldap() const { return !ldap_uris.empty(); }
};

struct ClientConfig {
  std::string default_tree;
  std::string default_context;  // distinguished name, e.g. "O=Acme"
  std::vector<TreeConfig> trees;

  KR_ADMIN_API const TreeConfig* FindTree(std::string_view name) const;  // case-insensitive
};

// Empty when name may name a tree; otherwise a one-line reason. A tree name is not empty, has
// no blank at either end and holds no ".", "\\" or "]".
KR_ADMIN_API std::string TreeNameProblem(std::string_view name);

// The path the configuration is read from and written to.
KR_ADMIN_API std::string ClientConfigPath();

// Parses the file at path. A missing file is an empty configuration (true). False with a
// one-line reason in *error for a malformed file.
KR_ADMIN_API bool LoadClientConfig(const std::string& path, ClientConfig* out, std::string* error);

// Writes atomically (temporary file + rename), owner-only permissions.
KR_ADMIN_API bool SaveClientConfig(const std::string& path, const ClientConfig& config,
                                   std::string* error);

// Reads a password file: refuses one that its group or others may read or write, with a clear
// message naming the file (never the password). Strips one trailing newline.
KR_ADMIN_API bool ReadPasswordFile(const std::string& path, std::string* password,
                                   std::string* error);

// A new salted slow hash of password ("$y$...", yescrypt; password_hash.cpp); empty when the
// system cannot hash it.
KR_ADMIN_API std::string HashPassword(std::string_view password);

// A tree made in a new store and named in a configuration, as ktr init and riviz's first run
// make one (new_tree.cpp). Loading and saving the configuration stay with the caller, which may
// write it elsewhere first or read it again before it adds the tree. The caller makes one tree
// of a store path at a time.
struct NewTree {
  std::string name;           // the tree's name
  std::string store_path;     // the store file to create, absolute; must not exist
  std::string org_rdn;        // the organisation's relative name, "O=..."
  std::string password_file;  // the administrator's password file

  // The administrator's distinguished name, "CN=Admin.<org>".
  std::string AdminDn() const { return "CN=Admin." + org_rdn; }
};

// Creates the store of tree (owner-only): the base schema, the root, the organisation and its
// administrator with admin_password_hash (HashPassword) and supervisor rights over the whole
// tree. Returns 0, or a negative client result code with a one-line reason in *error; then
// neither the store file nor a file the store keeps beside it is left.
KR_ADMIN_API int CreateTree(const NewTree& tree, const std::string& admin_password_hash,
                            std::string* error);

// Adds tree to config; when config names no default tree, the new tree becomes the default and
// its organisation the default name context. Returns whether it became the default.
KR_ADMIN_API bool AddTree(const NewTree& tree, ClientConfig* config);

// Removes a store file and the files the store may keep beside it (write-ahead log, shared
// memory, journal); ones that are not there are passed over.
KR_ADMIN_API void RemoveStoreFiles(const std::string& store_path);

// A tree that lives on LDAP servers, named in a configuration as ktr attach names one
// (attach_tree.cpp). tree has a name and the LDAP fields (servers, base, the bind name and
// password file or sasl_external, TLS, timeout), no store. Its settings are checked and the
// configuration at config_path must not name it yet; then one bind (on the first server that
// answers, tried in order) and a read of the base entry there show that it works, and only
// then is it added to the configuration (read again just before it is written), as the
// default tree when there is none. A failure writes nothing and its reason says which step
// failed: KR_ERR_INVALID_REQUEST for bad settings or a tree already configured, KR_ERR_CONFIG
// for a configuration that cannot be read or written, KR_ERR_CONNECTION when no server
// answers, KR_ERR_ACCESS_DENIED for a refused bind or a password file others may read,
// KR_ERR_ENTRY_NOT_FOUND when the server shows no base entry.
struct AttachedTree {
  std::string server_uri;     // the server that took the bind
  bool made_default = false;  // whether the tree became the default tree
};
KR_ADMIN_API Outcome AttachLdapTree(const TreeConfig& tree, const std::string& config_path,
                                    AttachedTree* attached);

// Names and values as the client reads them (admin.cpp).

// The longest relative name the client takes, in bytes, its end excluded.
inline constexpr std::size_t kMaxRdnBytes = 256;

// A relative name "Field=Value", trimmed around both parts.
struct RelativeName {
  std::string text;   // "CN=Pat", as written (trimmed)
  std::string field;  // "CN"
  std::string value;  // "Pat"
};

// The relative name text is; false when it is not one.
KR_ADMIN_API bool ParseRelativeName(std::string_view text, RelativeName* out);
// The relative names of a dotted name, leaf first; none for "[Root]". False for an empty part
// or one without "=".
KR_ADMIN_API bool SplitName(std::string_view dn, std::vector<RelativeName>* out);

// The canonical bytes of a caller's value record of syntax (laid out as kr_dircli.h says);
// KR_ERR_SYNTAX_VIOLATION when it is not one.
KR_ADMIN_API Outcome EncodeRecord(uint32_t syntax, const void* record, std::string* bytes);
// The key two values of a syntax compare equal by, from their canonical bytes.
KR_ADMIN_API std::string MatchKey(uint32_t syntax, std::string_view bytes);
// EncodeRecord as the LDAP mapping's value conversions take it (ldap::RecordEncoder).
inline bool EncodeRecordOrWhy(uint32_t syntax, const void* record, std::string* bytes,
                              std::string* why) {
  Outcome encoded = EncodeRecord(syntax, record, bytes);
  if (!encoded.ok()) *why = encoded.detail;
  return encoded.ok();
}

// Bulk loading (bulk_load.cpp, schema_copy.cpp).

// One value of a request: its syntax and its canonical bytes (EncodeRecord).
struct RequestValue {
  uint32_t syntax = 0;
  std::string bytes;
};

// One field name or change record of a request with the values that follow it.
struct RequestPart {
  uint32_t change = 0;  // KR_CHANGE_*; 0 in an add request
  std::string field;
  std::vector<RequestValue> values;
};

// A value left out of an add or modify because it failed its own checks.
struct RefusedValue {
  std::string field;
  std::string bytes;
  Outcome why;
};

// A field type of a schema copy.
struct FieldType {
  int64_t id = 0;
  std::string name;
  uint32_t syntax = 0;  // KR_SYN_*
  bool single_valued = false;
};

// A layout of a schema copy, with what it inherits from the layouts it is based on.
struct Layout {
  std::string name;
  std::size_t depth = 0;                   // the layout itself and every layout it is based on
  std::vector<int64_t> allowed;            // the field types its entries may carry, by id, sorted
  std::unordered_set<std::string> naming;  // the fields whose values may name its entries, lowered
  bool creatable = false;                  // entries may be made of it

  bool Allows(const FieldType& field) const {
    return std::binary_search(allowed.begin(), allowed.end(), field.id);
  }
  bool NamedBy(const std::string& lowered_field) const { return naming.count(lowered_field) > 0; }
};

class PreparedEntry;

// A copy of a tree's schema as one batch of a load saw it: the layouts and field types an LDIF
// mapping looks up, and the checks of an add made ahead of the load. A handle: copies share
// one immutable copy, which any thread may read; empty when default-made.
class KR_ADMIN_API Schema {
 public:
  explicit operator bool() const { return data_ != nullptr; }
  // The tree's schema generation it was copied in; -1 when empty.
  int64_t generation() const { return generation_; }
  // An LDAP tree's base entry, the LDAP name its root "[Root]" stands for: LDAP names map to the
  // tree's names under it (ldap::StoreDnUnder), attribute types and object classes one for one
  // (ldap::FieldNameOf, ldap::LayoutNameOf). Empty for a store's tree, whose names, types and
  // classes map through the table.
  std::string_view ldap_base() const;

  // Lookups without regard to case; null when there is none. What they return lives as long
  // as some copy of this handle.
  const FieldType* FindField(std::string_view name) const;
  const Layout* FindLayout(std::string_view name) const;

  // Makes *out from the request of an add of the relative name rdn, from this schema alone:
  // the layout it names and the values the add would write, checked field by field. False
  // when the add cannot be made ahead: rdn is no relative name, the checks failed (the add in
  // its batch then gives the failure), or they need the tree (a distinguished-name value names
  // an entry). refusing: whether the add will list refused values (BulkLoad::Add).
  bool PrepareNewEntry(std::string_view rdn, const std::vector<RequestPart>& parts, bool refusing,
                       PreparedEntry* out) const;

 private:
  friend class BulkLoad;
  struct Data;  // dircli/admin_internal.h
  std::shared_ptr<const Data> data_;
  int64_t generation_ = -1;
};

// The checks of one add made ahead of it (Schema::PrepareNewEntry). Moves, never copies.
class KR_ADMIN_API PreparedEntry {
 public:
  PreparedEntry();
  PreparedEntry(PreparedEntry&& other) noexcept;
  PreparedEntry& operator=(PreparedEntry&& other) noexcept;
  ~PreparedEntry();

 private:
  friend class Schema;
  friend class BulkLoad;
  struct Data;  // dircli/admin_internal.h
  std::unique_ptr<Data> data_;
};

// Many adds and modifies of one tree in few transactions, with every check of KrDSAddEntry and
// KrDSModifyEntry.
//
// A BulkLoad belongs to the thread that opened it. Work goes into a batch, one write
// transaction on the thread's pooled connection to the tree's store, that Commit makes durable;
// an open batch is rolled back when the loader goes. While a batch is open the same thread must
// not call KrDS* operations on that tree (they would need a transaction of their own), and other
// writers of the tree wait for it. Each operation stands alone inside its batch: one that fails
// leaves nothing of itself behind and the batch goes on. The child counts of the parents that a
// batch adds to are raised once, when it commits.
//
// Names are dotted distinguished names counted from "[Root]". Values are request values: a
// syntax and canonical bytes.
//
// A load told to expect many entries, more than the tree holds, leaves the deferrable
// secondary indexes out and makes them again in Finish, one sort each instead of one insert per
// value. Every query still answers while they are out, only slower; a loader that never reaches
// Finish (its process was killed) leaves them to the next opening of the store. Such a load also
// copies its committed batches from the WAL into the database file on a thread and connection
// of its own (passive checkpoints), while its own connection goes on writing; Finish waits for
// the last copy.
//
// On an LDAP tree the server makes each operation on its own: a batch only marks where the
// loader waits for the answers of the adds it sent (Commit), nothing is rolled back, and no
// index is left out. The login needs the server's rights for what it loads. Adds that take a
// ticket go out without waiting for each answer (see Add).
class KR_ADMIN_API BulkLoad {
 public:
  // Opens *out on the configured tree, logged in as the configuration says; the login must be
  // a supervisor of the tree (KR_ERR_NO_RIGHTS otherwise), as loading touches every part of it.
  static Outcome Open(const std::string& tree, std::unique_ptr<BulkLoad>* out);

  BulkLoad(const BulkLoad&) = delete;
  BulkLoad& operator=(const BulkLoad&) = delete;
  ~BulkLoad();

  // Adds the entry dn as KrDSAddEntry would. With refused non-null a value that fails its own
  // checks is left out and appended there instead of failing the entry. prepared, when given,
  // is the add's checks made ahead, which spares the batch's thread their work.
  // ticket, when given, lets an LDAP tree's load send the add without waiting for its answer:
  // Add then answers with what was decided before sending (refused values, a missing parent),
  // and the server's answer comes later through TakeAnswers under *ticket, never 0. A store's
  // load answers at once and sets *ticket to 0.
  Outcome Add(std::string_view dn, const std::vector<RequestPart>& parts,
              std::vector<RefusedValue>* refused, const PreparedEntry* prepared = nullptr,
              uint64_t* ticket = nullptr);
  struct Answer {
    uint64_t ticket = 0;
    Outcome outcome;
  };
  // The answers of ticketed adds that came, in the order they came; with wait, first every
  // outstanding add's. Every other call waits, where it must, for the adds it depends on
  // (an entry's own, or its parent's); Commit waits for them all, and their answers stay here.
  std::vector<Answer> TakeAnswers(bool wait);
  // Changes the entry dn as KrDSModifyEntry would; refused as for Add. changed, when given,
  // learns whether the entry changed: adding values it holds already (KR_CHANGE_ADD_EXTRA)
  // changes nothing.
  Outcome Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                 std::vector<RefusedValue>* refused, bool* changed = nullptr);
  // Whether dn names an entry (aliases are not followed).
  Outcome Exists(std::string_view dn, bool* exists);
  // The tree's schema as of the open batch (opening one). *schema stays valid while that batch
  // is open; batches() tells when another one has begun, whose schema may be another copy.
  Outcome CurrentSchema(const Schema** schema);
  // Batches begun so far.
  uint64_t batches() const;
  // The number (as batches() counts) of the open batch; 0 while none is open, as after a
  // commit or a failure that rolled the batch back.
  uint64_t open_batch() const;

  // Makes the open batch durable; the next operation opens a new one. Nothing to do without one.
  Outcome Commit();
  // The number of entries the caller means to add; see above. Call it before the first Add.
  Outcome Expect(std::size_t entries);
  // Commits the open batch and makes the indexes left out again; the loader may go on after it.
  Outcome Finish();
  // Whether indexes are left out now.
  bool indexes_deferred() const;
  // Loads of fewer entries than this keep every index.
  static constexpr std::size_t kDeferIndexesFrom = 1000;
  // Operations that succeeded in the open batch.
  std::size_t pending() const;

 private:
  struct State;  // bulk_load.cpp
  explicit BulkLoad(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace dircli::admin
