// The changes the update crash test asks of its child program, one line each, and the contents both sides derive from them.
//
// Header only, shared by tests/values/update_crash_test.cpp and update_crash_child.cpp; no
// state, any thread. A line is tab-separated: the change's number, its kind, then its words
// (see Format). Entries live below kContainerDn; an import adds a unit of its own below O=Acme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace riviz::testing::crash {

inline constexpr const char* kContainerDn = "OU=Crash.O=Acme";
inline constexpr const char* kContainerFull = "KTR:\\\\ACME\\O=Acme\\OU=Crash";
inline constexpr const char* kTree = "ACME";
// The fields a change writes: a single-valued text, a multi-valued text, a stream.
inline constexpr const char* kMailbox = "Mailbox ID";
inline constexpr const char* kDescription = "Description";
inline constexpr const char* kScript = "Login Script";
inline constexpr const char* kSurname = "Surname";

enum class Kind { kUpdate, kAdd, kRemove, kRename, kImport };

// A stream's content is named by a seed and a size (StreamBytes).
struct StreamContent {
  std::uint32_t seed = 0;
  std::uint32_t size = 0;
};

// One change: what the child makes, and from it what the test expects.
struct Edit {
  std::uint64_t number = 0;
  Kind kind = Kind::kUpdate;
  std::string rdn;     // the entry below the container; an import's number for kImport
  std::string target;  // kRename: the new relative name
  // kUpdate: the fields written, each when present. kAdd: surname and descriptions.
  std::optional<std::string> mailbox;
  std::optional<std::string> surname;
  std::optional<std::vector<std::string>> descriptions;
  std::optional<StreamContent> stream;
};

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kUpdate: return "update";
    case Kind::kAdd: return "add";
    case Kind::kRemove: return "remove";
    case Kind::kRename: return "rename";
    case Kind::kImport: return "import";
  }
  return "?";
}

// number, kind, rdn, target, mailbox, surname, descriptions ("|" between values), stream
// ("seed:size"); "-" for a word left out. Values hold no tab, "|" or newline.
inline std::string Format(const Edit& c) {
  auto word = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  std::string descriptions = "-";
  if (c.descriptions) {
    descriptions.clear();
    for (const std::string& d : *c.descriptions)
      descriptions += (descriptions.empty() ? "" : "|") + d;
  }
  std::string stream =
      c.stream ? std::to_string(c.stream->seed) + ":" + std::to_string(c.stream->size) : "-";
  return std::to_string(c.number) + "\t" + KindName(c.kind) + "\t" + c.rdn + "\t" +
         (c.target.empty() ? "-" : c.target) + "\t" + word(c.mailbox) + "\t" + word(c.surname) +
         "\t" + descriptions + "\t" + stream + "\n";
}

inline std::optional<Edit> Parse(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in{std::string(line)};
  while (std::getline(in, word, '\t')) words.push_back(word);
  if (words.size() != 8) return std::nullopt;
  Edit c;
  c.number = std::stoull(words[0]);
  bool known = false;
  for (Kind k : {Kind::kUpdate, Kind::kAdd, Kind::kRemove, Kind::kRename, Kind::kImport}) {
    if (words[1] == KindName(k)) c.kind = k, known = true;
  }
  if (!known) return std::nullopt;
  c.rdn = words[2];
  if (words[3] != "-") c.target = words[3];
  if (words[4] != "-") c.mailbox = words[4];
  if (words[5] != "-") c.surname = words[5];
  if (words[6] != "-") {
    c.descriptions.emplace();
    std::istringstream values(words[6]);
    for (std::string v; std::getline(values, v, '|');) c.descriptions->push_back(v);
  }
  if (words[7] != "-") {
    std::size_t colon = words[7].find(':');
    if (colon == std::string::npos) return std::nullopt;
    c.stream = StreamContent{static_cast<std::uint32_t>(std::stoul(words[7].substr(0, colon))),
                             static_cast<std::uint32_t>(std::stoul(words[7].substr(colon + 1)))};
  }
  return c;
}

// Bytes that differ from one position and one seed to the next, so a stream cut short, spliced
// from two writes or shifted shows.
inline std::string StreamBytes(const StreamContent& content) {
  std::string bytes(content.size, '\0');
  for (std::uint32_t i = 0; i < content.size; ++i) {
    bytes[i] = static_cast<char>((content.seed * 131u + i * 7u + i / 251u) & 0xFFu);
  }
  return bytes;
}

// One user an import adds.
struct ImportedUser {
  std::string cn;
  std::string dn;
  std::string surname;
  std::string description;
};

inline std::string ImportUnit(std::string_view import) { return "Imp" + std::string(import); }
inline std::string ImportUnitDn(std::string_view import) {
  return "OU=" + ImportUnit(import) + ".O=Acme";
}

inline std::vector<ImportedUser> ImportedUsers(std::string_view import) {
  std::vector<ImportedUser> users;
  for (char u : std::string_view("abc")) {
    std::string cn = "I" + std::string(import) + u;
    users.push_back({cn, "CN=" + cn + "." + ImportUnitDn(import), "S" + cn, "imported " + cn});
  }
  return users;
}

// The LDIF of one import: its unit and ImportedUsers.
inline std::string ImportLdif(std::string_view import) {
  std::string unit = ImportUnit(import);
  std::string ldif = "version: 1\n\ndn: ou=" + unit +
                     ",o=Acme\nobjectClass: organizationalUnit\nou: " + unit + "\n";
  for (const ImportedUser& user : ImportedUsers(import)) {
    ldif += "\ndn: cn=" + user.cn + ",ou=" + unit +
            ",o=Acme\nobjectClass: inetOrgPerson\ncn: " + user.cn + "\nsn: " + user.surname +
            "\ndescription: " + user.description + "\n";
  }
  return ldif;
}

}  // namespace riviz::testing::crash
