// "ktr export": walks the tree parent first, children in name order, and writes each entry with its fields mapped to LDAP.
#include "tools/ktr/export_command.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/ascii_text.h"
#include "dircli/include/kr_handles.h"
#include "tools/ktr/ldif_writer.h"
#include "tools/ktr/options.h"
#include "tools/ktr/owner_only_file.h"
#include "tools/ktr/tree_names.h"
#include "tools/terminal_text.h"

namespace ktr {
namespace {

namespace ldap = dircli::ldap;

constexpr std::string_view kKnown[] = {"tree", "base", "config"};
constexpr uint32_t kResultBytes = 64 * 1024;

struct Field {
  std::string name;
  uint32_t syntax = 0;
  std::vector<std::vector<uint64_t>> records;  // 8-byte aligned blocks, as records hold pointers
};

class Exporter {
 public:
  // ldap_base: an LDAP tree's base entry (tree_names.h); empty for a store's tree.
  Exporter(kr::TreeContext& client, LdifWriter& writer, std::string ldap_base)
      : client_(client), writer_(writer), ldap_base_(std::move(ldap_base)) {}

  // Writes dn (not the tree root) and, with children, everything beneath it.
  bool Walk(const std::string& base, std::string* why) {
    if (KrDSAllocBuffer(kResultBytes, result_.Receive()) != KR_OK)
      return Fail(why, "out of memory");
    std::vector<std::string> stack{base};
    while (!stack.empty()) {
      std::string dn = std::move(stack.back());
      stack.pop_back();
      if (!ascii::EqualsNoCase(dn, "[Root]") && !WriteEntry(dn, why)) return false;
      std::vector<std::string> children;
      if (!Children(dn, &children, why)) return false;
      // Pushed last first, so they come out in name order.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return true;
  }

  size_t written() const { return written_; }
  const std::map<std::string, size_t>& unmapped() const { return unmapped_; }
  const std::vector<std::string>& skipped() const { return skipped_; }

 private:
  bool Fail(std::string* why, std::string text) {
    *why = std::move(text);
    return false;
  }

  bool Call(KrResult r, const std::string& dn, std::string* why) {
    if (r == KR_OK) return true;
    return Fail(why, "cannot read " + dn + ": " + client_.Detail(r));
  }

  bool Children(const std::string& dn, std::vector<std::string>* out, std::string* why) {
    int32_t iteration = -1;
    do {
      if (!Call(KrDSListChildren(client_.handle(), dn.c_str(), &iteration, result_.get()), dn, why))
        return false;
      uint32_t count = 0;
      if (!Call(KrDSGetEntryCount(client_.handle(), result_.get(), &count), dn, why)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        uint32_t fields = 0;
        KrEntryInfo info{};
        if (!Call(KrDSGetEntryName(client_.handle(), result_.get(), name, &fields, &info), dn, why))
          return false;
        out->push_back(ascii::EqualsNoCase(dn, "[Root]") ? std::string(name)
                                                         : std::string(name) + "." + dn);
      }
    } while (iteration != -1);
    return true;
  }

  bool ReadFields(const std::string& dn, std::vector<Field>* fields, std::string* why) {
    int32_t iteration = -1;
    do {
      if (!Call(KrDSReadEntry(client_.handle(), dn.c_str(), KR_INFO_NAMES_VALUES, 1, 0, &iteration,
                              result_.get()),
                dn, why)) {
        return false;
      }
      uint32_t count = 0;
      if (!Call(KrDSGetFieldCount(client_.handle(), result_.get(), &count), dn, why)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_SCHEMA_NAME_BYTES];
        uint32_t values = 0, syntax = 0;
        if (!Call(KrDSGetFieldName(client_.handle(), result_.get(), name, &values, &syntax), dn,
                  why))
          return false;
        // A field whose values span result parts comes once per part.
        if (fields->empty() || fields->back().name != name) fields->push_back({name, syntax, {}});
        for (uint32_t v = 0; v < values; ++v) {
          uint32_t size = 0;
          if (!Call(KrDSComputeValueSize(client_.handle(), result_.get(), syntax, &size), dn, why))
            return false;
          std::vector<uint64_t> block((size + 7) / 8 + 1, 0);
          if (!Call(KrDSGetFieldValue(client_.handle(), result_.get(), syntax, block.data()), dn,
                    why))
            return false;
          fields->back().records.push_back(std::move(block));
        }
      }
    } while (iteration != -1);
    return true;
  }

  bool WriteEntry(const std::string& dn, std::string* why) {
    std::string ldap_dn, problem;
    if (!LdapDnOfTree(ldap_base_, dn, &ldap_dn, &problem)) {
      skipped_.push_back(dn + ": " + problem);
      return true;
    }
    std::vector<Field> fields;
    if (!ReadFields(dn, &fields, why)) return false;
    std::vector<std::pair<std::string, std::string>> values;
    // Object classes first: the layout's chain, each as the class written for it.
    for (const Field& f : fields) {
      if (!ascii::EqualsNoCase(f.name, ldap::kObjectClassField)) continue;
      for (auto it = f.records.rbegin(); it != f.records.rend(); ++it) {
        const char* layout = reinterpret_cast<const char*>(it->data());
        if (std::string_view c = ClassOfLayout(ldap_base_, layout); !c.empty()) {
          values.emplace_back(std::string(ldap::kObjectClassAttribute), std::string(c));
        } else {
          ++unmapped_["object class " + std::string(layout)];
        }
      }
    }
    if (values.empty()) {
      skipped_.push_back(dn + ": its layout has no LDAP object class");
      return true;
    }
    for (const Field& f : fields) {
      if (ascii::EqualsNoCase(f.name, ldap::kObjectClassField)) continue;
      const std::string_view attribute = AttributeOfField(ldap_base_, f.name);
      if (attribute.empty()) {
        unmapped_[f.name] += f.records.size();
        continue;
      }
      for (const auto& record : f.records) {
        std::string value;
        if (ldap::LdapValueOf(f.syntax, record.data(), &value, &problem,
                              ValueBase(ldap_base_).get())) {
          values.emplace_back(std::string(attribute), std::move(value));
        } else {
          // A value LDAP cannot hold whole is named with its entry, not counted as unmapped.
          skipped_.push_back(dn + ": a value of " + f.name + ", as " + problem);
        }
      }
    }
    writer_.Entry(ldap_dn, values);
    ++written_;
    return true;
  }

  kr::TreeContext& client_;
  LdifWriter& writer_;
  std::string ldap_base_;
  kr::Buffer result_;
  size_t written_ = 0;
  std::map<std::string, size_t> unmapped_;
  std::vector<std::string> skipped_;
};

}  // namespace

const char kExportUsage[] =
    "usage: ktr export --tree NAME [--base DN] [--config PATH] [FILE]\n"
    "\n"
    "Writes the tree NAME as LDIF to FILE, or to the standard output. FILE is always a new file\n"
    "readable by its owner only: it takes the place of a file of that name once the export is\n"
    "whole, and a symbolic link at FILE is refused. Values with control characters are written\n"
    "in base64. --base takes a distinguished name in the tree's form (\"OU=Unit.O=Org\")\n"
    "and writes that entry and everything beneath it. Entries come parent first, names and\n"
    "attributes mapped back to LDAP; fields without an LDAP attribute are left out and counted.\n"
    "Passwords are never exported.\n";

int RunExport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::vector<std::string> files;
  std::string error;
  if (!ParseOptions(args, kKnown, &options, &files, 1, &error))
    return Fail(err, kExitUsage, error + " (see ktr export --help)");
  if (options.help) {
    out << kExportUsage;
    return kExitOk;
  }
  if (!options.Find("tree")) return Fail(err, kExitUsage, "missing --tree (see ktr export --help)");
  if (const std::string* config = options.Find("config"))
    ::setenv("KTR_CLIENT_CONFIG", config->c_str(), 1);
  const std::string& tree = *options.Find("tree");
  dircli::admin::ClientConfig config;
  if (!dircli::admin::LoadClientConfig(dircli::admin::ClientConfigPath(), &config, &error)) {
    return Fail(err, kExitFailure, error);
  }
  const dircli::admin::TreeConfig* conf = config.FindTree(tree);
  if (!conf) return Fail(err, kExitUsage, "tree '" + tree + "' is not configured");

  kr::TreeContext client;
  if (!client.Open(tree, &error)) return Fail(err, kExitFailure, error);
  std::string base = "[Root]";
  if (const std::string* b = options.Find("base")) {
    std::vector<dircli::admin::RelativeName> parts;
    if (!dircli::admin::SplitName(*b, &parts) || b->find(',') != std::string::npos)
      return Fail(err, kExitUsage, "--base must be a name such as OU=Unit.O=Org: got '" + *b + "'");
    char found[KR_MAX_DN_BYTES];
    KrEntryInfo info{};
    KrResult r = KrDSReadEntryInfo(client.handle(), b->c_str(), found, &info);
    if (r == KR_ERR_ENTRY_NOT_FOUND)
      return Fail(err, kExitUsage, "no entry " + *b + " in tree " + tree);
    if (r != KR_OK) return Fail(err, kExitFailure, "cannot read " + *b + ": " + client.Detail(r));
    base = found;
  }

  // Owner-only: an export holds whatever the tree holds about people.
  std::optional<OwnerOnlyFile> file;
  std::ostream* ldif = &out;
  if (!files.empty()) {
    if (!file.emplace().Create(files.front(), &error)) return Fail(err, kExitUsage, error);
    ldif = &file->stream();
  }
  LdifWriter writer(*ldif);
  writer.Version();
  Exporter exporter(client, writer, conf->is_ldap() ? conf->ldap_base : std::string());
  bool ok = exporter.Walk(base, &error);
  if (file) {
    // An export that fails on the way leaves the file of that name as it was.
    if (ok && !file->Commit(&error)) return Fail(err, kExitFailure, error);
  } else {
    out.flush();
    if (!out) return Fail(err, kExitFailure, "cannot write the LDIF: output failed");
  }
  std::ostream& summary = files.empty() ? err : out;
  for (const std::string& s : exporter.skipped())
    summary << "not exported " << riviz::Printable(s) << '\n';
  if (!exporter.unmapped().empty()) {
    summary << "fields without an LDAP attribute, not exported:";
    const char* sep = " ";
    for (const auto& [name, count] : exporter.unmapped()) {
      summary << sep << riviz::Printable(name) << " (" << count << ")";
      sep = ", ";
    }
    summary << '\n';
  }
  if (!ok) return Fail(err, kExitFailure, error);
  summary << "exported " << exporter.written() << (exporter.written() == 1 ? " entry" : " entries")
          << '\n';
  return kExitOk;
}

}  // namespace ktr
