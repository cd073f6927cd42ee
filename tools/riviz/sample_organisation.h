// SampleOrganisation: the generated organisation of the embedded default tree, the same on every machine.
//
// A few units of a few hundred users, named from small lists of given names
// and surnames: each user's CN is the initial of the given name and the
// surname in lower case ("abyrne"), with a number after it when the name is
// taken already ("abyrne2").
// Threading: a value type.
#pragma once

#include <string>
#include <vector>

namespace riviz::cli {

struct SampleUser {
  std::string dn;  // "CN=abyrne.OU=Sales.O=Sample"
  std::string given_name;
  std::string surname;
  std::string title;
  std::string telephone;
};

struct SampleOrganisation {
  std::string tree;                // "SAMPLE"
  std::string org_rdn;             // "O=Sample"
  std::vector<std::string> units;  // distinguished names, parents first
  std::vector<SampleUser> users;
};

SampleOrganisation MakeSampleOrganisation();

}  // namespace riviz::cli
