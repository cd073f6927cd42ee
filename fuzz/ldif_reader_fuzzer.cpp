// Fuzz target: the LDIF reader of ktr import, with its quick name scan and the writer of ktr export.
//
// Input: an LDIF file. Reading it into one record passed again and again (as the importer
// does) gives the same records and error as reading each into a fresh record; a file that
// reads without error names the same entries to ScanEntryNames as to the reader; and each
// entry record, written by LdifWriter and read back, is the same entry.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/require.h"
#include "tools/ktr/ldif_reader.h"
#include "tools/ktr/ldif_writer.h"

namespace {

using ktr::LdifModification;
using ktr::LdifReader;
using ktr::LdifRecord;
using ktr::LdifValue;
using riviz_fuzz::Require;

bool SameValues(const std::vector<LdifValue>& a, const std::vector<LdifValue>& b, bool lines) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].attribute != b[i].attribute || a[i].value != b[i].value || a[i].url != b[i].url ||
        (lines && a[i].line != b[i].line)) {
      return false;
    }
  }
  return true;
}

bool SameRecord(const LdifRecord& a, const LdifRecord& b) {
  if (a.kind != b.kind || a.line != b.line || a.dn != b.dn ||
      !SameValues(a.values, b.values, true) || a.new_rdn != b.new_rdn ||
      a.delete_old_rdn != b.delete_old_rdn || a.new_superior != b.new_superior ||
      a.controls != b.controls || a.modifications.size() != b.modifications.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.modifications.size(); ++i) {
    const LdifModification& x = a.modifications[i];
    const LdifModification& y = b.modifications[i];
    if (x.operation != y.operation || x.attribute != y.attribute || x.line != y.line ||
        !SameValues(x.values, y.values, true)) {
      return false;
    }
  }
  return true;
}

struct Reading {
  std::vector<LdifRecord> records;
  std::string error;
  std::uint64_t bytes = 0;
};

Reading ReadAll(const std::string& text, bool reuse) {
  std::istringstream in(text);
  LdifReader reader(in);
  Reading out;
  LdifRecord reused;
  for (;;) {
    LdifRecord fresh;
    LdifRecord& record = reuse ? reused : fresh;
    if (!reader.Next(&record)) break;
    out.records.push_back(record);
  }
  out.error = reader.error();
  out.bytes = reader.bytes_read();
  return out;
}

// An attribute description as RFC 2849 has them (a name or an OID, then options), which is
// all the writer is given; the reader takes any text before the colon.
bool IsAttributeDescription(std::string_view attribute) {
  for (char c : attribute) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != ';' && c != '.') return false;
  }
  return !attribute.empty();
}

// An entry record as LdifWriter writes it, read back.
void CheckWrittenBack(const LdifRecord& record) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const LdifValue& v : record.values) {
    // The writer writes values, never URLs, under attribute descriptions.
    if (v.url || !IsAttributeDescription(v.attribute)) return;
    values.emplace_back(v.attribute, v.value);
  }
  std::ostringstream text;
  ktr::LdifWriter writer(text);
  writer.Version();
  writer.Entry(record.dn, values);
  Reading back = ReadAll(text.str(), true);
  Require(back.error.empty());
  Require(back.records.size() == 1);
  const LdifRecord& read = back.records.front();
  Require(read.kind == LdifRecord::Kind::kEntry);
  Require(read.dn == record.dn);
  Require(SameValues(read.values, record.values, false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Reading reused = ReadAll(text, true);
  Reading fresh = ReadAll(text, false);
  Require(reused.error == fresh.error && reused.bytes == fresh.bytes);
  Require(reused.records.size() == fresh.records.size());
  for (std::size_t i = 0; i < reused.records.size(); ++i) {
    Require(SameRecord(reused.records[i], fresh.records[i]));
  }

  if (reused.error.empty()) {
    std::vector<std::string> read;
    for (const LdifRecord& record : reused.records) {
      if (record.kind == LdifRecord::Kind::kEntry || record.kind == LdifRecord::Kind::kAdd) {
        read.push_back(record.dn);
      }
    }
    std::vector<std::string> scanned;
    std::istringstream in(text);
    ktr::ScanEntryNames(in, [&scanned](const std::string& dn) { scanned.push_back(dn); });
    Require(scanned == read);
  }

  for (const LdifRecord& record : reused.records) {
    if (record.kind == LdifRecord::Kind::kEntry) CheckWrittenBack(record);
  }
  return 0;
}
