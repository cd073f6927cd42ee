// RFC 4512 descriptions parsed into records, and the reads of a server's subschema subentry.
//
// A description is a parenthesised list: the OID, then keywords each followed by its value,
//   ( 2.5.4.4 NAME ( 'sn' 'surname' ) DESC 'RFC2256: last name(s)' SUP name
//     SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32768} X-ORIGIN 'RFC 4519' )
// where a value is a word, a quoted string ('...' with \27 for a quote and \5C for a
// backslash) or a parenthesised list of either, its items apart by blanks or "$".
#include "dircli/ldap/subschema.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "dircli/include/ascii_text.h"
#include "dircli/ldap/ldap_search.h"

namespace dircli::ldap {

namespace {

using ascii::EqualsNoCase;

// Builds the one error that all refusals of a description share. The text comes from the server
// and may be long, so the message shows at most its first 80 bytes, with "..." only when something
// was cut.
Status Malformed(std::string_view what, std::string_view text) {
  constexpr size_t kShown = 80;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  return Status::Error(KR_ERR_SYNTAX_VIOLATION,
                       "a schema description with " + std::string(what) + ": " + shown);
}

// Kind has to be tested before text: text is empty for the punctuation tokens and the end, but
// also for the quoted string '', which is a real value.
struct Token {
  enum class Kind { kOpen, kClose, kDollar, kQuoted, kWord, kEnd } kind = Kind::kEnd;
  std::string text;
};

// Cuts a description into tokens from left to right, without going back. It holds only a view, so
// the text must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token; false with *why for a quoted string without its end or a bad escape.
  bool Next(Token* token, std::string* why) {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    // The caller reuses one Token, whose text may be left over or moved from, so it is emptied
    // before the Quoted path appends to it.
    token->text.clear();
    if (at_ == text_.size()) {
      token->kind = Token::Kind::kEnd;
      return true;
    }
    char c = text_[at_];
    if (c == '(' || c == ')' || c == '$') {
      token->kind = c == '('   ? Token::Kind::kOpen
                    : c == ')' ? Token::Kind::kClose
                               : Token::Kind::kDollar;
      ++at_;
      return true;
    }
    if (c == '\'') return Quoted(token, why);
    token->kind = Token::Kind::kWord;
    size_t start = at_;
    // The first character is neither a blank nor a delimiter here, so a word has at least one
    // character and the lexer moves on. "{" does not end a word: 1.2.3{64} comes out as a single
    // token, which Syntax takes apart.
    while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '(' && text_[at_] != ')' &&
           text_[at_] != '$' && text_[at_] != '\'') {
      ++at_;
    }
    token->text.assign(text_.substr(start, at_ - start));
    return true;
  }

  // Whether a "{" follows at once (a SYNTAX bound after a quoted OID).
  bool BoundFollows() const { return at_ < text_.size() && text_[at_] == '{'; }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // The value of one hex digit in either case, or -1 for any other character, which Quoted takes
  // as a bad escape.
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    char l = ascii::Lower(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
  }

  // Called with at_ on the opening quote; on success at_ is just past the closing one, which is
  // what lets BoundFollows look at the very next character.
  bool Quoted(Token* token, std::string* why) {
    token->kind = Token::Kind::kQuoted;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '\'') {
      char c = text_[at_++];
      if (c != '\\') {
        token->text.push_back(c);
        continue;
      }
      // A backslash needs two hex digits after it, and any pair is taken, not just 27 and 5C. The
      // bounds are tested first, as the text may end inside the escape. In 'a\' the closing quote
      // stands where a digit belongs, so the string is refused.
      int hi = at_ < text_.size() ? Hex(text_[at_]) : -1;
      int lo = at_ + 1 < text_.size() ? Hex(text_[at_ + 1]) : -1;
      if (hi < 0 || lo < 0) {
        *why = "a bad escape in a quoted string";
        return false;
      }
      // For \5C, hi is 5 and lo is 12, so 5 * 16 + 12 = 92, the backslash. It goes straight to the
      // text and is not looked at again, so an escaped quote (\27, 39) does not end the string.
      token->text.push_back(static_cast<char>(hi * 16 + lo));
      at_ += 2;
    }
    // The loop stops at a quote or at the end of the text; only the end means that the closing
    // quote is missing.
    if (at_ == text_.size()) {
      *why = "a quoted string without its end";
      return false;
    }
    ++at_;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Walks one description: its OID, then its keywords and their values.
class DescriptionParser {
 public:
  // Nothing is lexed yet: Start has to be called first, as the other methods expect a token at
  // hand. The text is held as a view and must outlive the parser.
  explicit DescriptionParser(std::string_view text) : text_(text), lexer_(text) {}

  Status Start(std::string* oid) {
    KR_RETURN_IF_ERROR(Advance());
    if (token_.kind != Token::Kind::kOpen) return Fail("no opening parenthesis");
    KR_RETURN_IF_ERROR(Advance());
    if (token_.kind != Token::Kind::kWord && token_.kind != Token::Kind::kQuoted)
      return Fail("no object identifier");
    *oid = token_.text;
    if (!IsOid(*oid)) return Fail("a malformed object identifier");
    return Advance();
  }

  // The keyword at hand, or false at the closing parenthesis (which must end the text).
  Result<bool> Keyword(std::string* keyword) {
    if (token_.kind == Token::Kind::kClose) {
      // The closing parenthesis has to be the last token: one more Advance must give the end, so
      // trailing blanks pass and anything else is refused.
      KR_RETURN_IF_ERROR(Advance());
      if (token_.kind != Token::Kind::kEnd) return Fail("text after its end");
      return false;
    }
    if (token_.kind != Token::Kind::kWord) return Fail("a value where a keyword belongs");
    *keyword = token_.text;
    // Steps past the keyword, so its value is at hand for One, Oid, List or Syntax. A keyword
    // without a value, such as OBSOLETE, needs no further call: the token at hand is already the
    // next keyword.
    KR_RETURN_IF_ERROR(Advance());
    return true;
  }

  // One value (a word or a quoted string).
  Status One(std::string* value) {
    if (token_.kind != Token::Kind::kWord && token_.kind != Token::Kind::kQuoted)
      return Fail("a keyword without its value");
    *value = std::move(token_.text);
    // The text was moved out of token_, and Advance refills it at once, so no later method sees
    // the emptied token.
    return Advance();
  }

  // One object identifier or name of one (quoted by some servers, bare by the RFC).
  Status Oid(std::string* value) {
    KR_RETURN_IF_ERROR(One(value));
    // The quoted string '' passes One as a value but is refused here, because IsOid wants at least
    // one character.
    return IsOid(*value) ? Status::Ok() : Fail("a malformed object identifier");
  }

  // One value, or a parenthesised list of them apart by blanks or "$"; oids: each value an
  // object identifier.
  Status List(std::vector<std::string>* values, bool oids = false) {
    values->clear();
    // Without a parenthesis there is a single value, stored as a list of one, so NAME 'sn' and
    // NAME ( 'sn' ) give the same result.
    if (token_.kind != Token::Kind::kOpen) {
      values->emplace_back();
      return oids ? Oid(&values->back()) : One(&values->back());
    }
    KR_RETURN_IF_ERROR(Advance());
    while (token_.kind != Token::Kind::kClose) {
      // A "$" is just skipped, wherever it stands in the list: "( cn $ sn )" and "( cn sn )" both
      // give two values, and "( )" gives none.
      if (token_.kind == Token::Kind::kDollar) {
        KR_RETURN_IF_ERROR(Advance());
        continue;
      }
      // Lists do not nest, so a second opening parenthesis is taken as a sign that this one was
      // never closed, as is the end of the text.
      if (token_.kind == Token::Kind::kEnd || token_.kind == Token::Kind::kOpen)
        return Fail("an unclosed list");
      values->emplace_back();
      KR_RETURN_IF_ERROR(oids ? Oid(&values->back()) : One(&values->back()));
    }
    return Advance();
  }

  // SUP, MUST and MAY: one object identifier or a list of them.
  Status Oids(std::vector<std::string>* values) { return List(values, true); }

  // SYNTAX: an OID with an optional bound "{n}", written to it or after a quoted OID.
  Status Syntax(std::string* oid, uint32_t* len) {
    // Both facts are read before One, which replaces the token at hand and moves the lexer on.
    bool quoted = token_.kind == Token::Kind::kQuoted;
    // Only a "{" directly after the closing quote counts as a bound; after a blank, the next word
    // is left to be read as a keyword.
    bool bound_after = quoted && lexer_.BoundFollows();
    KR_RETURN_IF_ERROR(One(oid));
    std::string bound;
    if (bound_after) {
      // For '1.2.3'{64} the lexer gives the quoted OID and then the word {64}, which One has just
      // put at hand. It has to be consumed here, or Keyword would take it for a keyword.
      bound = std::move(token_.text);
      KR_RETURN_IF_ERROR(Advance());
    } else if (size_t brace = oid->find('{'); brace != std::string::npos) {
      // A bare 1.2.3{64} is one word, and a quoted '1.2.3{64}' one string; both are split at the
      // brace, leaving 1.2.3 in oid and {64} in bound. The cut comes before IsOid, which refuses
      // braces.
      bound = oid->substr(brace);
      oid->resize(brace);
    }
    if (!IsOid(*oid)) return Fail("a malformed syntax");
    // Without a bound *len is left as the caller had it.
    if (bound.empty()) return Status::Ok();
    // The shortest bound is a digit within its braces, three characters, so {} is refused. The
    // test also keeps the size - 2 below from wrapping around.
    if (bound.size() < 3 || bound.back() != '}') return Fail("a malformed syntax bound");
    std::string_view digits(bound.data() + 1, bound.size() - 2);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *len);
    // from_chars stops at the first character that is no digit and reports a number too large for
    // 32 bits, so {64x}, {-1} and {4294967296} are all refused.
    if (ec != std::errc() || end != digits.data() + digits.size())
      return Fail("a malformed syntax bound");
    return Status::Ok();
  }

  // An extension's values ("X-...").
  Status AddExtension(std::string name, std::vector<Extension>* extensions) {
    // The record is added before its values are read, so List can fill them in place. If List
    // fails the record stays behind, half filled; the callers then give up the whole description.
    extensions->push_back({std::move(name), {}});
    return List(&extensions->back().values);
  }

  // Quotes the whole description from its start, not from the place where parsing stopped.
  Status Fail(std::string_view what) const { return Malformed(what, text_); }

 private:
  // A numeric OID or a name (letters, digits, "-", and the "." ";" "_" ":" some servers put in
  // theirs): nothing a description's writer would have to quote.
  static bool IsOid(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '.' || c == ';' || c == '_' || c == ':';
    });
  }

  // Replaces token_ with the next token and turns the lexer's reason into a Status. Between calls
  // token_ is the first token not yet consumed, and each method keeps to that.
  Status Advance() {
    std::string why;
    if (!lexer_.Next(&token_, &why)) return Fail(why);
    return Status::Ok();
  }

  std::string_view text_;
  Lexer lexer_;
  Token token_;
};

// At least one character must follow the "X-". The X may be in either case, while the parsers
// compare the standard keywords exactly, in capitals.
bool IsExtension(std::string_view keyword) {
  return keyword.size() > 2 && (keyword[0] == 'X' || keyword[0] == 'x') && keyword[1] == '-';
}

// One base-scope read of entry's attributes; no entry when the server sent none (the entry
// is there but hidden from this login).
Result<SearchAnswer> ReadBase(LdapConnection& conn, std::string_view dn,
                              std::vector<std::string> attributes, std::string_view what) {
  SearchRequest request;
  request.base = std::string(dn);
  request.attributes = std::move(attributes);
  return SearchWhole(conn, request, what);
}

// The first value of the first of these attributes the entry has; empty for none.
std::string FirstValue(const LdapEntry& entry, std::initializer_list<std::string_view> types) {
  // The order of types is the order of preference. An attribute that is present but has no values
  // is passed over for the next one.
  for (std::string_view type : types) {
    const LdapAttribute* a = entry.Find(type);
    if (a && !a->values.empty()) return a->values.front();
  }
  return {};
}

}  // namespace

// The result points into extensions, so it holds only until that vector changes. Null means that
// no extension has the name; an extension written with an empty list gives an empty vector
// instead. Of several with one name, the first is found.
const std::vector<std::string>* FindExtension(const std::vector<Extension>& extensions,
                                              std::string_view name) {
  for (const Extension& e : extensions) {
    if (EqualsNoCase(e.name, name)) return &e.values;
  }
  return nullptr;
}

namespace {

// The inverse of Lexer::Quoted: only the quote and the backslash are escaped, and both must be, or
// the string would end early or its backslash be read as the start of an escape. "it's" becomes
// 'it\27s'.
void AppendQuoted(std::string_view text, std::string* out) {
  *out += '\'';
  for (char c : text) {
    if (c == '\'') {
      *out += "\\27";
    } else if (c == '\\') {
      *out += "\\5C";
    } else {
      *out += c;
    }
  }
  *out += '\'';
}

// Writes the keyword and its values with a leading blank: NAME 'sn' for one value, NAME ( 'sn'
// 'surname' ) for several. An empty list leaves out the keyword too.
void AppendQuotedList(std::string_view keyword, const std::vector<std::string>& values,
                      std::string* out) {
  if (values.empty()) return;
  *out += ' ';
  *out += keyword;
  *out += ' ';
  if (values.size() == 1) return AppendQuoted(values.front(), out);
  *out += '(';
  for (const std::string& v : values) {
    *out += ' ';
    AppendQuoted(v, out);
  }
  *out += " )";
}

// Like AppendQuotedList, but with bare values apart by "$": MUST cn for one, MUST ( cn $ sn ) for
// two. The values are written as they are, so they must be object identifiers or names.
void AppendOids(std::string_view keyword, const std::vector<std::string>& oids, std::string* out) {
  if (oids.empty()) return;
  *out += ' ';
  *out += keyword;
  *out += ' ';
  if (oids.size() == 1) {
    *out += oids.front();
    return;
  }
  *out += '(';
  for (size_t i = 0; i < oids.size(); ++i) {
    *out += i ? " $ " : " ";
    *out += oids[i];
  }
  *out += " )";
}

// An empty word stands for a field that is not set, and its keyword is left out with it.
void AppendWord(std::string_view keyword, std::string_view word, std::string* out) {
  if (word.empty()) return;
  *out += ' ';
  *out += keyword;
  *out += ' ';
  *out += word;
}

void AppendExtensions(const std::vector<Extension>& extensions, std::string* out) {
  for (const Extension& e : extensions) AppendQuotedList(e.name, e.values, out);
}

}  // namespace

// Writes the fields in the order of RFC 4512, which readers stricter than ParseAttributeType may
// insist on; the parser here takes them in any order.
std::string WriteAttributeType(const AttributeTypeDescription& at) {
  std::string out = "( " + at.oid;
  AppendQuotedList("NAME", at.names, &out);
  // The description goes in as a list of one, which is written without parentheses. The test is
  // needed since a list holding an empty string is not itself empty and would give DESC ''.
  if (!at.description.empty()) AppendQuotedList("DESC", {at.description}, &out);
  if (at.obsolete) out += " OBSOLETE";
  AppendWord("SUP", at.sup, &out);
  AppendWord("EQUALITY", at.equality, &out);
  AppendWord("ORDERING", at.ordering, &out);
  AppendWord("SUBSTR", at.substr, &out);
  if (!at.syntax.empty()) {
    AppendWord("SYNTAX", at.syntax, &out);
    // The bound is written right against the OID, as in 1.2.3{64}; a blank between them would make
    // it a token of its own. A length of 0 means no bound.
    if (at.syntax_len) out += "{" + std::to_string(at.syntax_len) + "}";
  }
  if (at.single_value) out += " SINGLE-VALUE";
  if (at.collective) out += " COLLECTIVE";
  if (at.no_user_modification) out += " NO-USER-MODIFICATION";
  switch (at.usage) {
    // userApplications is the default usage in RFC 4512, so it is left out.
    case AttributeTypeDescription::Usage::kUser: break;
    case AttributeTypeDescription::Usage::kDirectory: out += " USAGE directoryOperation"; break;
    case AttributeTypeDescription::Usage::kDistributed: out += " USAGE distributedOperation"; break;
    case AttributeTypeDescription::Usage::kDsa: out += " USAGE dSAOperation"; break;
  }
  AppendExtensions(at.extensions, &out);
  return out + " )";
}

// Differs from WriteAttributeType in that SUP may name several classes, and the kind is always
// written out, even where it is the RFC's default.
std::string WriteObjectClass(const ObjectClassDescription& oc) {
  std::string out = "( " + oc.oid;
  AppendQuotedList("NAME", oc.names, &out);
  if (!oc.description.empty()) AppendQuotedList("DESC", {oc.description}, &out);
  if (oc.obsolete) out += " OBSOLETE";
  AppendOids("SUP", oc.sup, &out);
  switch (oc.kind) {
    case ObjectClassDescription::Kind::kStructural: out += " STRUCTURAL"; break;
    case ObjectClassDescription::Kind::kAuxiliary: out += " AUXILIARY"; break;
    case ObjectClassDescription::Kind::kAbstract: out += " ABSTRACT"; break;
  }
  AppendOids("MUST", oc.must, &out);
  AppendOids("MAY", oc.may, &out);
  AppendExtensions(oc.extensions, &out);
  return out + " )";
}

Result<AttributeTypeDescription> ParseAttributeType(std::string_view text) {
  AttributeTypeDescription at;
  DescriptionParser p(text);
  KR_RETURN_IF_ERROR(p.Start(&at.oid));
  std::string keyword, usage;
  while (true) {
    KR_ASSIGN_OR_RETURN(bool more, p.Keyword(&keyword));
    if (!more) break;
    // Keywords are taken in any order, and one that comes twice is not refused: for NAME the later
    // list replaces the earlier.
    if (keyword == "NAME") {
      KR_RETURN_IF_ERROR(p.List(&at.names));
    } else if (keyword == "DESC") {
      KR_RETURN_IF_ERROR(p.One(&at.description));
    } else if (keyword == "OBSOLETE") {
      at.obsolete = true;
    } else if (keyword == "SUP") {
      KR_RETURN_IF_ERROR(p.Oid(&at.sup));
    } else if (keyword == "EQUALITY") {
      KR_RETURN_IF_ERROR(p.Oid(&at.equality));
    } else if (keyword == "ORDERING") {
      KR_RETURN_IF_ERROR(p.Oid(&at.ordering));
    } else if (keyword == "SUBSTR") {
      KR_RETURN_IF_ERROR(p.Oid(&at.substr));
    } else if (keyword == "SYNTAX") {
      KR_RETURN_IF_ERROR(p.Syntax(&at.syntax, &at.syntax_len));
    } else if (keyword == "SINGLE-VALUE") {
      at.single_value = true;
    } else if (keyword == "COLLECTIVE") {
      at.collective = true;
    } else if (keyword == "NO-USER-MODIFICATION") {
      at.no_user_modification = true;
    } else if (keyword == "USAGE") {
      KR_RETURN_IF_ERROR(p.One(&usage));
      if (usage == "userApplications") {
        at.usage = AttributeTypeDescription::Usage::kUser;
      } else if (usage == "directoryOperation") {
        at.usage = AttributeTypeDescription::Usage::kDirectory;
      } else if (usage == "distributedOperation") {
        at.usage = AttributeTypeDescription::Usage::kDistributed;
      } else if (usage == "dSAOperation") {
        at.usage = AttributeTypeDescription::Usage::kDsa;
      } else {
        return p.Fail("an unknown USAGE");
      }
    } else if (IsExtension(keyword)) {
      // keyword may be moved from, as the next Keyword call assigns it anew before it is looked at
      // again.
      KR_RETURN_IF_ERROR(p.AddExtension(std::move(keyword), &at.extensions));
    } else {
      return p.Fail("an unknown keyword " + keyword);
    }
  }
  // RFC 4512 wants at least one of the two, as a type without a syntax of its own takes its
  // supertype's. This can only be judged once all keywords are read.
  if (at.syntax.empty() && at.sup.empty()) return p.Fail("neither SYNTAX nor SUP");
  return at;
}

// The same loop as ParseAttributeType, with SUP, MUST and MAY each taking one name or a list. The
// kind keywords carry no value; if more than one is given, the last decides.
Result<ObjectClassDescription> ParseObjectClass(std::string_view text) {
  ObjectClassDescription oc;
  DescriptionParser p(text);
  KR_RETURN_IF_ERROR(p.Start(&oc.oid));
  std::string keyword;
  while (true) {
    KR_ASSIGN_OR_RETURN(bool more, p.Keyword(&keyword));
    if (!more) break;
    if (keyword == "NAME") {
      KR_RETURN_IF_ERROR(p.List(&oc.names));
    } else if (keyword == "DESC") {
      KR_RETURN_IF_ERROR(p.One(&oc.description));
    } else if (keyword == "OBSOLETE") {
      oc.obsolete = true;
    } else if (keyword == "SUP") {
      KR_RETURN_IF_ERROR(p.Oids(&oc.sup));
    } else if (keyword == "STRUCTURAL") {
      oc.kind = ObjectClassDescription::Kind::kStructural;
    } else if (keyword == "AUXILIARY") {
      oc.kind = ObjectClassDescription::Kind::kAuxiliary;
    } else if (keyword == "ABSTRACT") {
      oc.kind = ObjectClassDescription::Kind::kAbstract;
    } else if (keyword == "MUST") {
      KR_RETURN_IF_ERROR(p.Oids(&oc.must));
    } else if (keyword == "MAY") {
      KR_RETURN_IF_ERROR(p.Oids(&oc.may));
    } else if (IsExtension(keyword)) {
      KR_RETURN_IF_ERROR(p.AddExtension(std::move(keyword), &oc.extensions));
    } else {
      return p.Fail("an unknown keyword " + keyword);
    }
  }
  return oc;
}

Result<SyntaxDescription> ParseSyntax(std::string_view text) {
  SyntaxDescription syntax;
  DescriptionParser p(text);
  KR_RETURN_IF_ERROR(p.Start(&syntax.oid));
  std::string keyword;
  while (true) {
    KR_ASSIGN_OR_RETURN(bool more, p.Keyword(&keyword));
    if (!more) break;
    if (keyword == "DESC") {
      KR_RETURN_IF_ERROR(p.One(&syntax.description));
    } else if (IsExtension(keyword)) {
      // The record has no place for extensions, but their values still have to be read, or the
      // next Keyword call would find a value where a keyword belongs.
      std::vector<Extension> ignored;
      KR_RETURN_IF_ERROR(p.AddExtension(std::move(keyword), &ignored));
    } else {
      return p.Fail("an unknown keyword " + keyword);
    }
  }
  return syntax;
}

// Appends to what out already holds, so it can be called once per attribute of the entry. The
// attribute's name is compared without case, and one that is none of the three changes nothing.
void AddDescriptions(std::string_view attribute, const std::vector<std::string>& values,
                     Subschema* out) {
  auto add = [&](auto parse, auto* into) {
    for (const std::string& text : values) {
      auto parsed = parse(text);
      if (parsed.ok()) {
        into->push_back(std::move(parsed.value()));
      } else {
        // A description that does not parse is counted and dropped, with its reason, so one odd
        // definition does not cost the caller the rest of the schema.
        ++out->refused;
      }
    }
  };
  if (EqualsNoCase(attribute, "attributeTypes")) {
    add(ParseAttributeType, &out->attribute_types);
  } else if (EqualsNoCase(attribute, "objectClasses")) {
    add(ParseObjectClass, &out->object_classes);
  } else if (EqualsNoCase(attribute, "ldapSyntaxes")) {
    add(ParseSyntax, &out->syntaxes);
  }
}

Result<std::string> FindSubschemaEntry(LdapConnection& conn, std::string_view base) {
  // The base entry names its own subentry; a server that leaves that out names one in its
  // root DSE, which serves too when the base entry is not there or this login may not read it.
  for (std::string_view dn : {base, std::string_view()}) {
    Result<SearchAnswer> answer =
        ReadBase(conn, dn, {"subschemaSubentry"}, "reading the subschema entry's name");
    if (!answer.ok()) {
      const Status& failed = answer.status();
      // Only a missing or unreadable base entry leads on to the root DSE; other failures, and any
      // failure of the root DSE read itself, go back to the caller.
      if (dn.empty() || !(failed.Is(KR_ERR_ENTRY_NOT_FOUND) || failed.Is(KR_ERR_NO_RIGHTS)))
        return failed;
      continue;
    }
    for (const LdapEntry& e : answer->entries) {
      std::string name = FirstValue(e, {"subschemaSubentry"});
      if (!name.empty()) return name;
    }
    // With an empty base the first pass has read the root DSE already, so a second pass would only
    // repeat it.
    if (dn.empty()) break;
  }
  return Status::Error(KR_ERR_CONNECTION, "the LDAP server names no subschema entry");
}

Result<std::string> ReadSubschemaStamp(LdapConnection& conn, std::string_view subentry) {
  KR_ASSIGN_OR_RETURN(SearchAnswer answer,
                      ReadBase(conn, subentry, {"modifyTimestamp", "createTimestamp"},
                               "reading the schema's time stamp"));
  // A hidden entry gives an empty stamp rather than an error, as does an entry without either
  // attribute, so empty means that the age of the schema is unknown.
  if (answer.entries.empty()) return std::string();
  return FirstValue(answer.entries.front(), {"modifyTimestamp", "createTimestamp"});
}

Result<Subschema> ReadSubschema(LdapConnection& conn, std::string_view subentry) {
  KR_ASSIGN_OR_RETURN(SearchAnswer answer,
                      ReadBase(conn, subentry,
                               {"attributeTypes", "objectClasses", "ldapSyntaxes",
                                "modifyTimestamp", "createTimestamp"},
                               "reading the LDAP server's schema"));
  // Unlike the stamp, a schema that cannot be read is an error: an empty Subschema would look like
  // a server that defines nothing.
  if (answer.entries.empty()) {
    return Status::Error(
        KR_ERR_NO_RIGHTS,
        "the LDAP server does not let this login read its schema entry " + std::string(subentry));
  }
  const LdapEntry& entry = answer.entries.front();
  Subschema schema;
  schema.dn = std::string(subentry);
  // The time stamps are among these attributes too; AddDescriptions passes over them.
  for (const LdapAttribute& a : entry.attributes) AddDescriptions(a.type(), a.values, &schema);
  // Chosen in the same order as in ReadSubschemaStamp, so a stamp read later can be compared with
  // this one to see whether the schema has changed.
  schema.modify_timestamp = FirstValue(entry, {"modifyTimestamp", "createTimestamp"});
  return schema;
}

}  // namespace dircli::ldap
