// A server's schema as layouts and field types: the table's names, the server's own, syntaxes, inheritance, flags and the client's own marks.
#include "dircli/ldap_schema_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dircli/names.h"

namespace dircli {
namespace {

// Descriptions as slapd's core, cosine and inetorgperson schemas write them, cut to what the
// map is checked by, and two of the client's own (marked).
const std::vector<std::string> kAttributeTypes = {
    "( 2.5.4.0 NAME 'objectClass' EQUALITY objectIdentifierMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.38 )",
    "( 2.5.18.1 NAME 'createTimestamp' EQUALITY generalizedTimeMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.24 SINGLE-VALUE NO-USER-MODIFICATION USAGE directoryOperation )",
    "( 2.5.4.49 NAME 'distinguishedName' EQUALITY distinguishedNameMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.12 )",
    "( 2.5.4.41 NAME 'name' EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.15{32768} )",
    "( 2.5.4.3 NAME ( 'cn' 'commonName' ) SUP name )",
    "( 2.5.4.4 NAME ( 'sn' 'surname' ) SUP name )",
    "( 2.5.4.35 NAME 'userPassword' EQUALITY octetStringMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.40{128} )",
    "( 2.5.4.13 NAME 'description' EQUALITY caseIgnoreMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.15{1024} )",
    "( 2.5.4.34 NAME 'seeAlso' SUP distinguishedName )",
    "( 2.5.4.20 NAME 'telephoneNumber' EQUALITY telephoneNumberMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.50{32} )",
    "( 2.5.4.12 NAME 'title' SUP name )",
    "( 2.5.4.31 NAME 'member' SUP distinguishedName )",
    "( 2.5.4.50 NAME 'uniqueMember' EQUALITY uniqueMemberMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.34 )",
    "( 0.9.2342.19200300.100.1.3 NAME ( 'mail' 'rfc822Mailbox' ) EQUALITY caseIgnoreIA5Match "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.26{256} )",
    "( 0.9.2342.19200300.100.1.25 NAME ( 'dc' 'domainComponent' ) EQUALITY caseIgnoreIA5Match "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 SINGLE-VALUE )",
    "( 1.3.6.1.4.1.250.1.57 NAME 'labeledURI' EQUALITY caseExactMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.15 )",
    "( 1.3.6.1.1.1.1.0 NAME 'uidNumber' EQUALITY integerMatch SYNTAX "
    "1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )",
    "( 0.9.2342.19200300.100.1.60 NAME 'jpegPhoto' SYNTAX 1.3.6.1.4.1.1466.115.121.1.28 )",
    "( 2.25.11 NAME 'badgeNo' SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-RIVIZ-NAME 'Badge No' "
    "X-RIVIZ-SYNTAX '11' )",
};

// Every superior stands before the classes that name it in SUP. organizationalUnit requires ou,
// which kAttributeTypes does not describe; the map is built all the same, and no test below looks
// at that class's mandatory list. telephoneNumber stands in both person and organizationalPerson,
// so the chain up from inetOrgPerson meets it twice.
const std::vector<std::string> kObjectClasses = {
    "( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass )",
    "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) MAY ( userPassword $ "
    "telephoneNumber $ seeAlso $ description ) )",
    "( 2.5.6.7 NAME 'organizationalPerson' SUP person STRUCTURAL MAY ( title $ telephoneNumber ) )",
    "( 2.16.840.1.113730.3.2.2 NAME 'inetOrgPerson' SUP organizationalPerson STRUCTURAL MAY ( mail "
    "$ labeledURI $ jpegPhoto ) )",
    "( 2.5.6.5 NAME 'organizationalUnit' SUP top STRUCTURAL MUST ou MAY description )",
    "( 2.5.6.9 NAME 'groupOfNames' SUP top STRUCTURAL MUST ( member $ cn ) )",
    "( 2.5.6.17 NAME 'groupOfUniqueNames' SUP top STRUCTURAL MUST ( uniqueMember $ cn ) )",
    "( 1.3.6.1.4.1.1466.344 NAME 'dcObject' SUP top AUXILIARY MUST dc )",
    "( 1.3.6.1.1.1.2.0 NAME 'posixAccount' SUP top AUXILIARY MUST ( cn $ uidNumber ) )",
    "( 1.3.6.1.4.1.99.1 NAME 'device' SUP top STRUCTURAL MUST cn )",
    "( 2.25.12 NAME 'rivizBadge' SUP top STRUCTURAL MUST cn MAY badgeNo X-RIVIZ-NAME 'Badge' "
    "X-RIVIZ-FLAGS '2' X-RIVIZ-CONTAINMENT ( 'Organizational Unit' 'Organization' ) X-RIVIZ-NAMING "
    "'CN' )",
};

// Parses both lists into one subschema and builds the map from it. The refused count must stay
// zero, or a dropped description would surface later as a puzzling null lookup. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value. Callers keep the
// returned pointer for the whole test, since they look up definitions, fields and layouts by
// address.
std::shared_ptr<const LdapSchemaMap> Map() {
  ldap::Subschema subschema;
  subschema.dn = "cn=Subschema";
  ldap::AddDescriptions("attributeTypes", kAttributeTypes, &subschema);
  ldap::AddDescriptions("objectClasses", kObjectClasses, &subschema);
  EXPECT_EQ(subschema.refused, 0u);
  return LdapSchemaMap::Build(subschema);
}

bool Has(const std::vector<std::string>& list, const std::string& name) {
  return std::ranges::find(list, name) != list.end();
}

// Each row is followed in a circle: field name to FieldTypeDef, through FieldOf to the LdapField,
// and from its OID, LDAP names and field name back to the same object. Inheritance shows in sn,
// which has neither syntax nor bound of its own and takes 32768 from name.
TEST(LdapSchemaMapTest, FieldTypesTakeTheTablesNamesOrTheirOwnWithSyntaxesLimitsAndFlags) {
  auto map = Map();
  struct Case {
    const char* field;
    const char* attribute;
    uint32_t syntax;
    uint32_t flags;
    uint32_t upper;
  };
  // What the server brought itself cannot be removed, so each row but the client's own carries
  // this flag.
  constexpr uint32_t kFixed = KR_FIELD_NOT_REMOVABLE;
  // The table outranks the syntax OID: mail has the IA5 syntax with caseIgnoreIA5Match, which
  // LdapSyntaxOf alone reads as KR_SYN_CI_STRING, yet EMail Address is KR_SYN_EMAIL_ADDRESS. The
  // client's mark outranks it too: badgeNo's SYNTAX would read as an integer, but X-RIVIZ-SYNTAX
  // makes it a fax number. A limit of 0 stands for a description without a bound in braces, as
  // with dc.
  const Case cases[] = {
      {"Object Class", "objectClass", KR_SYN_CLASS_NAME, kFixed, 0},
      // The table's fields keep the base schema's syntax; the limit is the server's, inherited.
      {"Surname", "sn", KR_SYN_CI_STRING, kFixed, 32768},
      {"CN", "cn", KR_SYN_CI_STRING, kFixed, 32768},
      {"EMail Address", "mail", KR_SYN_EMAIL_ADDRESS, kFixed, 256},
      {"Telephone Number", "telephoneNumber", KR_SYN_TEL_NUMBER, kFixed, 32},
      {"See Also", "seeAlso", KR_SYN_DIST_NAME, kFixed, 0},
      {"DC", "dc", KR_SYN_CI_STRING, kFixed | KR_FIELD_SINGLE_VALUED, 0},
      // The server's own, by their syntaxes and equality rules.
      {"uniqueMember", "uniqueMember", KR_SYN_DIST_NAME, kFixed, 0},
      {"labeledURI", "labeledURI", KR_SYN_CE_STRING, kFixed, 0},
      {"uidNumber", "uidNumber", KR_SYN_INTEGER, kFixed | KR_FIELD_SINGLE_VALUED, 0},
      {"jpegPhoto", "jpegPhoto", KR_SYN_OCTET_STRING, kFixed, 0},
      {"distinguishedName", "distinguishedName", KR_SYN_DIST_NAME, kFixed, 0},
      // The client's own: its name and syntax from its marks, and removable.
      {"Badge No", "badgeNo", KR_SYN_FAX_NUMBER, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const store::FieldTypeDef* def = map->schema().Field(c.field);
    // The definition is dereferenced below, so a miss ends the test here and the remaining rows
    // are not run.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->name, c.field);
    EXPECT_EQ(def->syntax, c.syntax);
    EXPECT_EQ(def->flags, c.flags);
    EXPECT_EQ(def->upper, c.upper);
    const LdapField& field = map->FieldOf(*def);
    EXPECT_EQ(field.attribute, c.attribute);
    // Relies on the rows above, where only the client's own has no flags.
    EXPECT_EQ(field.defined_here, c.flags == 0);
    // Lookups both ways, without regard to case, by any LDAP name or the OID.
    EXPECT_EQ(map->FieldByAttribute(field.oid), &field);
    // An attribute with several names must be found by each: for sn that is SN and SURNAME. The
    // comparison is by address, so a second LdapField with equal contents would fail.
    for (const std::string& n : field.names) {
      std::string upper = n;
      std::ranges::transform(upper, upper.begin(), ::toupper);
      EXPECT_EQ(map->FieldByAttribute(upper), &field) << n;
    }
    EXPECT_EQ(map->FieldByName(Lower(c.field)), &field);
  }
  EXPECT_EQ(map->FieldByAttribute("surname")->attribute, "sn");
  // Operational types and passwords are no fields; neither is "Member" for uniqueMember.
  EXPECT_EQ(map->FieldByAttribute("createTimestamp"), nullptr);
  EXPECT_EQ(map->FieldByAttribute("userPassword"), nullptr);
  EXPECT_EQ(map->FieldByName("Member")->attribute, "member");
}

TEST(LdapSchemaMapTest, LayoutsInheritAlongSupAndTakeTheirFlagsByTheRules) {
  auto map = Map();
  const store::LayoutDef* user = map->schema().Layout("User");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(map->LayoutOf(*user).object_class, "inetOrgPerson");
  // The base list holds the direct superior only, while ancestry runs from the layout itself up to
  // Top.
  EXPECT_EQ(user->lists[store::kBaseList], std::vector<std::string>{"Organizational Person"});
  EXPECT_EQ(user->ancestry,
            (std::vector<std::string>{"User", "Organizational Person", "Person", "Top"}));
  // Inherited from person; the password is no field, so no layout lists it.
  EXPECT_EQ(user->mandatory, (std::vector<std::string>{"Surname", "CN", "Object Class"}));
  // Names in allowed are looked up in lower case. EMail Address comes from the class itself and
  // title from organizationalPerson, so the set holds inherited fields as well.
  EXPECT_TRUE(user->allowed.count("email address"));
  EXPECT_TRUE(user->allowed.count("title"));
  EXPECT_FALSE(Has(map->schema().Layout("Person")->lists[store::kOptionalList], "userPassword"));
  // The server leaves containment and naming open.
  EXPECT_TRUE(user->any_container);
  EXPECT_TRUE(user->any_naming);

  struct Case {
    const char* layout;
    const char* object_class;
    uint32_t flags;
  };
  constexpr uint32_t kC = KR_LAYOUT_CONTAINER, kM = KR_LAYOUT_CREATABLE,
                     kF = KR_LAYOUT_NOT_REMOVABLE;
  // Two classes of the same shape show what the marks do: device and rivizBadge are both
  // structural under top with MUST cn. The rules make device a container, creatable and not
  // removable; X-RIVIZ-FLAGS takes their place for rivizBadge, which is creatable only. Top is
  // abstract and so not creatable.
  const Case cases[] = {
      {"Top", "top", kF},
      // Structural classes are creatable; the table's are containers as their base layouts are.
      {"User", "inetOrgPerson", kM | kF},
      {"Person", "person", kM | kF},
      {"Organizational Unit", "organizationalUnit", kC | kM | kF},
      {"Group", "groupOfNames", kM | kF},
      // The server's own structural classes are containers, auxiliary ones neither.
      {"groupOfUniqueNames", "groupOfUniqueNames", kC | kM | kF},
      {"device", "device", kC | kM | kF},
      {"dcObject", "dcObject", kF},
      {"posixAccount", "posixAccount", kF},
      // The client's own flags and lists come from its marks.
      {"Badge", "rivizBadge", kM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // LdapLayout holds the LDAP side and, in its layout member, an index into schema().layouts,
    // where the flags are. The name and the class must lead to the same object, so the two lookups
    // are compared by address.
    const LdapLayout* layout = map->LayoutByName(c.layout);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->object_class, c.object_class);
    EXPECT_EQ(map->LayoutByClass(c.object_class), layout);
    EXPECT_EQ(map->schema().layouts[layout->layout].flags, c.flags);
  }
  const store::LayoutDef* badge = map->schema().Layout("badge");
  // The containment names are kept as the mark writes them: Organization stays although
  // kObjectClasses has no such class.
  EXPECT_EQ(badge->lists[store::kContainmentList],
            (std::vector<std::string>{"Organizational Unit", "Organization"}));
  EXPECT_EQ(badge->lists[store::kNamingList], std::vector<std::string>{"CN"});
  // MAY says badgeNo; the list shows the field name that the attribute's own mark gives it.
  EXPECT_EQ(badge->lists[store::kOptionalList], std::vector<std::string>{"Badge No"});
  EXPECT_TRUE(map->LayoutOf(*badge).defined_here);
}

TEST(LdapSchemaMapTest, AnEntrysLayoutIsItsMostDerivedStructuralClass) {
  auto map = Map();
  struct Case {
    std::vector<std::string_view> classes;
    const char* layout;  // null: none
  };
  // The first two rows give User wherever inetOrgPerson stands in the list, for it lies deepest on
  // the SUP chain; posixAccount is auxiliary and does not compete while a structural class is
  // known. The third row needs case folded and the blanks around the name trimmed.
  const Case cases[] = {
      {{"top", "person", "organizationalPerson", "inetOrgPerson", "posixAccount"}, "User"},
      {{"inetOrgPerson", "top", "person"}, "User"},
      {{"TOP", " organizationalUnit "}, "Organizational Unit"},
      {{"dcObject", "top"}, "dcObject"},  // no structural class known: the deepest other
      {{"unknownClass"}, nullptr},
  };
  for (const Case& c : cases) {
    const LdapLayout* layout = map->LayoutOfClasses(c.classes);
    // A null name means that no layout is expected, so the row is settled before the result is
    // dereferenced.
    if (!c.layout) {
      EXPECT_EQ(layout, nullptr);
      continue;
    }
    ASSERT_NE(layout, nullptr) << c.layout;
    EXPECT_EQ(map->schema().layouts[layout->layout].name, c.layout);
  }
}

// The two directions are not inverse: the OIDs ending in 12 and 34 both read as a distinguished
// name, so LdapSyntaxFor has to settle on one form, and some syntaxes have none.
TEST(LdapSchemaMapTest, SyntaxTableBothWays) {
  struct Case {
    const char* oid;
    const char* equality;
    uint32_t syntax;
  };
  // The equality rule decides where the OID leaves case open: the OIDs ending in 15 and 26 appear
  // twice, once for each rule. An OID the table does not know, 1.2.3.4.5, falls back to
  // KR_SYN_OCTET_STRING.
  const Case cases[] = {
      {"1.3.6.1.4.1.1466.115.121.1.15", "caseIgnoreMatch", KR_SYN_CI_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.15", "caseExactMatch", KR_SYN_CE_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.26", "caseIgnoreIA5Match", KR_SYN_CI_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.26", "caseExactIA5Match", KR_SYN_CE_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.27", "", KR_SYN_INTEGER},
      {"1.3.6.1.4.1.1466.115.121.1.7", "", KR_SYN_BOOLEAN},
      {"1.3.6.1.4.1.1466.115.121.1.12", "", KR_SYN_DIST_NAME},
      {"1.3.6.1.4.1.1466.115.121.1.34", "", KR_SYN_DIST_NAME},
      {"1.3.6.1.4.1.1466.115.121.1.24", "", KR_SYN_TIME},
      {"1.3.6.1.4.1.1466.115.121.1.40", "", KR_SYN_OCTET_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.28", "", KR_SYN_OCTET_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.5", "", KR_SYN_OCTET_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.50", "", KR_SYN_TEL_NUMBER},
      {"1.3.6.1.4.1.1466.115.121.1.22", "", KR_SYN_FAX_NUMBER},
      {"1.3.6.1.4.1.1466.115.121.1.41", "", KR_SYN_PO_ADDRESS},
      {"1.3.6.1.4.1.1466.115.121.1.36", "", KR_SYN_NU_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.44", "", KR_SYN_PR_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.11", "", KR_SYN_PR_STRING},
      {"1.3.6.1.4.1.1466.115.121.1.38", "", KR_SYN_CI_STRING},
      {"1.2.3.4.5", "", KR_SYN_OCTET_STRING},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LdapSyntaxOf(c.oid, c.equality), c.syntax) << c.oid << " " << c.equality;
  }
  // A syntax defined on the server reads back as itself.
  for (uint32_t syntax : {KR_SYN_DIST_NAME, KR_SYN_CE_STRING, KR_SYN_CI_STRING, KR_SYN_INTEGER,
                          KR_SYN_BOOLEAN, KR_SYN_TEL_NUMBER, KR_SYN_PO_ADDRESS, KR_SYN_TIME}) {
    // A form is an OID with an equality rule, and both go back into LdapSyntaxOf: without the
    // rule, KR_SYN_CE_STRING and KR_SYN_CI_STRING could not be told apart.
    const LdapSyntaxForm* form = LdapSyntaxFor(syntax);
    ASSERT_NE(form, nullptr) << syntax;
    EXPECT_EQ(LdapSyntaxOf(form->oid, form->equality), syntax);
  }
  // These have no LDAP form, and null is how the caller learns it. KR_SYN_NET_ADDRESS is also the
  // syntax that LdapSchemaTest tries to define and sees refused with KR_ERR_SYNTAX_VIOLATION.
  for (uint32_t syntax :
       {KR_SYN_NET_ADDRESS, KR_SYN_OBJECT_ACL, KR_SYN_PATH, KR_SYN_HOLD, KR_SYN_TYPED_NAME,
        KR_SYN_BACK_LINK, KR_SYN_REPLICA_POINTER, KR_SYN_OCTET_LIST}) {
    EXPECT_EQ(LdapSyntaxFor(syntax), nullptr) << syntax;
  }
}

}  // namespace
}  // namespace dircli
