// RFC 4512 descriptions as servers write them parse into their records, write back to the same records, and malformed ones are refused.
#include "dircli/ldap/subschema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dircli::ldap {
namespace {

using Strings = std::vector<std::string>;

// Parses schema descriptions into records, checks the records field by field, then writes them out
// and parses that text again. The round trip compares the first written form with the second, not
// with the input, because spacing and quoting may differ from what came in. Attribute types run
// through a table and object classes through single checks. The last test covers refused input,
// first one text at a time and then inside a Subschema, where a bad description is counted and
// does not stop the others.
TEST(SubschemaTest, AttributeTypesAsSlapdWritesThem) {
  struct Case {
    const char* text;
    const char* oid;
    Strings names;
    // This and the next two are empty when the text lacks the keyword.
    const char* sup;
    const char* equality;
    const char* syntax;
    // The bound in braces after the syntax, 0 when there is none: SYNTAX
    // 1.3.6.1.4.1.1466.115.121.1.15{32768} gives the plain identifier in syntax and 32768 here.
    uint32_t len;
    bool single_value;
    bool no_user_modification;
    AttributeTypeDescription::Usage usage;
  };
  using U = AttributeTypeDescription::Usage;
  // The last case is used again after the loop as cases[5], so a case inserted before it shifts
  // that index.
  const Case cases[] = {
      {"( 2.5.4.4 NAME ( 'sn' 'surname' ) DESC 'RFC2256: last (family) name(s) for which the "
       "entity is known by' SUP name )",
       "2.5.4.4",
       {"sn", "surname"},
       "name",
       "",
       "",
       0,
       false,
       false,
       U::kUser},
      {"( 2.5.4.41 NAME 'name' DESC 'RFC4519: common supertype of name attributes' EQUALITY "
       "caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch SYNTAX "
       "1.3.6.1.4.1.1466.115.121.1.15{32768} )",
       "2.5.4.41",
       {"name"},
       "",
       "caseIgnoreMatch",
       "1.3.6.1.4.1.1466.115.121.1.15",
       32768,
       false,
       false,
       U::kUser},
      {"( 0.9.2342.19200300.100.1.25 NAME ( 'dc' 'domainComponent' ) DESC 'RFC1274/2247: domain "
       "component' EQUALITY caseIgnoreIA5Match SUBSTR caseIgnoreIA5SubstringsMatch SYNTAX "
       "1.3.6.1.4.1.1466.115.121.1.26 SINGLE-VALUE )",
       "0.9.2342.19200300.100.1.25",
       {"dc", "domainComponent"},
       "",
       "caseIgnoreIA5Match",
       "1.3.6.1.4.1.1466.115.121.1.26",
       0,
       true,
       false,
       U::kUser},
      {"( 2.5.18.2 NAME 'modifyTimestamp' DESC 'RFC4512: time which object was last modified' "
       "EQUALITY generalizedTimeMatch ORDERING generalizedTimeOrderingMatch SYNTAX "
       "1.3.6.1.4.1.1466.115.121.1.24 SINGLE-VALUE NO-USER-MODIFICATION USAGE directoryOperation )",
       "2.5.18.2",
       {"modifyTimestamp"},
       "",
       "generalizedTimeMatch",
       "1.3.6.1.4.1.1466.115.121.1.24",
       0,
       true,
       true,
       U::kDirectory},
      // Other servers quote OIDs and put the bound after a quoted syntax; blanks may be any.
      {"(\t1.2.3 NAME 'x' SYNTAX '1.3.6.1.4.1.1466.115.121.1.15'{64} USAGE dSAOperation\n)",
       "1.2.3",
       {"x"},
       "",
       "",
       "1.3.6.1.4.1.1466.115.121.1.15",
       64,
       false,
       false,
       U::kDsa},
      // Extensions are kept, and a quoted string's escapes are read.
      {"( 2.25.7 NAME 'badgeNo' SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-ORIGIN ( 'a\\27b' 'c\\5Cd' "
       ") X-RIVIZ-NAME 'Badge No' )",
       "2.25.7",
       {"badgeNo"},
       "",
       "",
       "1.3.6.1.4.1.1466.115.121.1.27",
       0,
       false,
       false,
       U::kUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto at = ParseAttributeType(c.text);
    ASSERT_TRUE(at.ok()) << at.status().detail();
    EXPECT_EQ(at->oid, c.oid);
    EXPECT_EQ(at->names, c.names);
    EXPECT_EQ(at->sup, c.sup);
    EXPECT_EQ(at->equality, c.equality);
    EXPECT_EQ(at->syntax, c.syntax);
    EXPECT_EQ(at->syntax_len, c.len);
    EXPECT_EQ(at->single_value, c.single_value);
    EXPECT_EQ(at->no_user_modification, c.no_user_modification);
    EXPECT_EQ(at->usage, c.usage);
    // What is written reads back to the same record.
    auto again = ParseAttributeType(WriteAttributeType(*at));
    ASSERT_TRUE(again.ok()) << WriteAttributeType(*at) << ": " << again.status().detail();
    // Comparing the two texts stands in for comparing the two records member by member.
    EXPECT_EQ(WriteAttributeType(*again), WriteAttributeType(*at));
  }
  auto marked = ParseAttributeType(cases[5].text);
  ASSERT_TRUE(marked.ok());
  ASSERT_EQ(marked->extensions.size(), 2u);
  // The lookup ignores case. A backslash and two hex digits stand for one character: 27 is the
  // apostrophe and 5C the backslash, so the second string yields c, a backslash and d, where the d
  // is ordinary text after the escape.
  EXPECT_EQ(*FindExtension(marked->extensions, "x-origin"), (Strings{"a'b", "c\\d"}));
  EXPECT_EQ(*FindExtension(marked->extensions, "X-RIVIZ-NAME"), Strings{"Badge No"});
  // An absent extension gives null, which differs from one that is present with an empty list.
  EXPECT_EQ(FindExtension(marked->extensions, "X-OTHER"), nullptr);
}

// The same list syntax serves SUP, MUST and MAY: a bare name is a list of one, parentheses hold
// several, and the order in the text is kept.
TEST(SubschemaTest, ObjectClassesWithTheirKindsAndLists) {
  auto top = ParseObjectClass(
      "( 2.5.6.0 NAME 'top' DESC 'top of the superclass chain' ABSTRACT MUST objectClass )");
  ASSERT_TRUE(top.ok()) << top.status().detail();
  EXPECT_EQ(top->kind, ObjectClassDescription::Kind::kAbstract);
  // Written without parentheses, yet it still becomes a list.
  EXPECT_EQ(top->must, Strings{"objectClass"});

  auto person = ParseObjectClass(
      "( 2.5.6.6 NAME 'person' DESC 'RFC2256: a person' SUP top STRUCTURAL MUST ( sn $ cn ) MAY ( "
      "userPassword $ telephoneNumber $ seeAlso $ description ) )");
  ASSERT_TRUE(person.ok()) << person.status().detail();
  EXPECT_EQ(person->names, Strings{"person"});
  EXPECT_EQ(person->sup, Strings{"top"});
  EXPECT_EQ(person->kind, ObjectClassDescription::Kind::kStructural);
  EXPECT_EQ(person->must, (Strings{"sn", "cn"}));
  EXPECT_EQ(person->may, (Strings{"userPassword", "telephoneNumber", "seeAlso", "description"}));

  // Several superclasses, no kind (structural), and lists apart by blanks alone.
  auto mixed = ParseObjectClass(
      "( 1.3.6.1.1.1.2.0 NAME 'posixAccount' SUP ( top $ shadowAccount ) AUXILIARY MUST ( cn "
      "uid ) )");
  ASSERT_TRUE(mixed.ok()) << mixed.status().detail();
  EXPECT_EQ(mixed->sup, (Strings{"top", "shadowAccount"}));
  EXPECT_EQ(mixed->kind, ObjectClassDescription::Kind::kAuxiliary);
  // No dollar sign stands between these two names; blanks alone separate them.
  EXPECT_EQ(mixed->must, (Strings{"cn", "uid"}));
  auto plain = ParseObjectClass("( 1.2.3 NAME 'plain' )");
  ASSERT_TRUE(plain.ok());
  // A description that names no kind counts as structural.
  EXPECT_EQ(plain->kind, ObjectClassDescription::Kind::kStructural);

  // Points at the records inside the parse results, which live until the end of the test.
  for (const auto* oc : {&*top, &*person, &*mixed}) {
    auto again = ParseObjectClass(WriteObjectClass(*oc));
    ASSERT_TRUE(again.ok()) << WriteObjectClass(*oc);
    EXPECT_EQ(WriteObjectClass(*again), WriteObjectClass(*oc));
  }

  auto syntax = ParseSyntax("( 1.3.6.1.4.1.1466.115.121.1.15 DESC 'Directory String' )");
  ASSERT_TRUE(syntax.ok());
  EXPECT_EQ(syntax->description, "Directory String");
}

// Each text in the first table breaks the grammar in one place, and all of them must answer with
// the same syntax code, whichever rule was broken. The later parts show what is tolerated: quotes
// around an identifier, and a bad description among good ones.
TEST(SubschemaTest, MalformedDescriptionsAreRefusedAndLeftOutOfASubschema) {
  const char* bad[] = {
      "",
      "2.5.4.4 NAME 'sn' SUP name",               // no parentheses
      "( NAME 'sn' SUP name )",                   // the keyword taken as the OID, then a value
      "( 2.5.4.4 NAME 'sn SUP name )",            // a quoted string without its end
      "( 2.5.4.4 NAME 'sn' SUP name",             // no closing parenthesis
      "( 2.5.4.4 NAME 'sn' SUP name ) trailing",  // text after the end
      "( 2.5.4.4 NAME ( 'sn' SUP name )",         // an unclosed list
      "( 2.5.4.4 NAME 'sn' )",                    // neither SYNTAX nor SUP
      "( 2.5.4.4 NAME 'sn' SUP name FROB x )",    // an unknown keyword
      "( 2.5.4.4 NAME 'sn' SUP name USAGE sometimes )",
      "( 2.5.4.41 NAME 'name' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{x} )",
      "( 2.5.4.4 NAME 's\\zz' SUP name )",  // a bad escape
      "( 2.5.4.4 NAME SUP name )",          // a keyword without its value
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto at = ParseAttributeType(text);
    ASSERT_FALSE(at.ok());
    EXPECT_EQ(at.status().code(), KR_ERR_SYNTAX_VIOLATION);
  }
  // Object identifiers may come quoted, but must be ones: a writer could not write them back.
  auto quoted = ParseObjectClass("( 1.2.3 NAME 'x' MUST ( 'sn' $ cn ) )");
  ASSERT_TRUE(quoted.ok()) << quoted.status().detail();
  // The quotes are dropped, so a quoted identifier and a bare one end up alike in the record.
  EXPECT_EQ(quoted->must, (Strings{"sn", "cn"}));
  // In order: a blank inside a quoted identifier, a parenthesis inside one, a blank in the object
  // identifier itself, and a list nested in a list.
  for (const char* text : {"( 1.2.3 NAME 'x' MUST ( 'sn x' $ cn ) )", "( 1.2.3 SUP 'a(b' )",
                           "( 'a b' NAME 'x' )", "( 1.2.3 MAY ( cn ( sn ) ) )"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseObjectClass(text).ok());
  }

  Subschema schema;
  // The first argument selects the kind of description, without regard to case. bad[3], the quoted
  // string without its end, is refused while its valid neighbour is kept.
  AddDescriptions("attributetypes",
                  {"( 2.5.4.41 NAME 'name' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )", bad[3]},
                  &schema);
  AddDescriptions("OBJECTCLASSES", {"( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass )"}, &schema);
  // This kind is passed over: it is neither stored nor counted, so refused stays at the 1 that
  // came from bad[3].
  AddDescriptions("matchingRules", {"( 2.5.13.2 NAME 'caseIgnoreMatch' )"}, &schema);
  EXPECT_EQ(schema.attribute_types.size(), 1u);
  EXPECT_EQ(schema.object_classes.size(), 1u);
  EXPECT_EQ(schema.refused, 1u);
}

}  // namespace
}  // namespace dircli::ldap
