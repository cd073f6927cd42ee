// The information record of an LDAP entry: base layout from its classes, flags, the subordinate count a server keeps or hints, and the modification time.
#include "dircli/ldap_entry_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dircli {
namespace {

// Checks how InfoOfEntry derives flags, subordinate count, modification time and base layout from
// an entry's classes and operational attributes. Map parses a small class hierarchy into the
// schema map, Entry assembles an entry in memory, and the table test passes both to InfoOfEntry.
// No server takes part, so a row can hold values that are malformed or absent.
std::shared_ptr<const LdapSchemaMap> Map() {
  ldap::Subschema subschema;
  ldap::AddDescriptions(
      "objectClasses",
      {"( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass )",
       "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST cn )",
       "( 2.5.6.7 NAME 'organizationalPerson' SUP person STRUCTURAL )",
       "( 2.16.840.1.113730.3.2.2 NAME 'inetOrgPerson' SUP organizationalPerson STRUCTURAL )",
       "( 2.5.6.5 NAME 'organizationalUnit' SUP top STRUCTURAL MUST ou )",
       "( 2.5.6.1 NAME 'alias' SUP top STRUCTURAL MUST aliasedObjectName )",
       "( 1.3.6.1.4.1.1466.101.120.111 NAME 'extensibleObject' SUP top AUXILIARY )"},
      &subschema);
  return LdapSchemaMap::Build(subschema);
}

// Puts the classes in one objectClass attribute, in the order given, then adds one single-valued
// attribute for each pair.
ldap::LdapEntry Entry(std::vector<std::string> classes,
                      std::vector<std::pair<std::string, std::string>> operational) {
  ldap::LdapEntry e;
  e.dn = "cn=x,dc=test";
  e.attributes.push_back({"objectClass", std::move(classes)});
  for (auto& [type, value] : operational) e.attributes.push_back({type, {value}});
  return e;
}

TEST(LdapEntryInfoTest, ClassesAndOperationalAttributesMakeTheRecord) {
  const auto map = Map();
  struct Row {
    const char* what;
    ldap::LdapEntry entry;
    // Comes from the caller, not from the entry: the root row is flagged as a container though it
    // has no subordinate attribute, and its count stays 0.
    bool is_root;
    uint32_t flags;
    // A numeric count wins over the yes-or-no hint, so 42 with TRUE gives 42, while TRUE alone
    // gives 1, meaning at least one.
    uint32_t subordinates;
    // Seconds since 1970 in UTC: 20240102030405Z is 1704164645. A missing or unreadable timestamp
    // gives 0.
    uint32_t time;
    // Follows the class hierarchy, not the order of the values: inetOrgPerson gives User though
    // organizationalPerson is listed after it. An auxiliary class does not decide the layout, even
    // when listed first.
    const char* layout;
  };
  const Row kRows[] = {
      {"the most derived class, a leaf",
       Entry({"top", "person", "inetOrgPerson", "organizationalPerson"},
             {{"hasSubordinates", "FALSE"}, {"modifyTimestamp", "20240102030405Z"}}),
       false, 0, 0, 1704164645, "User"},
      {"children without a count: one or more",
       Entry({"organizationalUnit"}, {{"hasSubordinates", "TRUE"}}), false, KR_ENTRY_CONTAINER, 1,
       0, "Organizational Unit"},
      {"the server's own count",
       Entry({"organizationalUnit"}, {{"numSubordinates", "42"}, {"hasSubordinates", "TRUE"}}),
       false, KR_ENTRY_CONTAINER, 42, 0, "Organizational Unit"},
      {"an alias, beside an auxiliary class", Entry({"extensibleObject", "alias"}, {}), false,
       KR_ENTRY_ALIAS, 0, 0, "Alias"},
      {"the tree's root", Entry({"organizationalUnit"}, {{"modifyTimestamp", "197001010000Z"}}),
       true, KR_ENTRY_PARTITION_ROOT | KR_ENTRY_CONTAINER, 0, 0, "Organizational Unit"},
      {"classes the server does not know", Entry({"nonesuch"}, {{"modifyTimestamp", "junk"}}),
       false, 0, 0, 0, "Unknown"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    KrEntryInfo info = InfoOfEntry(*map, row.entry, row.is_root);
    EXPECT_EQ(info.flags, row.flags);
    EXPECT_EQ(info.subordinateCount, row.subordinates);
    EXPECT_EQ(info.modificationTime, row.time);
    EXPECT_STREQ(info.baseLayout, row.layout);
  }
}

}  // namespace
}  // namespace dircli
