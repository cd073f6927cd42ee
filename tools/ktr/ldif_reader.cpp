// LDIF reading: logical lines, records and their change parts, and base64.
//
//   ldif-file   = ["version: 1" SEP] record *(SEP record)
//   record      = "dn:" dn SEP *("control:" ...) ["changetype:" type SEP] lines
//   line        = type[;options] (": " text | ":: " base64 | ":< " url)
//   modify part = ("add:"|"delete:"|"replace:"|"increment:") type SEP *line "-"
// A line that begins with one blank continues the one before it.
#include "tools/ktr/ldif_reader.h"

#include <array>
#include <string_view>

#include "dircli/include/ascii_text.h"
#include "tools/terminal_text.h"

namespace ktr {
namespace {

// What an error quotes of a text from the file, and of an entry's name: a bounded part.
std::string Quoted(std::string_view text) { return riviz::Clipped(text, 40); }
std::string QuotedName(std::string_view dn) { return riviz::Clipped(dn, 200); }

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> DecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = DecodeTable();

bool Is(std::string_view a, std::string_view b) { return ascii::EqualsNoCase(a, b); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* bytes) {
  bytes->clear();
  uint32_t acc = 0;
  int bits = 0;
  size_t pad = 0, digits = 0;
  for (char c : text) {
    if (c == ' ') continue;  // blanks where folds were joined by a lenient writer
    if (c == '=') {
      ++pad;
      continue;
    }
    int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0 || pad) return false;
    ++digits;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return pad <= 2 && (digits + pad) % 4 == 0 && (digits % 4 != 1);
}

void ScanEntryNames(std::istream& in, const std::function<void(const std::string& dn)>& found) {
  // text: the logical line being read, looked at once its last fold is joined, since a fold
  // may fall anywhere, even inside "dn:".
  std::string text, line, dn;
  bool have_text = false, in_record = false, header = false, entry = false;
  auto value_of = [](std::string_view l, std::string* out) {
    size_t colon = l.find(':');
    std::string_view rest = l.substr(colon + 1);
    // "::" is base64; ":<" a URL, taken as its text as LdifReader takes it.
    char marker = rest.empty() ? ' ' : rest.front();
    if (marker == ':' || marker == '<') rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (marker != ':') {
      out->assign(rest);
      return true;
    }
    return Base64Decode(rest, out);
  };
  auto attribute_is = [](std::string_view l, std::string_view name) {
    return l.size() > name.size() && l[name.size()] == ':' && Is(l.substr(0, name.size()), name);
  };
  auto finish_line = [&]() {
    if (!have_text) return;
    have_text = false;
    if (text.front() == '#') return;  // comments, folded ones too
    if (!in_record) {
      if (attribute_is(text, "dn")) in_record = header = entry = value_of(text, &dn);
    } else if (header && attribute_is(text, "control")) {
      // A control is part of the header: a changetype may still follow.
    } else if (header && attribute_is(text, "changetype")) {
      std::string type;
      value_of(text, &type);
      entry = Is(ascii::Trim(type), "add");
      header = false;
    } else {
      header = false;
    }
  };
  auto end_record = [&]() {
    if (in_record && entry) found(dn);
    in_record = header = entry = false;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == ' ') {
      if (have_text) text.append(line, 1);
      continue;
    }
    finish_line();
    if (line.empty()) {
      end_record();
    } else {
      text.swap(line);  // no copy: the next line is read into the old buffer
      have_text = true;
    }
  }
  finish_line();
  end_record();
}

bool LdifReader::ReadPhysical(std::string* text) {
  if (!std::getline(in_, *text)) return false;
  bytes_ += text->size() + 1;
  ++physical_;
  if (!text->empty() && text->back() == '\r') text->pop_back();
  return true;
}

bool LdifReader::NextLine() {
  while (true) {
    if (has_ahead_) {
      line_.swap(ahead_);  // both buffers stay allocated: the next read lands in the old one
      line_number_ = ahead_number_;
      has_ahead_ = false;
    } else {
      if (!ReadPhysical(&line_)) return false;
      line_number_ = physical_;
    }
    if (!line_.empty() && line_.front() == ' ') {
      Fail(line_number_, "a continued line with nothing before it", "");
      return false;
    }
    while (ReadPhysical(&ahead_)) {
      // An empty line ends a record and is never folded: a blank line after it continues
      // nothing, and is refused when its turn comes rather than taken into this record.
      if (!line_.empty() && !ahead_.empty() && ahead_.front() == ' ') {
        line_.append(ahead_, 1);
        continue;
      }
      has_ahead_ = true;
      ahead_number_ = physical_;
      break;
    }
    // A CR that ends no line means lines that end in CR alone: the whole file would be one line.
    if (line_.find('\r') != std::string::npos) {
      Fail(line_number_, "a carriage return inside a line: LDIF lines end with LF or CR LF", "");
      return false;
    }
    if (line_.empty() || line_.front() != '#') return true;  // comments, folded ones too
  }
}

bool LdifReader::Fail(int line, const std::string& what, const std::string& dn) {
  error_line_ = line;
  error_ = "line " + std::to_string(line) + ": " + what;
  if (!dn.empty()) error_ += " (entry " + QuotedName(dn) + ")";
  return false;
}

bool LdifReader::Split(const std::string& dn, LdifValue* out) {
  size_t colon = line_.find(':');
  if (colon == std::string::npos || colon == 0)
    return Fail(line_number_, "expected 'attribute: value', got '" + Quoted(line_) + "'", dn);
  // assign() rather than new strings, so a reused value keeps its capacity
  out->attribute.assign(line_, 0, colon);
  out->line = line_number_;
  out->url = false;
  std::string_view rest = std::string_view(line_).substr(colon + 1);
  char kind = rest.empty() ? ' ' : rest.front();
  if (kind == ':' || kind == '<') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (kind == ':') {
    if (!Base64Decode(rest, &out->value))
      return Fail(line_number_, "malformed base64 value of " + Quoted(out->attribute), dn);
  } else {
    out->value.assign(rest);
    out->url = kind == '<';
  }
  return true;
}

LdifValue& LdifReader::Slot(std::vector<LdifValue>* values, size_t used) {
  if (used == values->size()) {
    if (spare_.empty()) {
      values->emplace_back();
    } else {
      values->push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
  }
  return (*values)[used];
}

bool LdifReader::Next(LdifRecord* record) {
  // Reset as LdifRecord() would, but keep the value elements: ReadRecord writes over them.
  record->kind = LdifRecord::Kind::kEntry;
  record->line = 0;
  record->dn.clear();
  record->modifications.clear();
  record->new_rdn.clear();
  record->delete_old_rdn = false;
  record->new_superior.reset();
  record->controls = 0;
  size_t used = 0;
  bool ok = ReadRecord(record, &used);
  // What this record did not use is kept for a longer one; the caller sees only its own values.
  std::vector<LdifValue>& values = record->values;
  for (size_t i = used; i < values.size(); ++i) spare_.push_back(std::move(values[i]));
  values.resize(used);
  return ok;
}

bool LdifReader::ReadRecord(LdifRecord* record, size_t* used) {
  if (!error_.empty()) return false;
  do {
    if (!NextLine()) return false;
  } while (line_.empty());
  // Lines that are not entry values are split into the next free element as well; it is only
  // counted when the line turns out to be a value.
  if (!started_) {
    started_ = true;
    LdifValue& v = Slot(&record->values, *used);
    if (!Split("", &v)) return false;
    if (Is(v.attribute, "version")) {
      if (ascii::Trim(v.value) != "1")
        return Fail(line_number_, "unknown LDIF version " + Quoted(v.value), "");
      do {
        if (!NextLine()) return false;
      } while (line_.empty());
    }
  }
  {
    LdifValue& v = Slot(&record->values, *used);
    if (!Split("", &v)) return false;
    if (!Is(v.attribute, "dn")) return Fail(line_number_, "a record must begin with 'dn:'", "");
    record->dn.assign(v.value);
  }
  record->line = line_number_;
  bool typed = false;  // a changetype line was seen
  bool body = false;   // a line after dn, controls and changetype was seen
  LdifModification* open = nullptr;
  while (NextLine() && !line_.empty()) {
    if (record->kind == LdifRecord::Kind::kModify && line_ == "-") {
      if (!open) return Fail(line_number_, "'-' outside a change part", record->dn);
      open = nullptr;
      continue;
    }
    LdifValue& v = Slot(&record->values, *used);
    if (!Split(record->dn, &v)) return false;
    if (!typed && !body && Is(v.attribute, "control")) {
      ++record->controls;
      continue;
    }
    if (!typed && !body && Is(v.attribute, "changetype")) {
      typed = true;
      std::string_view type = ascii::Trim(v.value);
      if (Is(type, "add")) {
        record->kind = LdifRecord::Kind::kAdd;
      } else if (Is(type, "delete")) {
        record->kind = LdifRecord::Kind::kDelete;
      } else if (Is(type, "modify")) {
        record->kind = LdifRecord::Kind::kModify;
      } else if (Is(type, "modrdn") || Is(type, "moddn")) {
        record->kind = LdifRecord::Kind::kModRdn;
      } else {
        return Fail(line_number_, "unknown change type '" + Quoted(type) + "'", record->dn);
      }
      continue;
    }
    body = true;
    switch (record->kind) {
      case LdifRecord::Kind::kEntry:
      case LdifRecord::Kind::kAdd: ++*used; break;
      case LdifRecord::Kind::kDelete:
        return Fail(line_number_, "a delete record holds nothing but its name", record->dn);
      case LdifRecord::Kind::kModRdn:
        if (Is(v.attribute, "newrdn")) {
          record->new_rdn = v.value;
        } else if (Is(v.attribute, "deleteoldrdn")) {
          std::string_view flag = ascii::Trim(v.value);
          if (flag != "0" && flag != "1")
            return Fail(line_number_, "deleteoldrdn must be 0 or 1", record->dn);
          record->delete_old_rdn = flag == "1";
        } else if (Is(v.attribute, "newsuperior")) {
          record->new_superior = v.value;
        } else {
          return Fail(line_number_, "unexpected '" + Quoted(v.attribute) + "' in a rename",
                      record->dn);
        }
        break;
      case LdifRecord::Kind::kModify:
        if (!open) {
          if (!Is(v.attribute, "add") && !Is(v.attribute, "delete") &&
              !Is(v.attribute, "replace") && !Is(v.attribute, "increment")) {
            return Fail(line_number_, "expected add:, delete:, replace: or increment:", record->dn);
          }
          record->modifications.push_back(
              {ascii::Lowered(v.attribute), std::string(ascii::Trim(v.value)), {}, line_number_});
          open = &record->modifications.back();
        } else {
          if (!Is(v.attribute, open->attribute))
            return Fail(line_number_,
                        "a value of " + Quoted(v.attribute) + " in the change of " +
                            Quoted(open->attribute),
                        record->dn);
          open->values.push_back(std::move(v));
        }
        break;
    }
  }
  if (!error_.empty()) return false;
  if (record->kind == LdifRecord::Kind::kModRdn && record->new_rdn.empty())
    return Fail(record->line, "a rename without newrdn", record->dn);
  return true;
}

}  // namespace ktr
