// The first pass of an import: parts cut at empty lines, each scanned for entry names on a thread of its own.
#include "tools/ktr/first_pass.h"

#include <fstream>
#include <future>
#include <sstream>
#include <utility>

#include "dircli/admin.h"
#include "tools/ktr/ldif_reader.h"

namespace ktr {

// Cuts the file into byte ranges, scans the first on the calling thread and the others on threads
// started before it, and gathers one key set per range in file order. All cuts are made before a
// scan starts, since each needs its begin and end. A scan opens a stream of its own and shares
// only the file name.
FileKeys EntryKeysOf(const std::string& file, uint64_t size) {
  constexpr uint64_t kPartBytes = 1u << 20;
  constexpr uint64_t kMaxParts = 16;
  // A 5 MiB file makes 5 parts and one of 40 MiB makes 16; a file under 1 MiB is one part.
  const uint64_t parts = std::clamp<uint64_t>(size / kPartBytes, 1, kMaxParts);
  std::vector<uint64_t> starts{0};
  {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (uint64_t k = 1; k < parts && in; ++k) {
      in.seekg(static_cast<std::streamoff>(size * k / parts));
      std::getline(in, line);  // the rest of the line the cut fell in
      while (std::getline(in, line) && !(line.empty() || line == "\r")) {
      }
      if (!in) break;
      const uint64_t at = static_cast<uint64_t>(in.tellg());
      // Two cuts inside one long record end at the same empty line; the second is dropped.
      if (at > starts.back() && at < size) starts.push_back(at);
    }
  }
  starts.push_back(size);
  auto scan = [&file](uint64_t begin, uint64_t end) {
    std::unordered_set<std::string> keys;
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(begin));
    std::string bytes(end - begin, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    std::istringstream part(std::move(bytes));
    ScanEntryNames(part, [&](const std::string& dn) {
      std::string key = dircli::ldap::LdapDnKey(dn);
      if (!key.empty()) keys.insert(std::move(key));
    });
    return keys;
  };
  std::vector<std::future<std::unordered_set<std::string>>> later;
  for (size_t i = 1; i + 1 < starts.size(); ++i)
    later.push_back(std::async(std::launch::async, scan, starts[i], starts[i + 1]));
  FileKeys keys;
  keys.parts.push_back(scan(starts[0], starts[1]));
  for (auto& part : later) keys.parts.push_back(part.get());
  return keys;
}

}  // namespace ktr
