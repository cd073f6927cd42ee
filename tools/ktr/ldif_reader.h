// LdifReader: reads LDIF (RFC 2849) records one at a time from a stream: entries and change records.
//
// Owned by one caller; reads only the stream it is given. Folded lines are joined, comments
// (folded ones too) dropped, "::" values decoded from base64. A ":<" value names a URL: the
// reader never opens it, it hands the URL on marked as such. Raw UTF-8 outside base64 is taken
// as it stands, as many real files have it. Lines end in LF or CR LF: a CR anywhere else is a
// malformed line. An error quotes no more than a bounded part of a line or a name.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ktr {

struct LdifValue {
  std::string attribute;  // as written, options included ("cn;lang-de")
  std::string value;      // decoded bytes; for a URL value, the URL
  bool url = false;
  int line = 0;
};

struct LdifModification {
  std::string operation;  // "add", "delete", "replace" or "increment"
  std::string attribute;
  std::vector<LdifValue> values;
  int line = 0;
};

struct LdifRecord {
  enum class Kind { kEntry, kAdd, kDelete, kModify, kModRdn };
  Kind kind = Kind::kEntry;
  int line = 0;  // of its "dn:" line
  std::string dn;
  std::vector<LdifValue> values;                // kEntry and kAdd
  std::vector<LdifModification> modifications;  // kModify
  std::string new_rdn;                          // kModRdn
  bool delete_old_rdn = false;
  std::optional<std::string> new_superior;
  int controls = 0;  // "control:" lines, which are not applied
};

class LdifReader {
 public:
  explicit LdifReader(std::istream& in) : in_(in) {}

  // The next record; false at the end of the stream or on a malformed line, which error()
  // then describes ("line 12: ..."). Every field of record is reset first, as LdifRecord()
  // would; a caller may pass the same record again and again, and its value strings are then
  // reused rather than allocated anew for every record.
  bool Next(LdifRecord* record);
  const std::string& error() const { return error_; }
  int error_line() const { return error_line_; }
  // Bytes consumed so far, for progress.
  uint64_t bytes_read() const { return bytes_; }

 private:
  // The next logical line into line_ (folds joined, comments dropped); an empty one ends a
  // record. The buffers keep their capacity from line to line.
  bool NextLine();
  bool ReadPhysical(std::string* text);
  bool Fail(int line, const std::string& what, const std::string& dn);
  // Splits line_, "type: value", "type:: base64" or "type:< url".
  bool Split(const std::string& dn, LdifValue* out);
  bool ReadRecord(LdifRecord* record, size_t* used);
  // The element of values at index used, made (or taken from spare_) when values is shorter.
  LdifValue& Slot(std::vector<LdifValue>* values, size_t used);

  std::istream& in_;
  std::string line_;  // the logical line last read
  int line_number_ = 0;
  std::string ahead_;  // the physical line after it, when has_ahead_
  bool has_ahead_ = false;
  int ahead_number_ = 0;
  std::vector<LdifValue> spare_;  // values a shorter record left over, kept for a longer one
  int physical_ = 0;
  uint64_t bytes_ = 0;
  bool started_ = false;
  std::string error_;
  int error_line_ = 0;
};

// The names of the entry and add records of an LDIF stream, for a quick first pass: lines are
// joined and comments dropped as LdifReader does, but only the "dn" and "changetype" lines of a
// record are looked at, and a malformed line is passed over rather than reported.
void ScanEntryNames(std::istream& in, const std::function<void(const std::string& dn)>& found);

// Base64 (RFC 4648) as LDIF uses it; Decode is false for malformed text.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace ktr
