// The base schema's data: standard layouts and field types after the X.500 object classes and
// attribute types.
//
// Upper limits are byte limits that include a text's terminating zero, so a
// limit of 64 admits 63 characters. Only the plain text syntaxes carry one:
// the structured syntaxes are held in blocks of at least 128 bytes, which any
// small limit would refuse. Layouts list only their own fields; an entry also
// carries those of its base layouts, up to "Top".
#include "dircli/store/base_schema.h"

#include <algorithm>

#include "dircli/names.h"

namespace dircli::store {
namespace {

using Name = std::string_view;

// Comes to 1 | 4 = 5. Each row of kFieldTypes takes its flags from kS or kM, and both carry the
// not-removable bit, which keeps the header's promise that base field types cannot be removed.
constexpr std::uint32_t kS = kFieldSingleValued | kFieldNotRemovable;  // single valued
// Comes to 4. No flag says "multi valued": a field holds several values simply because
// kFieldSingleValued is absent.
constexpr std::uint32_t kM = kFieldNotRemovable;                       // multi valued

// Syntax ids of the catalogue.
enum Syntax : std::uint32_t {
  // The numbers are written out so that a syntax added or moved in the list leaves the other ids
  // as they are. The enum is unscoped, so an enumerator converts to the plain std::uint32_t of
  // BaseFieldType::syntax without a cast. Id 0 is within the header's range but has no name here,
  // and no row below uses it.
  kDistName = 1,
  kCeString = 2,
  kCiString = 3,
  kPrString = 4,
  kNuString = 5,
  kCiList = 6,
  kBoolean = 7,
  kInteger = 8,
  kOctetString = 9,
  kTelNumber = 10,
  kFaxNumber = 11,
  kNetAddress = 12,
  kOctetList = 13,
  kEMailAddress = 14,
  kPath = 15,
  kReplicaPointer = 16,
  kObjectAcl = 17,
  kPoAddress = 18,
  kTimestamp = 19,
  kClassName = 20,
  kStream = 21,
  kCounter = 22,
  kBackLink = 23,
  kTime = 24,
  kTypedName = 25,
  kHold = 26,
  kInterval = 27,
};

// A row reads name, syntax, flags, upper limit. The limit counts the terminating zero: "C" has 3
// for two letters, "Initials" 8 for seven characters, "Queue Directory" 255 for 254. A 0 means no
// limit, which a plain text may have too, as "Host Resource Name" does. Names must differ by more
// than case, because the lookup stops at the first match. The layout lists below refer to these
// rows by text alone, so a misspelt field name there still compiles.
constexpr BaseFieldType kFieldTypes[] = {
    {"Account Balance", kCounter, kS, 0},
    {"Aliased Object Name", kDistName, kS, 0},
    {"Allow Unlimited Credit", kBoolean, kS, 0},
    {"Authority Revocation List", kOctetString, kS, 0},
    {"Back Link", kBackLink, kM, 0},
    {"Bindery Object Restriction", kInteger, kS, 0},
    {"Bindery Property", kOctetString, kM, 0},
    {"Bindery Type", kNuString, kS, 0},
    {"C", kPrString, kS, 3},  // two-letter country code
    {"CA Certificate", kOctetString, kM, 0},
    {"Certificate Revocation List", kOctetString, kS, 0},
    {"CN", kCiString, kM, 64},
    {"DC", kCiString, kS, 64},  // a DNS label: up to 63 characters
    {"Description", kCiString, kM, 1024},
    {"Detect Intruder", kBoolean, kS, 0},
    {"Device", kDistName, kM, 0},
    {"EMail Address", kEMailAddress, kM, 0},
    {"Equivalent To Me", kDistName, kM, 0},
    {"Facsimile Telephone Number", kFaxNumber, kM, 0},
    {"Full Name", kCiString, kM, 128},
    {"Generational Qualifier", kCiString, kS, 8},
    {"Given Name", kCiString, kM, 64},
    {"Group Membership", kDistName, kM, 0},
    {"Home Directory", kPath, kS, 0},
    {"Host Device", kDistName, kS, 0},
    {"Host Resource Name", kCiString, kS, 0},
    {"Host Server", kDistName, kS, 0},
    {"Inherited ACL", kObjectAcl, kM, 0},
    {"Initials", kCiString, kM, 8},
    {"Intruder Attempt Reset Interval", kInterval, kS, 0},
    {"Intruder Lockout Reset Interval", kInterval, kS, 0},
    {"L", kCiString, kM, 128},
    {"Language", kCiList, kS, 0},
    {"Last Login Time", kTime, kS, 0},
    {"Last Referenced Time", kTime, kS, 0},
    {"Locked By Intruder", kBoolean, kS, 0},
    {"Lockout After Detection", kBoolean, kS, 0},
    {"Login Allowed Time Map", kOctetString, kS, 0},
    {"Login Disabled", kBoolean, kS, 0},
    {"Login Expiration Time", kTime, kS, 0},
    {"Login Grace Limit", kInteger, kS, 0},
    {"Login Intruder Address", kNetAddress, kS, 0},
    {"Login Intruder Attempts", kCounter, kS, 0},
    {"Login Intruder Limit", kInteger, kS, 0},
    {"Login Intruder Reset Time", kTime, kS, 0},
    {"Login Maximum Simultaneous", kInteger, kS, 0},
    {"Login Script", kStream, kS, 0},
    {"Login Time", kTime, kS, 0},
    {"Mailbox ID", kCeString, kS, 64},
    {"Member", kDistName, kM, 0},
    {"Memory", kInteger, kS, 0},
    {"Message Server", kDistName, kS, 0},
    {"Minimum Account Balance", kInteger, kS, 0},
    {"Network Address", kNetAddress, kM, 0},
    {"Network Address Restriction", kNetAddress, kM, 0},
    {"Notify", kTypedName, kM, 0},
    {"O", kCiString, kM, 64},
    {"Object ACL", kObjectAcl, kM, 0},
    {"Object Class", kClassName, kM, 0},
    {"Operator", kDistName, kM, 0},
    {"OU", kCiString, kM, 64},
    {"Owner", kDistName, kM, 0},
    {"Page Description Language", kPrString, kM, 64},
    {"Partition Creation Time", kTimestamp, kS, 0},
    {"Password Allow Change", kBoolean, kS, 0},
    {"Password Expiration Interval", kInterval, kS, 0},
    {"Password Expiration Time", kTime, kS, 0},
    {"Password Minimum Length", kInteger, kS, 0},
    {"Password Required", kBoolean, kS, 0},
    {"Password Unique Required", kBoolean, kS, 0},
    {"Path", kPath, kS, 0},
    {"Physical Delivery Office Name", kCiString, kM, 128},
    {"Postal Address", kPoAddress, kM, 0},
    {"Postal Code", kCiString, kM, 40},
    {"Postal Office Box", kCiString, kM, 40},
    {"Presentation Address", kNetAddress, kS, 0},
    {"Print Job Configuration", kStream, kS, 0},
    {"Print Server", kDistName, kS, 0},
    {"Printer Configuration", kOctetString, kS, 0},
    {"Profile", kDistName, kS, 0},
    {"Public Key", kOctetString, kS, 0},
    {"Queue", kDistName, kM, 0},
    {"Queue Directory", kCiString, kS, 255},
    {"Replica", kReplicaPointer, kM, 0},
    {"Resource", kDistName, kM, 0},
    {"Revision", kCounter, kS, 0},
    {"Role Occupant", kDistName, kM, 0},
    {"S", kCiString, kM, 128},
    {"SA", kCiString, kM, 128},
    {"Security Equals", kDistName, kM, 0},
    {"See Also", kDistName, kM, 0},
    {"Serial Number", kPrString, kM, 64},
    {"Server", kDistName, kM, 0},
    {"Server Holds", kHold, kM, 0},
    {"Status", kInteger, kS, 0},
    {"Supported Application Context", kOctetList, kM, 0},
    {"Supported Connections", kInteger, kS, 0},
    {"Supported Typefaces", kCiList, kM, 0},
    {"Surname", kCiString, kM, 64},
    {"Synchronized Up To", kTimestamp, kM, 0},
    {"T", kCiString, kS, 32},
    {"Telephone Number", kTelNumber, kM, 32},
    {"Title", kCiString, kM, 64},
    {"UniqueID", kCiString, kM, 256},
    {"User Certificate", kOctetString, kM, 0},
    {"Version", kCiString, kS, 64},
};

// Comes to 4, with neither the creatable nor the container bit. Rows with these flags serve as a
// base for others, like "Person" and "Server", or describe something that is not created under
// that layout, like "Partition" and "Unknown".
constexpr std::uint32_t kAbstract = kLayoutNotRemovable;
// Comes to 2 | 4 = 6: entries can be created, but nothing may stand under them.
constexpr std::uint32_t kLeaf = kLayoutCreatable | kLayoutNotRemovable;
// Comes to 1 | 2 | 4 = 7. "Tree Root" is a container without the creatable bit, so its row spells
// out its own flags (1 | 4 = 5) instead of using this.
constexpr std::uint32_t kContainer = kLayoutContainer | kLayoutCreatable | kLayoutNotRemovable;

// Shared item lists.
constexpr Name kTop[] = {"Top"};
// Serves as a naming list and, in many rows, as the mandatory list too, so that an entry named by
// "CN" must also carry it. Adding a name here would change both meanings at once.
constexpr Name kCN[] = {"CN"};
// The usual places for a leaf. The root, countries and localities are left out, so a group, for
// example, cannot stand directly under "Tree Root".
constexpr Name kInOrganisations[] = {"Organization", "Organizational Unit", "Domain"};
// These are exactly the six layouts in kLayouts that have the container bit. Nothing derives the
// list from the flags, so a new container layout has to be added here by hand before an alias may
// stand under it.
constexpr Name kInAnyContainer[] = {"Tree Root",           "Country", "Locality", "Organization",
                                    "Organizational Unit", "Domain"};
// Used by "Alias" alone. An alias can stand beside containers as well as leaves, so it may be
// named by the fields that name either kind.
constexpr Name kAnyNaming[] = {"CN", "OU", "O", "L", "C", "DC"};
constexpr Name kDescribed[] = {"Description", "See Also"};
constexpr Name kPlaced[] = {"Description", "L", "O", "OU", "See Also"};

// A span rather than an array, since C++ has no arrays of length zero. In a mandatory or optional
// column it means the layout adds nothing of its own, not that an entry has no such fields: those
// of the base layouts still apply. In the based_on column it ends the chain, and "Top" is the one
// row that has it there.
constexpr std::span<const Name> kEmpty{};

// Each chain ends in "Top", so this makes "Object Class" mandatory for entries of all layouts. A
// "User" must carry "Object Class" from here plus "CN" and "Surname" from "Person", although its
// own mandatory list is empty.
constexpr Name kTopMandatory[] = {"Object Class"};
// Listed once here, these fields are allowed on entries of all layouts, so no other list repeats
// them.
constexpr Name kTopOptional[] = {"Object ACL", "Back Link", "Equivalent To Me", "Revision",
                                 "Last Referenced Time"};

// Both the naming list and the optional list of "Tree Root". Unlike "C", "O", "OU" and "DC" in
// their containers, "T" is allowed there but not required.
constexpr Name kTreeRootNaming[] = {"T"};

constexpr Name kCountryContainment[] = {"Tree Root"};
// Also the mandatory list of "Country". The limit of 3 on "C" then leaves room for a two-letter
// code.
constexpr Name kCountryNaming[] = {"C"};

// Localities may nest, and may stand under organizations and units, but "Domain" is not among
// their parents.
constexpr Name kLocalityContainment[] = {"Tree Root", "Country", "Locality", "Organization",
                                         "Organizational Unit"};
// Either field may name a locality, so its row has no mandatory list: requiring "L" would refuse
// one that is named by "S" alone.
constexpr Name kLocalityNaming[] = {"L", "S"};
// "L" and "S" stand here because the layout has no mandatory fields of its own that could admit
// them.
constexpr Name kLocalityOptional[] = {"L", "S", "SA", "Description", "See Also"};

// An organization cannot stand under another organization or under a unit; structure below it is
// made of units, which do nest.
constexpr Name kOrganizationContainment[] = {"Tree Root", "Country", "Locality", "Domain"};
constexpr Name kOrganizationNaming[] = {"O"};
// "Tree Root" is missing on purpose of the rule that a unit needs something above it: an
// organization, another unit, a locality or a domain.
constexpr Name kOrganizationalUnitContainment[] = {"Organization", "Organizational Unit",
                                                   "Locality", "Domain"};
constexpr Name kOrganizationalUnitNaming[] = {"OU"};
// What an organisation and a unit may say about themselves, and the intruder
// and login policy they set for the users under them.
constexpr Name kOrganisationOptional[] = {"Description",
                                          "See Also",
                                          "Telephone Number",
                                          "Facsimile Telephone Number",
                                          "Postal Address",
                                          "Physical Delivery Office Name",
                                          "Postal Code",
                                          "Postal Office Box",
                                          "L",
                                          "S",
                                          "SA",
                                          "EMail Address",
                                          "Login Script",
                                          "Print Job Configuration",
                                          "Detect Intruder",
                                          "Login Intruder Limit",
                                          "Intruder Attempt Reset Interval",
                                          "Lockout After Detection",
                                          "Intruder Lockout Reset Interval"};

// With just these two parents, the path from any domain up to the root consists of domains alone.
// A DNS name of two labels becomes two entries, one "DC" for each label, with the last label
// nearest the root.
constexpr Name kDomainContainment[] = {"Tree Root", "Domain"};
constexpr Name kDomainNaming[] = {"DC"};
constexpr Name kDomainOptional[] = {"Description",      "See Also",       "L",
                                    "Telephone Number", "Postal Address", "EMail Address"};

// The field is single valued, so an alias has exactly one target.
constexpr Name kAliasMandatory[] = {"Aliased Object Name"};

// "Partition" is not creatable and has no naming fields. "Replica", "Synchronized Up To" and
// "Inherited ACL" take several values, while the creation time takes one.
constexpr Name kPartitionOptional[] = {"Replica", "Partition Creation Time", "Synchronized Up To",
                                       "Inherited ACL"};

// based_on is a list, but each base list in this table holds one name, so the chains are straight
// lines without branches.
constexpr Name kPersonBase[] = {"Person"};
// Inherited by "Organizational Person", "Residential Person" and "User", whose own rows therefore
// do not repeat them. A user named by "UniqueID" still needs a "CN" and a "Surname".
constexpr Name kPersonMandatory[] = {"CN", "Surname"};
constexpr Name kPersonOptional[] = {"Description", "See Also", "Telephone Number",      "Full Name",
                                    "Given Name",  "Initials", "Generational Qualifier"};

constexpr Name kOrganizationalPersonBase[] = {"Organizational Person"};
// Shared by "Organizational Person" and "External Entity", so a change here reaches both, although
// neither is based on the other.
constexpr Name kOrganizationalPersonNaming[] = {"CN", "OU"};
// "User" takes these over through its base, which is why kUserOptional has no address or title
// fields.
constexpr Name kOrganizationalPersonOptional[] = {"Title",
                                                  "OU",
                                                  "L",
                                                  "S",
                                                  "SA",
                                                  "Postal Address",
                                                  "Postal Code",
                                                  "Postal Office Box",
                                                  "Physical Delivery Office Name",
                                                  "Facsimile Telephone Number",
                                                  "EMail Address"};

// The one leaf here that stands under localities and not under organizations, units or domains.
constexpr Name kResidentialPersonContainment[] = {"Locality"};
// Adds to what "Person" demands: a residential person must carry "CN", "Surname" and "L".
constexpr Name kResidentialPersonMandatory[] = {"L"};
constexpr Name kResidentialPersonOptional[] = {"SA", "S", "Postal Address", "Postal Code",
                                               "Facsimile Telephone Number"};

// Users are named by their common name or, as many directories name them, by their user id.
constexpr Name kUserNaming[] = {"CN", "UniqueID"};
// "UniqueID" has to be allowed here because it may name a user. The intruder fields in this list
// are the state of one user, such as the attempts so far and the lock; the limits and intervals
// they are measured against stand in kOrganisationOptional, on the containers.
constexpr Name kUserOptional[] = {"UniqueID",
                                  "Group Membership",
                                  "Security Equals",
                                  "Profile",
                                  "Home Directory",
                                  "Login Script",
                                  "Print Job Configuration",
                                  "Language",
                                  "Password Required",
                                  "Password Minimum Length",
                                  "Password Allow Change",
                                  "Password Unique Required",
                                  "Password Expiration Time",
                                  "Password Expiration Interval",
                                  "Login Disabled",
                                  "Login Expiration Time",
                                  "Login Grace Limit",
                                  "Login Maximum Simultaneous",
                                  "Login Allowed Time Map",
                                  "Login Time",
                                  "Last Login Time",
                                  "Login Intruder Attempts",
                                  "Login Intruder Address",
                                  "Login Intruder Reset Time",
                                  "Locked By Intruder",
                                  "Network Address",
                                  "Network Address Restriction",
                                  "Public Key",
                                  "User Certificate",
                                  "Message Server",
                                  "Mailbox ID",
                                  "Account Balance",
                                  "Allow Unlimited Credit",
                                  "Minimum Account Balance",
                                  "Server Holds"};

// "Group" is itself creatable. A base layout need not be abstract: "Queue" and "Application
// Entity" are also both a base and a leaf.
constexpr Name kGroupBase[] = {"Group"};
// "Member" is optional, so a group without members is valid.
constexpr Name kGroupOptional[] = {"Member", "Owner", "Description", "See Also",      "O",
                                   "OU",     "L",     "Full Name",   "EMail Address", "Mailbox ID"};
// "Distribution List" is based on "Top", not on "Group", so it inherits none of the group fields
// and repeats the ones it needs. "O", "OU" and "L" are left out.
constexpr Name kDistributionListOptional[] = {
    "Member", "Owner", "Description", "See Also", "EMail Address", "Full Name", "Mailbox ID"};
// The one field added to those of "Group"; the members, the owner and the mandatory "CN" come from
// there.
constexpr Name kMessageRoutingGroupOptional[] = {"Message Server"};

// A role is not based on "Person", so it needs no "Surname". "Role Occupant" is optional and multi
// valued: a role may be vacant or shared.
constexpr Name kOrganizationalRoleOptional[] = {"Role Occupant",
                                                "Description",
                                                "See Also",
                                                "Telephone Number",
                                                "Facsimile Telephone Number",
                                                "Postal Address",
                                                "EMail Address",
                                                "OU",
                                                "L",
                                                "S",
                                                "SA",
                                                "Physical Delivery Office Name",
                                                "Postal Code",
                                                "Postal Office Box"};

constexpr Name kApplicationProcessOptional[] = {"Description", "See Also", "OU", "L"};
constexpr Name kApplicationEntityBase[] = {"Application Entity"};
// "Directory System Agent" has an empty mandatory list of its own but inherits this one, so it too
// needs a "Presentation Address".
constexpr Name kApplicationEntityMandatory[] = {"CN", "Presentation Address"};
constexpr Name kApplicationEntityOptional[] = {
    "Supported Application Context", "Description", "See Also", "O", "OU", "L"};
constexpr Name kDirectorySystemAgentOptional[] = {"Network Address", "Status"};

constexpr Name kDeviceBase[] = {"Device"};
// Held by computers and printers alike through their base. "Device" is abstract, so no entry is
// created as a bare device.
constexpr Name kDeviceOptional[] = {"Description", "L",     "Network Address", "O",
                                    "OU",          "Owner", "See Also",        "Serial Number"};
constexpr Name kComputerOptional[] = {"Operator", "Server", "Status"};
// "Network Address" comes from "Device"; only the restriction on it is the printer's own.
constexpr Name kPrinterOptional[] = {"Host Device",
                                     "Memory",
                                     "Network Address Restriction",
                                     "Notify",
                                     "Operator",
                                     "Page Description Language",
                                     "Print Server",
                                     "Printer Configuration",
                                     "Print Job Configuration",
                                     "Queue",
                                     "Status",
                                     "Supported Typefaces"};

constexpr Name kServerBase[] = {"Server"};
// The security and account fields also appear in kUserOptional. "Server" and "User" have no base
// in common except "Top", so a field meant for both must be kept in both lists.
constexpr Name kServerOptional[] = {"Description",
                                    "L",
                                    "O",
                                    "OU",
                                    "See Also",
                                    "Network Address",
                                    "Status",
                                    "Version",
                                    "Host Device",
                                    "Operator",
                                    "Resource",
                                    "Security Equals",
                                    "Public Key",
                                    "Account Balance",
                                    "Allow Unlimited Credit",
                                    "Minimum Account Balance"};
// Shared by "Directory Server" and "Messaging Server".
constexpr Name kSupportedConnections[] = {"Supported Connections"};
constexpr Name kPrintServerOptional[] = {"Device", "Queue"};

constexpr Name kResourceBase[] = {"Resource"};
// Reaches "Directory Map", "Queue" and "Volume" through their base, and "Bindery Queue" by way of
// "Queue".
constexpr Name kResourceOptional[] = {"Description", "Host Resource Name", "L", "O", "OU",
                                      "See Also"};
constexpr Name kVolumeMandatory[] = {"Host Server"};
constexpr Name kVolumeOptional[] = {"Status"};
constexpr Name kQueueBase[] = {"Queue"};
// Also binds "Bindery Queue", which is based on "Queue".
constexpr Name kQueueMandatory[] = {"Queue Directory"};
constexpr Name kQueueOptional[] = {"Device", "Operator", "Server", "Network Address"};
// Both layouts that use this list also require both fields. "Bindery Object" lists them itself,
// while "Bindery Queue" gets "CN" from "Resource" and adds "Bindery Type".
constexpr Name kBinderyNaming[] = {"CN", "Bindery Type"};
// Traced up the chain through "Queue", "Resource" and "Top", a bindery queue must carry "Bindery
// Type", "Queue Directory", "CN" and "Object Class".
constexpr Name kBinderyQueueMandatory[] = {"Bindery Type"};
// Both fields are single valued, so a map names one path and one host server.
constexpr Name kDirectoryMapMandatory[] = {"Host Server", "Path"};

// A profile must have the "Login Script" that is merely optional for users, templates,
// organizations and units.
constexpr Name kProfileMandatory[] = {"CN", "Login Script"};
constexpr Name kProfileOptional[] = {"Description", "L", "O", "OU", "See Also", "Full Name"};

constexpr Name kBinderyObjectMandatory[] = {"CN", "Bindery Type", "Bindery Object Restriction"};
// Multi valued, so one bindery object can hold several properties.
constexpr Name kBinderyObjectOptional[] = {"Bindery Property"};

constexpr Name kCertificationAuthorityMandatory[] = {"CN", "CA Certificate"};
// Shared by "Certification Authority" and "CRL Distribution Point". The two revocation lists are
// single valued, so an entry holds at most one of each.
constexpr Name kRevocationOptional[] = {"Certificate Revocation List", "Authority Revocation List",
                                        "Description", "See Also"};

// A template is based on "Top", not on "User", so the user settings it may hold are repeated here.
// Fields that record one user's state, such as "Login Time" or "Locked By Intruder", are left out.
constexpr Name kTemplateOptional[] = {"Member",
                                      "Group Membership",
                                      "Security Equals",
                                      "Profile",
                                      "Home Directory",
                                      "Login Script",
                                      "Language",
                                      "Password Required",
                                      "Password Minimum Length",
                                      "Password Expiration Interval",
                                      "Login Grace Limit",
                                      "Login Maximum Simultaneous",
                                      "Login Allowed Time Map",
                                      "Description",
                                      "See Also"};

// Based on "Top", so the contact fields are repeated from the person lists, and no "Surname" is
// demanded.
constexpr Name kExternalEntityOptional[] = {
    "EMail Address",  "Description",      "See Also",
    "Postal Address", "Telephone Number", "Facsimile Telephone Number",
    "Title",          "Given Name",       "Mailbox ID"};

constexpr BaseLayout kLayouts[] = {
    {"Top", kAbstract, kEmpty, kEmpty, kEmpty, kTopMandatory, kTopOptional},
    {"Alias", kLeaf, kTop, kInAnyContainer, kAnyNaming, kAliasMandatory, kEmpty},
    {"Application Entity", kLeaf, kTop, kInOrganisations, kCN, kApplicationEntityMandatory,
     kApplicationEntityOptional},
    {"Application Process", kLeaf, kTop, kInOrganisations, kCN, kCN, kApplicationProcessOptional},
    {"Bindery Object", kAbstract, kTop, kInOrganisations, kBinderyNaming, kBinderyObjectMandatory,
     kBinderyObjectOptional},
    {"Bindery Queue", kLeaf, kQueueBase, kInOrganisations, kBinderyNaming, kBinderyQueueMandatory,
     kEmpty},
    {"Certification Authority", kLeaf, kTop, kInOrganisations, kCN,
     kCertificationAuthorityMandatory, kRevocationOptional},
    {"Computer", kLeaf, kDeviceBase, kInOrganisations, kCN, kEmpty, kComputerOptional},
    {"Country", kContainer, kTop, kCountryContainment, kCountryNaming, kCountryNaming, kDescribed},
    {"CRL Distribution Point", kLeaf, kTop, kInOrganisations, kCN, kCN, kRevocationOptional},
    {"Device", kAbstract, kTop, kInOrganisations, kCN, kCN, kDeviceOptional},
    {"Directory Map", kLeaf, kResourceBase, kInOrganisations, kCN, kDirectoryMapMandatory, kEmpty},
    {"Directory Server", kLeaf, kServerBase, kInOrganisations, kCN, kEmpty, kSupportedConnections},
    {"Directory System Agent", kLeaf, kApplicationEntityBase, kInOrganisations, kCN, kEmpty,
     kDirectorySystemAgentOptional},
    {"Distribution List", kLeaf, kTop, kInOrganisations, kCN, kCN, kDistributionListOptional},
    {"Domain", kContainer, kTop, kDomainContainment, kDomainNaming, kDomainNaming, kDomainOptional},
    {"External Entity", kLeaf, kTop, kInOrganisations, kOrganizationalPersonNaming, kCN,
     kExternalEntityOptional},
    {"Group", kLeaf, kTop, kInOrganisations, kCN, kCN, kGroupOptional},
    {"Locality", kContainer, kTop, kLocalityContainment, kLocalityNaming, kEmpty,
     kLocalityOptional},
    {"Message Routing Group", kLeaf, kGroupBase, kInOrganisations, kCN, kEmpty,
     kMessageRoutingGroupOptional},
    {"Messaging Server", kLeaf, kServerBase, kInOrganisations, kCN, kEmpty, kSupportedConnections},
    {"Organization", kContainer, kTop, kOrganizationContainment, kOrganizationNaming,
     kOrganizationNaming, kOrganisationOptional},
    {"Organizational Person", kAbstract, kPersonBase, kInOrganisations, kOrganizationalPersonNaming,
     kEmpty, kOrganizationalPersonOptional},
    {"Organizational Role", kLeaf, kTop, kInOrganisations, kCN, kCN, kOrganizationalRoleOptional},
    {"Organizational Unit", kContainer, kTop, kOrganizationalUnitContainment,
     kOrganizationalUnitNaming, kOrganizationalUnitNaming, kOrganisationOptional},
    {"Partition", kAbstract, kTop, kInAnyContainer, kEmpty, kEmpty, kPartitionOptional},
    {"Person", kAbstract, kTop, kInOrganisations, kCN, kPersonMandatory, kPersonOptional},
    {"Print Server", kLeaf, kServerBase, kInOrganisations, kCN, kEmpty, kPrintServerOptional},
    {"Printer", kLeaf, kDeviceBase, kInOrganisations, kCN, kEmpty, kPrinterOptional},
    {"Profile", kLeaf, kTop, kInOrganisations, kCN, kProfileMandatory, kProfileOptional},
    {"Queue", kLeaf, kResourceBase, kInOrganisations, kCN, kQueueMandatory, kQueueOptional},
    {"Residential Person", kLeaf, kPersonBase, kResidentialPersonContainment, kCN,
     kResidentialPersonMandatory, kResidentialPersonOptional},
    {"Resource", kAbstract, kTop, kInOrganisations, kCN, kCN, kResourceOptional},
    {"Server", kAbstract, kTop, kInOrganisations, kCN, kCN, kServerOptional},
    {"Template", kLeaf, kTop, kInOrganisations, kCN, kCN, kTemplateOptional},
    {kTreeRootLayout, kLayoutContainer | kLayoutNotRemovable, kTop, kEmpty, kTreeRootNaming, kEmpty,
     kTreeRootNaming},
    {"Unknown", kAbstract, kTop, kInAnyContainer, kEmpty, kEmpty, kEmpty},
    {"User", kLeaf, kOrganizationalPersonBase, kInOrganisations, kUserNaming, kEmpty,
     kUserOptional},
    {"Volume", kLeaf, kResourceBase, kInOrganisations, kCN, kVolumeMandatory, kVolumeOptional},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed here.
std::span<const BaseLayout> BaseLayouts() { return kLayouts; }

std::span<const BaseFieldType> BaseFieldTypes() { return kFieldTypes; }

// The result points into the constant table: the caller does not own it, and it stays valid for
// the life of the process. "user" finds the row "User".
const BaseLayout* FindBaseLayout(std::string_view name) {
  // Scans from the first row and stops at the first match, so a second row whose name differs only
  // in case would not be found.
  auto it = std::ranges::find_if(
      kLayouts, [name](const BaseLayout& l) { return EqualsNoCase(l.name, name); });
  // The end must be tested first, since it lies one past the last row and cannot be dereferenced.
  return it == std::end(kLayouts) ? nullptr : &*it;
}

// Knows just the spellings of the table, with no synonyms: "cn" finds "CN", but "Common Name"
// gives null.
const BaseFieldType* FindBaseFieldType(std::string_view name) {
  // A linear search over the whole table when the name is unknown; nothing here depends on the
  // rows being sorted.
  auto it = std::ranges::find_if(
      kFieldTypes, [name](const BaseFieldType& f) { return EqualsNoCase(f.name, name); });
  return it == std::end(kFieldTypes) ? nullptr : &*it;
}

}  // namespace dircli::store
