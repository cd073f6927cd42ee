// The LDAP mapping tables, LDAP name parsing and escaping, and value conversions per syntax.
#include "dircli/ldap/ldap_mapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "dircli/include/ascii_text.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/names.h"

namespace dircli::ldap {
namespace {

using ascii::EqualsNoCase;

// Object classes. Person classes all import as "User", the one creatable person layout that
// logs in; auxiliary classes (dcObject) take the layout their naming attribute needs. When an
// entry has several mapped classes, the layout furthest down its chain of base layouts wins,
// among those its relative name can name.
constexpr ClassMapping kClasses[] = {
    {"top", "", "Top"},
    {"inetOrgPerson", "User", "User"},
    {"organizationalPerson", "User", "Organizational Person"},
    {"person", "User", "Person"},
    {"residentialPerson", "Residential Person", "Residential Person"},
    {"organizationalUnit", "Organizational Unit", "Organizational Unit"},
    {"organization", "Organization", "Organization"},
    {"country", "Country", "Country"},
    {"locality", "Locality", "Locality"},
    {"groupOfNames", "Group", "Group"},
    {"groupOfUniqueNames", "Group", ""},
    {"organizationalRole", "Organizational Role", "Organizational Role"},
    {"applicationProcess", "Application Process", "Application Process"},
    {"alias", "Alias", "Alias"},
    {"domain", "Domain", "Domain"},
    {"dcObject", "Domain", ""},
};

// Attribute types (RFC 4519 and RFC 4524 names). "mail" is the e-mail address field (type 0,
// the bare address); "uniqueMember" joins "member" (its optional "#'...'B" suffix is dropped);
// "userPassword" has no row (see kPasswordAttribute).
constexpr AttributeMapping kAttributes[] = {
    {"cn", "CN"},
    {"sn", "Surname"},
    {"givenName", "Given Name"},
    {"initials", "Initials"},
    {"generationQualifier", "Generational Qualifier"},
    {"uid", "UniqueID"},
    {"title", "Title"},
    {"description", "Description"},
    {"telephoneNumber", "Telephone Number"},
    {"facsimileTelephoneNumber", "Facsimile Telephone Number"},
    {"mail", "EMail Address"},
    {"postalAddress", "Postal Address"},
    {"postalCode", "Postal Code"},
    {"postOfficeBox", "Postal Office Box"},
    {"physicalDeliveryOfficeName", "Physical Delivery Office Name"},
    {"street", "SA"},
    {"l", "L"},
    {"st", "S"},
    {"c", "C"},
    {"o", "O"},
    {"ou", "OU"},
    {"dc", "DC"},
    {"member", "Member"},
    {"uniqueMember", "Member"},
    {"owner", "Owner"},
    {"roleOccupant", "Role Occupant"},
    {"seeAlso", "See Also"},
    {"aliasedObjectName", "Aliased Object Name"},
    {"serialNumber", "Serial Number"},
    {"userCertificate", "User Certificate"},
    {"cACertificate", "CA Certificate"},
};

// Naming types of ancestors that an import may create when the file lacks them.
constexpr std::pair<std::string_view, std::string_view> kAncestors[] = {
    {"dc", "Domain"}, {"o", "Organization"}, {"ou", "Organizational Unit"},
    {"c", "Country"}, {"l", "Locality"},
};

bool Fail(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' '; }

// One value of an LDAP relative name, from after "=" up to its end, unescaped. Unescaped
// blanks at either end are separators' padding; escaped ones belong to the value.
bool UnescapeValue(std::string_view raw, std::string* out, std::string* why) {
  size_t begin = 0, end = raw.size();
  while (begin < end && IsBlank(raw[begin])) ++begin;
  // A trailing blank is padding unless escaped: count the backslashes before it.
  while (end > begin && IsBlank(raw[end - 1])) {
    size_t slashes = 0;
    for (size_t i = end - 1; i > begin && raw[i - 1] == '\\'; --i) ++slashes;
    if (slashes % 2 == 1) break;
    --end;
  }
  raw = raw.substr(begin, end - begin);
  if (!raw.empty() && raw.front() == '#') return Fail(why, "a value in BER form");
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
    raw = raw.substr(1, raw.size() - 2);
  out->clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (i + 1 == raw.size()) return Fail(why, "a name ending in '\\'");
    int hi = HexDigit(raw[i + 1]);
    int lo = i + 2 < raw.size() ? HexDigit(raw[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out->push_back(raw[i + 1]);
      ++i;
    }
  }
  return true;
}

}  // namespace

bool IsAttributeType(std::string_view type) {
  if (type.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(type[0]))) {
    // A numeric object identifier: digits separated by single dots.
    bool dot_ok = false;
    for (char c : type) {
      if (c == '.') {
        if (!dot_ok) return false;
        dot_ok = false;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        dot_ok = true;
      } else {
        return false;
      }
    }
    return dot_ok;
  }
  return std::ranges::all_of(
      type, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

namespace {

// A value written into an LDAP name, escaped as RFC 4514 asks, appended to out; lowered with
// lower (as keys want it).
void AppendEscaped(std::string_view value, bool lower, std::string* out_text) {
  std::string& out = *out_text;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = lower ? ascii::Lower(value[i]) : value[i];
    bool special = std::strchr(",+\"\\<>;=", c) != nullptr && c != '\0';
    if ((i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ') || special) {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789ABCDEF";
      out.push_back('\\');
      out.push_back(kHex[(c >> 4) & 0xf]);
      out.push_back(kHex[c & 0xf]);
    } else {
      out.push_back(c);
    }
  }
}

// Generalized time (RFC 4517): YYYYMMDDHH[MM[SS]][(.|,)fraction](Z|+hhmm|-hhmm).
bool ParseGeneralizedTime(std::string_view text, uint32_t* seconds, std::string* why) {
  auto digits = [&](size_t at, size_t n, int* v) {
    if (at + n > text.size()) return false;
    *v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
      *v = *v * 10 + (text[i] - '0');
    }
    return true;
  };
  std::tm tm{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(0, 4, &year) || !digits(4, 2, &month) || !digits(6, 2, &day) || !digits(8, 2, &hour))
    return Fail(why, "not a generalized time");
  size_t at = 10;
  if (digits(at, 2, &minute)) {
    at += 2;
    if (digits(at, 2, &second)) at += 2;
  }
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  long offset = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh = 0, om = 0;
    if (!digits(at + 1, 2, &oh)) return Fail(why, "not a generalized time");
    size_t next = at + 3;
    if (digits(next, 2, &om)) next += 2;
    offset = (text[at] == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
    at = next;
  } else {
    return Fail(why, "a generalized time without its zone");
  }
  if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return Fail(why, "not a generalized time");
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  long long t = static_cast<long long>(timegm(&tm)) - offset;
  if (t < 0 || t > 0xFFFFFFFFLL) return Fail(why, "a time outside 1970 to 2106");
  *seconds = static_cast<uint32_t>(t);
  return true;
}

std::string GeneralizedTime(uint32_t seconds) {
  std::time_t t = seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &tm);
  return text;
}

std::string Trimmed(std::string_view s) { return std::string(ascii::Trim(s)); }

// The parts of a "$"-separated value, with "\24" and "\5C" standing for "$" and "\".
std::vector<std::string> DollarParts(std::string_view value) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '$') {
      parts.emplace_back();
    } else if (value[i] == '\\' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 &&
               HexDigit(value[i + 2]) >= 0) {
      parts.back().push_back(
          static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2])));
      i += 2;
    } else {
      parts.back().push_back(value[i]);
    }
  }
  for (std::string& p : parts) p = Trimmed(p);
  return parts;
}

std::string DollarEscaped(std::string_view part) {
  std::string out;
  for (char c : part) {
    if (c == '$') {
      out += "\\24";
    } else if (c == '\\') {
      out += "\\5C";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool ParseNumber(std::string_view text, uint32_t* value, std::string* why) {
  std::string t = Trimmed(text);
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty())
    return Fail(why, "not an integer");
  if (v < -2147483648LL || v > 4294967295LL) return Fail(why, "an integer out of range");
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

const ClassMapping* FindClass(std::string_view ldap) {
  for (const ClassMapping& c : kClasses) {
    if (EqualsNoCase(c.ldap, ldap)) return &c;
  }
  return nullptr;
}

const ClassMapping* ClassWrittenFor(std::string_view layout) {
  for (const ClassMapping& c : kClasses) {
    if (!c.written_for.empty() && EqualsNoCase(c.written_for, layout)) return &c;
  }
  return nullptr;
}

const AttributeMapping* FindAttribute(std::string_view ldap) {
  for (const AttributeMapping& a : kAttributes) {
    if (EqualsNoCase(a.ldap, ldap)) return &a;
  }
  return nullptr;
}

const AttributeMapping* AttributeWrittenFor(std::string_view field) {
  for (const AttributeMapping& a : kAttributes) {
    if (EqualsNoCase(a.field, field)) return &a;
  }
  return nullptr;
}

std::string_view FieldNameOf(std::string_view attribute) {
  if (EqualsNoCase(attribute, kObjectClassAttribute)) return kObjectClassField;
  const AttributeMapping* m = FindAttribute(attribute);
  // Only the row written for its field names it: "uniqueMember" is not "Member" here, as an
  // LDAP tree's field types and attribute types go one for one.
  if (m && AttributeWrittenFor(m->field) == m) return m->field;
  return attribute;
}

std::string_view AttributeNameOf(std::string_view field) {
  if (EqualsNoCase(field, kObjectClassField)) return kObjectClassAttribute;
  const AttributeMapping* m = AttributeWrittenFor(field);
  return m ? m->ldap : field;
}

std::string_view LayoutNameOf(std::string_view object_class) {
  const ClassMapping* c = FindClass(object_class);
  return c && !c->written_for.empty() ? c->written_for : object_class;
}

std::string_view ClassNameOf(std::string_view layout) {
  const ClassMapping* c = ClassWrittenFor(layout);
  return c ? c->ldap : layout;
}

std::string_view AncestorLayout(std::string_view ldap_type) {
  for (const auto& [type, layout] : kAncestors) {
    if (EqualsNoCase(type, ldap_type)) return layout;
  }
  return {};
}

std::string EscapeDnValue(std::string_view value) {
  std::string out;
  AppendEscaped(value, false, &out);
  return out;
}

bool ParseLdapDn(std::string_view dn, std::vector<std::vector<LdapAva>>* out, std::string* why) {
  out->clear();
  std::string_view rest = dn;
  // Blanks at the end are left to the last value, which tells padding from an escaped blank.
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return true;
  std::vector<LdapAva> rdn;
  size_t start = 0;
  size_t eq = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i <= rest.size(); ++i) {
    char c = i < rest.size() ? rest[i] : ',';
    // The escaped character (or the first hex digit) is never a separator; a backslash that
    // ends the name escapes nothing and is left to the value, which refuses it.
    if (i + 1 < rest.size() && c == '\\') {
      ++i;
      continue;
    }
    if (c == '"' && eq != std::string_view::npos) quoted = !quoted;
    if (quoted && i < rest.size()) continue;
    if (c == '=' && eq == std::string_view::npos) {
      eq = i;
      continue;
    }
    // A semicolon separates relative names as a comma does in older writers' names.
    if (c == ';' && i < rest.size()) c = ',';
    if (c != ',' && c != '+') continue;
    if (eq == std::string_view::npos) return Fail(why, "a relative name without '='");
    LdapAva ava;
    ava.type = Trimmed(rest.substr(start, eq - start));
    if (!IsAttributeType(ava.type))
      return Fail(why, "an invalid attribute type '" + ava.type + "'");
    if (!UnescapeValue(rest.substr(eq + 1, i - eq - 1), &ava.value, why)) return false;
    rdn.push_back(std::move(ava));
    if (c == ',') {
      out->push_back(std::move(rdn));
      rdn.clear();
    }
    start = i + 1;
    eq = std::string_view::npos;
  }
  if (quoted) return Fail(why, "an unterminated quoted value");
  return true;
}

std::string LdapDnKey(std::string_view dn) {
  std::vector<std::vector<LdapAva>> rdns;
  std::string why;
  if (!ParseLdapDn(dn, &rdns, &why)) return {};
  return LdapDnKey(rdns);
}

std::string LdapDnKey(const std::vector<std::vector<LdapAva>>& rdns) {
  std::string key;
  // Names of mapped types are keyed by their field, so "surname" and "sn" agree.
  auto append = [](const LdapAva& ava, std::string* out) {
    const AttributeMapping* m = FindAttribute(ava.type);
    for (char c : m ? m->field : std::string_view(ava.type)) out->push_back(ascii::Lower(c));
    out->push_back('=');
    AppendEscaped(ava.value, true, out);
  };
  for (const auto& rdn : rdns) {
    if (!key.empty()) key += ',';
    if (rdn.size() == 1) {
      append(rdn.front(), &key);
      continue;
    }
    std::vector<std::string> avas(rdn.size());
    for (size_t i = 0; i < rdn.size(); ++i) append(rdn[i], &avas[i]);
    std::ranges::sort(avas);
    for (size_t i = 0; i < avas.size(); ++i) key += (i ? "+" : "") + avas[i];
  }
  return key;
}

std::string ParentKey(const std::string& key) {
  // Separators in the key are the unescaped commas that EscapeDnValue leaves.
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\\') {
      ++i;
    } else if (key[i] == ',') {
      return key.substr(i + 1);
    }
  }
  return {};
}

bool StoreRdnOf(const std::vector<LdapAva>& rdn, std::string* store_rdn, std::string* why,
                NamingTypes types) {
  if (rdn.size() != 1) return Fail(why, "a multi-valued relative name");
  const LdapAva& ava = rdn.front();
  std::string_view field;
  if (types == NamingTypes::kOwnNames) {
    field = FieldNameOf(ava.type);
    // A type named by its OID has dots, which a dotted name cannot hold.
    if (field.find('.') != std::string_view::npos)
      return Fail(why, "its naming attribute " + ava.type + " has no name, only an OID");
  } else if (const AttributeMapping* m = FindAttribute(ava.type)) {
    field = m->field;
  } else {
    return Fail(why, "its naming attribute " + ava.type + " has no field");
  }
  if (ava.value.empty()) return Fail(why, "an empty relative name");
  for (char c : {'.', '\\', '='}) {
    if (ava.value.find(c) != std::string::npos)
      return Fail(why, std::string("a '") + c + "' in a relative name");
  }
  if (Trimmed(ava.value) != ava.value) return Fail(why, "blanks at the end of a relative name");
  if (ava.value.find_first_of("\r\n\t", 0) != std::string::npos ||
      ava.value.find('\0') != std::string::npos)
    return Fail(why, "a control character in a relative name");
  *store_rdn = std::string(field) + "=" + ava.value;
  if (store_rdn->size() >= kMaxRdnBytes) return Fail(why, "a relative name too long");
  return true;
}

bool StoreDnOf(std::string_view ldap_dn, std::string* store_dn, std::string* why) {
  std::vector<std::vector<LdapAva>> rdns;
  if (!ParseLdapDn(ldap_dn, &rdns, why)) return false;
  return StoreDnOf(rdns, store_dn, why);
}

bool StoreDnOf(const std::vector<std::vector<LdapAva>>& rdns, std::string* store_dn,
               std::string* why, NamingTypes types) {
  if (rdns.empty()) return Fail(why, "the empty name");
  std::string dn;
  for (const auto& rdn : rdns) {
    std::string part;
    if (!StoreRdnOf(rdn, &part, why, types)) return false;
    if (!dn.empty()) dn += '.';
    dn += part;
  }
  if (dn.size() >= KR_MAX_DN_BYTES) return Fail(why, "a name too long");
  *store_dn = std::move(dn);
  return true;
}

bool LdapDnOf(std::string_view store_dn, std::string* ldap_dn, std::string* why,
              NamingTypes types) {
  Result<std::vector<Rdn>> parts = SplitDn(store_dn);
  if (!parts.ok()) return Fail(why, "a malformed name " + std::string(store_dn));
  std::string dn;
  for (const Rdn& rdn : *parts) {
    std::string_view type;
    if (const AttributeMapping* m = AttributeWrittenFor(rdn.field)) {
      type = m->ldap;
    } else if (types == NamingTypes::kOwnNames && IsAttributeType(rdn.field)) {
      type = rdn.field;
    } else {
      return Fail(why, "its naming field " + rdn.field + " has no LDAP attribute type");
    }
    if (!dn.empty()) dn += ',';
    dn += std::string(type) + "=" + EscapeDnValue(rdn.value);
  }
  *ldap_dn = std::move(dn);
  return true;
}

bool StoreDnUnder(std::string_view ldap_dn, std::string_view base, std::string* store_dn,
                  std::string* why) {
  // A thread names entries under one base, call after call: its parse and key are kept.
  struct ParsedBase {
    bool parsed = false;
    std::string text;
    size_t rdns = 0;
    std::string key;
  };
  thread_local ParsedBase parsed_base;
  if (!parsed_base.parsed || parsed_base.text != base) {
    std::vector<std::vector<LdapAva>> base_rdns;
    if (!ParseLdapDn(base, &base_rdns, why)) {
      parsed_base = {};
      return Fail(why, "a malformed base name");
    }
    parsed_base = {true, std::string(base), base_rdns.size(), LdapDnKey(base_rdns)};
  }
  std::vector<std::vector<LdapAva>> rdns;
  // Servers mostly spell the base as the tree names it: then only the names above it are
  // parsed. The comma before the base separates when those parse alone (no escape or quote
  // runs on into the base).
  if (ldap_dn == base) {
    *store_dn = std::string(kRootName);
    return true;
  }
  if (ldap_dn.size() > base.size() + 1 && !base.empty() && ldap_dn.ends_with(base) &&
      ldap_dn[ldap_dn.size() - base.size() - 1] == ',') {
    std::string ignored;
    if (ParseLdapDn(ldap_dn.substr(0, ldap_dn.size() - base.size() - 1), &rdns, &ignored) &&
        !rdns.empty()) {
      return StoreDnOf(rdns, store_dn, why, NamingTypes::kOwnNames);
    }
  }
  if (!ParseLdapDn(ldap_dn, &rdns, why)) return false;
  const size_t own = rdns.size() - std::min(rdns.size(), parsed_base.rdns);
  bool under = rdns.size() - own == parsed_base.rdns;
  if (under) {
    const auto first = rdns.begin() + static_cast<ptrdiff_t>(own);
    std::vector<std::vector<LdapAva>> tail(std::make_move_iterator(first),
                                           std::make_move_iterator(rdns.end()));
    under = LdapDnKey(tail) == parsed_base.key;
  }
  if (!under)
    return Fail(why, "the name " + std::string(ldap_dn) + " is outside the tree's base entry");
  if (own == 0) {
    *store_dn = std::string(kRootName);
    return true;
  }
  rdns.resize(own);
  return StoreDnOf(rdns, store_dn, why, NamingTypes::kOwnNames);
}

bool LdapDnUnder(std::string_view store_dn, std::string_view base, std::string* ldap_dn,
                 std::string* why) {
  std::string own;
  if (!LdapDnOf(store_dn, &own, why, NamingTypes::kOwnNames)) return false;
  std::string_view trimmed_base = ascii::Trim(base);
  if (own.empty()) {
    *ldap_dn = std::string(trimmed_base);
  } else {
    *ldap_dn = trimmed_base.empty() ? std::move(own) : own + "," + std::string(trimmed_base);
  }
  return true;
}

bool StoreValueOf(uint32_t syntax, std::string_view ldap_value, RecordEncoder encode,
                  std::string* bytes, std::string* why, const std::string_view* base) {
  std::string text(ldap_value);
  switch (syntax) {
    case KR_SYN_DIST_NAME: {
      std::string dn(ldap_value);
      // A name and optional unique identifier ("...#'0101'B") names the entry alone.
      if (size_t hash = dn.rfind("#'"); hash != std::string::npos && dn.ends_with("'B"))
        dn.resize(hash);
      if (base ? !StoreDnUnder(dn, *base, &text, why) : !StoreDnOf(dn, &text, why)) return false;
      return encode(syntax, text.c_str(), bytes, why);
    }
    case KR_SYN_CE_STRING:
    case KR_SYN_CI_STRING:
    case KR_SYN_PR_STRING:
    case KR_SYN_NU_STRING:
    case KR_SYN_TEL_NUMBER:
    case KR_SYN_CLASS_NAME:
      if (text.find('\0') != std::string::npos) return Fail(why, "a zero byte in a text");
      if (text.empty()) return Fail(why, "an empty value");
      return encode(syntax, text.c_str(), bytes, why);
    case KR_SYN_CI_LIST: {
      std::vector<std::string> items = DollarParts(ldap_value);
      std::vector<KrCaseIgnoreListRecord> nodes(items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        nodes[i].item = items[i].data();
        nodes[i].next = i + 1 < items.size() ? &nodes[i + 1] : nullptr;
      }
      return encode(syntax, nodes.data(), bytes, why);
    }
    case KR_SYN_BOOLEAN: {
      std::string t = Trimmed(ldap_value);
      uint8_t b = 0;
      if (t == "TRUE") {
        b = 1;
      } else if (t != "FALSE") {
        return Fail(why, "a Boolean is TRUE or FALSE");
      }
      return encode(syntax, &b, bytes, why);
    }
    case KR_SYN_INTEGER:
    case KR_SYN_COUNTER:
    case KR_SYN_INTERVAL: {
      uint32_t v = 0;
      return ParseNumber(ldap_value, &v, why) && encode(syntax, &v, bytes, why);
    }
    case KR_SYN_TIME: {
      uint32_t v = 0;
      return ParseGeneralizedTime(Trimmed(ldap_value), &v, why) && encode(syntax, &v, bytes, why);
    }
    case KR_SYN_TIMESTAMP: {
      KrTimeStampRecord r{};
      return ParseGeneralizedTime(Trimmed(ldap_value), &r.wholeSeconds, why) &&
             encode(syntax, &r, bytes, why);
    }
    case KR_SYN_OCTET_STRING: {
      KrOctetStringRecord r{static_cast<uint32_t>(ldap_value.size()),
                            reinterpret_cast<uint8_t*>(text.data())};
      if (ldap_value.empty()) r.data = nullptr;
      return encode(syntax, &r, bytes, why);
    }
    case KR_SYN_FAX_NUMBER: {
      // "number $ parameters": the store keeps the number; the parameters have no field.
      std::string number = DollarParts(ldap_value).front();
      if (number.empty()) return Fail(why, "an empty value");
      KrFaxNumberRecord r{number.data(), 0, nullptr};
      return encode(syntax, &r, bytes, why);
    }
    case KR_SYN_EMAIL_ADDRESS: {
      std::string address = Trimmed(ldap_value);
      if (address.empty()) return Fail(why, "an empty value");
      KrEMailAddressRecord r{0, address.data()};
      return encode(syntax, &r, bytes, why);
    }
    case KR_SYN_PO_ADDRESS: {
      std::vector<std::string> lines = DollarParts(ldap_value);
      if (lines.size() > 6) return Fail(why, "a postal address of more than six lines");
      lines.resize(6);
      KrPostalAddressRecord r{};
      for (int i = 0; i < 6; ++i) r.lines[i] = lines[i].data();
      return encode(syntax, &r, bytes, why);
    }
    default: return Fail(why, "no LDAP form for values of syntax " + std::to_string(syntax));
  }
}

namespace {

// The part of a "$"-separated value that reading it back would not keep: DollarParts trims
// each part.
std::string LostPart(std::string_view part, std::string_view kind) {
  if (Trimmed(part) == part) return {};
  return std::string(kind) + " without blanks at their ends; the blanks of '" + std::string(part) +
         "' cannot be kept";
}

}  // namespace

std::string LostInLdap(uint32_t syntax, const void* record) {
  switch (syntax) {
    case KR_SYN_CI_LIST:
      for (auto* n = static_cast<const KrCaseIgnoreListRecord*>(record); n; n = n->next) {
        if (std::string lost = LostPart(n->item ? n->item : "", "items"); !lost.empty())
          return lost;
      }
      return {};
    case KR_SYN_PO_ADDRESS:
      for (const char* line : static_cast<const KrPostalAddressRecord*>(record)->lines) {
        if (std::string lost = LostPart(line ? line : "", "lines"); !lost.empty()) return lost;
      }
      return {};
    case KR_SYN_FAX_NUMBER: {
      auto* r = static_cast<const KrFaxNumberRecord*>(record);
      // The parameters LDAP names are not the record's bits one for one.
      if (r->bitCount != 0)
        return "a number and named parameters; the " + std::to_string(r->bitCount) +
               " parameter bits of a fax number cannot be kept";
      return LostPart(r->number ? r->number : "", "numbers");
    }
    case KR_SYN_EMAIL_ADDRESS: {
      auto* r = static_cast<const KrEMailAddressRecord*>(record);
      if (r->type != 0)
        return "a bare address; an address of type " + std::to_string(r->type) +
               " cannot be kept";
      return LostPart(r->address ? r->address : "", "addresses");
    }
    case KR_SYN_TIMESTAMP: {
      auto* r = static_cast<const KrTimeStampRecord*>(record);
      if (r->eventID != 0)
        return "a time alone; the event number " + std::to_string(r->eventID) +
               " of a time stamp cannot be kept";
      return {};
    }
    default: return {};
  }
}

bool LdapValueOf(uint32_t syntax, const void* record, std::string* value, std::string* why,
                 const std::string_view* base) {
  if (std::string lost = LostInLdap(syntax, record); !lost.empty())
    return Fail(why, "its LDAP form holds " + lost);
  switch (syntax) {
    case KR_SYN_DIST_NAME: {
      auto* name = static_cast<const char*>(record);
      return base ? LdapDnUnder(name, *base, value, why) : LdapDnOf(name, value, why);
    }
    case KR_SYN_CE_STRING:
    case KR_SYN_CI_STRING:
    case KR_SYN_PR_STRING:
    case KR_SYN_NU_STRING:
    case KR_SYN_TEL_NUMBER:
    case KR_SYN_CLASS_NAME: *value = static_cast<const char*>(record); return true;
    case KR_SYN_CI_LIST: {
      value->clear();
      for (auto* n = static_cast<const KrCaseIgnoreListRecord*>(record); n; n = n->next) {
        if (n != record) *value += " $ ";
        *value += DollarEscaped(n->item ? n->item : "");
      }
      return true;
    }
    case KR_SYN_BOOLEAN:
      *value = *static_cast<const uint8_t*>(record) ? "TRUE" : "FALSE";
      return true;
    case KR_SYN_INTEGER: {
      // The client's integers are signed, as LDAP's are: -5 is "-5" to every other reader.
      int32_t v;
      std::memcpy(&v, record, sizeof v);
      *value = std::to_string(v);
      return true;
    }
    case KR_SYN_COUNTER:
    case KR_SYN_INTERVAL: {
      uint32_t v;
      std::memcpy(&v, record, sizeof v);
      *value = std::to_string(v);
      return true;
    }
    case KR_SYN_TIME: {
      uint32_t v;
      std::memcpy(&v, record, sizeof v);
      *value = GeneralizedTime(v);
      return true;
    }
    case KR_SYN_TIMESTAMP:
      *value = GeneralizedTime(static_cast<const KrTimeStampRecord*>(record)->wholeSeconds);
      return true;
    case KR_SYN_OCTET_STRING: {
      auto* r = static_cast<const KrOctetStringRecord*>(record);
      value->assign(reinterpret_cast<const char*>(r->data), r->data ? r->length : 0);
      return true;
    }
    case KR_SYN_FAX_NUMBER:
      // Escaped as the parameters' separator "$" would otherwise cut it.
      *value = DollarEscaped(static_cast<const KrFaxNumberRecord*>(record)->number);
      return true;
    case KR_SYN_EMAIL_ADDRESS:
      *value = static_cast<const KrEMailAddressRecord*>(record)->address;
      return true;
    case KR_SYN_PO_ADDRESS: {
      auto* r = static_cast<const KrPostalAddressRecord*>(record);
      int last = 5;
      while (last > 0 && (!r->lines[last] || !*r->lines[last])) --last;
      value->clear();
      for (int i = 0; i <= last; ++i) {
        if (i) *value += " $ ";
        *value += DollarEscaped(r->lines[i] ? r->lines[i] : "");
      }
      return true;
    }
    default: return Fail(why, "no LDAP form for values of syntax " + std::to_string(syntax));
  }
}

}  // namespace dircli::ldap
