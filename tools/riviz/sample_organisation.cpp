// The sample organisation: units and users from fixed name lists.
#include "tools/riviz/sample_organisation.h"

#include <cstdio>
#include <set>
#include <string_view>

#include "dircli/include/ascii_text.h"

namespace riviz::cli {
namespace {

// Builds the organisation by walking kUnits and giving each user the next number of one running
// count, from which the names and telephone are derived. Nothing random or read from outside
// enters, so the result is the same on each run. Changing the order or length of a name list, or a
// unit's user count, changes the users that are generated.
constexpr std::string_view kGivenNames[] = {
    "Ada",   "Ben",  "Clara", "David", "Elena", "Felix", "Grace", "Hugo", "Iris",  "Jonas",
    "Karin", "Leo",  "Maya",  "Nils",  "Olga",  "Paul",  "Quinn", "Rosa", "Simon", "Tara",
    "Ugo",   "Vera", "Walt",  "Xenia", "Yusuf", "Zoe",   "Anton", "Bea",  "Carl",  "Dora"};

constexpr std::string_view kSurnames[] = {
    "Byrne",  "Costa", "Dahl",   "Evans",  "Fischer", "Garcia",  "Hansen", "Ito",
    "Jensen", "Kowal", "Larsen", "Moreau", "Novak",   "Olsen",   "Petrov", "Quint",
    "Rossi",  "Silva", "Tanaka", "Ueda",   "Varga",   "Weber",   "Young",  "Zeller",
    "Alves",  "Berg",  "Carter", "Doyle",  "Eklund",  "Ferrari", "Gray",   "Holm"};

struct Unit {
  std::string_view dn;  // below the organisation
  std::string_view title;
  int users;
};

// A unit must come after its parent, because MakeSampleOrganisation keeps this order: OU=Sales
// stands before OU=East.OU=Sales.
constexpr Unit kUnits[] = {
    {"OU=Sales", "Account Manager", 70}, {"OU=East.OU=Sales", "Sales Representative", 40},
    {"OU=Engineering", "Engineer", 90},  {"OU=Support", "Support Specialist", 60},
    {"OU=Finance", "Accountant", 40},
};

}  // namespace

SampleOrganisation MakeSampleOrganisation() {
  SampleOrganisation org;
  org.tree = "SAMPLE";
  org.org_rdn = "O=Sample";
  std::set<std::string> taken;
  int number = 0;
  for (const Unit& unit : kUnits) {
    const std::string unit_dn = std::string(unit.dn) + "." + org.org_rdn;
    org.units.push_back(unit_dn);
    for (int i = 0; i < unit.users; ++i, ++number) {
      // Given names cycle fast and surnames slowly, so neighbours differ in both.
      constexpr int kGiven = std::size(kGivenNames), kSur = std::size(kSurnames);
      SampleUser user;
      user.given_name = kGivenNames[number % kGiven];
      user.surname = kSurnames[(number / kGiven + number * 7) % kSur];
      const std::string base = ascii::Lowered(user.given_name.substr(0, 1) + user.surname);
      std::string cn = base;
      for (int n = 2; !taken.insert(cn).second; ++n) cn = base + std::to_string(n);
      user.dn = "CN=" + cn + "." + unit_dn;
      user.title = unit.title;
      char telephone[32];
      std::snprintf(telephone, sizeof telephone, "+1 555 %04d", 1000 + number);
      user.telephone = telephone;
      org.users.push_back(std::move(user));
    }
  }
  return org;
}

}  // namespace riviz::cli
