// The value objects' class records (ProgIDs "RiVizLib.<class>") and type library records, added in one place.
#include "values/value_object_classes.h"

#include "automation/class_registry.h"
#include "automation/type_library.h"
#include "values/kr_acl.h"
#include "values/kr_email_address.h"
#include "values/kr_hold.h"
#include "values/kr_net_address.h"
#include "values/kr_octet_string.h"
#include "values/kr_path.h"
#include "values/kr_postal_address.h"
#include "values/kr_time_stamp.h"
#include "values/kr_typed_name.h"

namespace riviz {

namespace {

// Describes the value object classes and their enumerations to the module. One static table holds
// a row per class with its names, class id, creator and dispatch table, and RegisterValueClasses
// walks it, adding each row to the class registry and the flagged rows to the type library as
// coclasses. The three enumerations are built on first use and added after the walk. A new value
// object therefore needs only its header and a row here.
struct ValueClass {
  const char* name;
  const char* prog_id;
  // The same id goes to the registry and to the coclass record, so both describe one class. COM
  // clients bind by this id, so changing it cuts off those already built.
  CLSID clsid;
  CreateFunction create;
  // A function, so a row can be set up without the dispatch table itself; it is called during
  // registration, and only for rows that go into the type library.
  const DispatchTable& (*table)();
  const char* help;
  bool in_type_library;
};

// Gives each class a creator of the same signature by converting its Ref<T> to Ref<IDispatch>, so
// that the address fits the create field whatever T is.
template <class T>
Ref<IDispatch> CreateValueObject() {
  return T::Create();
}

// clang-format off
const ValueClass kValueClasses[] = {
    {"KrACL", "RiVizLib.KrACL",
     {0x1AEDFF2D, 0x0266, 0x4CC6, {0xAD, 0x2A, 0x86, 0x5C, 0xFA, 0x60, 0x2D, 0x48}},
     &CreateValueObject<KrACL>, &KrACL::Table, "An access-control entry", true},
    {"KrEMailAddress", "RiVizLib.KrEMailAddress",
     {0x49AA7819, 0xE327, 0x4E73, {0x9F, 0x09, 0x31, 0x46, 0x74, 0x48, 0x42, 0xBE}},
     &CreateValueObject<KrEMailAddress>, &KrEMailAddress::Table, "An e-mail address", true},
    // A hold is creatable but not described: no field yields or accepts one.
    {"KrHold", "RiVizLib.KrHold",
     {0x41EE17E6, 0xD3B5, 0x4990, {0x84, 0x18, 0x0D, 0xAE, 0xB7, 0xF2, 0xC4, 0xD1}},
     &CreateValueObject<KrHold>, &KrHold::Table, "A hold on an entry", false},
    {"KrNetAddress", "RiVizLib.KrNetAddress",
     {0x3FDFD63A, 0x63DA, 0x4A75, {0xB3, 0x31, 0xA4, 0x57, 0xF6, 0xD9, 0x57, 0x6E}},
     &CreateValueObject<KrNetAddress>, &KrNetAddress::Table, "A network address", true},
    {"KrOctetString", "RiVizLib.KrOctetString",
     {0x2E65344D, 0x9762, 0x470B, {0xA6, 0x22, 0x9A, 0x1D, 0x87, 0xEF, 0x82, 0xF7}},
     &CreateValueObject<KrOctetString>, &KrOctetString::Table, "An octet string", true},
    {"KrPath", "RiVizLib.KrPath",
     {0x5D59845C, 0x33E0, 0x4E46, {0xA9, 0xE5, 0x35, 0xE4, 0x38, 0xAB, 0xAB, 0x40}},
     &CreateValueObject<KrPath>, &KrPath::Table, "A path on a volume", true},
    {"KrPostalAddress", "RiVizLib.KrPostalAddress",
     {0x03EABD38, 0xC0DF, 0x4025, {0x8E, 0x58, 0xA9, 0x4E, 0xB6, 0x9A, 0xBC, 0xD3}},
     &CreateValueObject<KrPostalAddress>, &KrPostalAddress::Table, "A postal address", true},
    {"KrTimeStamp", "RiVizLib.KrTimeStamp",
     {0xCBA961E5, 0x65DE, 0x4064, {0xAD, 0x05, 0x44, 0x6B, 0xB9, 0xB2, 0x06, 0xDC}},
     &CreateValueObject<KrTimeStamp>, &KrTimeStamp::Table, "A time stamp with an event id", true},
    {"KrTypedName", "RiVizLib.KrTypedName",
     {0x06F0E1D8, 0x5ABD, 0x4812, {0x88, 0x11, 0x22, 0xBF, 0x6D, 0xB7, 0xAC, 0x00}},
     &CreateValueObject<KrTypedName>, &KrTypedName::Table,
     "An entry name with a level and an interval", true},
};
// clang-format on

const EnumInfo& PrivilegesEnum() {
  // Built on the first call and kept for the life of the module; later calls return the same
  // object. Two sets of bits share this enumeration, so a number has meaning only with its set: 1
  // is EntryBrowse or FieldCompare. EntryMask is 1+2+4+8+16 = 31 and FieldMask is 1+2+4+8+32 = 47,
  // so the supervisor bit is 16 for entries but 32 for fields. A bit added to either set must be
  // added to its mask too.
  static const EnumInfo info{
      "KrPrivileges",
      {0x7BE64A5E, 0xAD51, 0x4C31, {0xB9, 0xA5, 0x5A, 0x40, 0x6E, 0x19, 0xAE, 0x54}},
      "Constants for KrACL.Privileges",
      0,
      {{"EntryBrowse", 1},
       {"EntryAdd", 2},
       {"EntryDelete", 4},
       {"EntryRename", 8},
       {"EntrySupervisor", 16},
       {"EntryMask", 31},
       {"FieldCompare", 1},
       {"FieldRead", 2},
       {"FieldWrite", 4},
       {"FieldSelf", 8},
       {"FieldSupervisor", 32},
       {"FieldMask", 47}}};
  return info;
}

// The numbers come from the AT_ constants themselves, so the published values follow their
// definitions. AT_COUNT is a count and not an address type, and it alone carries a help text of
// its own.
const EnumInfo& NetAddressTypeEnum() {
  static const EnumInfo info{
      "KrNetAddressType",
      {0xECD812DD, 0xED63, 0x4AC9, {0xAF, 0xE6, 0xBA, 0x4B, 0xE8, 0x79, 0x1C, 0xF7}},
      "Constants for KrNetAddress.Type",
      0,
      {{"AT_IPX", AT_IPX},
       {"AT_IP", AT_IP},
       {"AT_SDLC", AT_SDLC},
       {"AT_TOKENRING_ETHERNET", AT_TOKENRING_ETHERNET},
       {"AT_OSI", AT_OSI},
       {"AT_APPLETALK", AT_APPLETALK},
       {"AT_NETBEUI", AT_NETBEUI},
       {"AT_SOCKADDR", AT_SOCKADDR},
       {"AT_UDP", AT_UDP},
       {"AT_TCP", AT_TCP},
       {"AT_UDP6", AT_UDP6},
       {"AT_TCP6", AT_TCP6},
       {"AT_COUNT", AT_COUNT, "Returns the maximum number of network address types defined."}}};
  return info;
}

// Takes its numbers from the KRNS_ constants in the same way; a name space added there stays
// unseen by automation clients until it is listed here.
const EnumInfo& NameSpaceTypeEnum() {
  static const EnumInfo info{
      "KrNameSpaceType",
      {0x00A4CBAE, 0xF207, 0x4091, {0xA4, 0x91, 0x22, 0x6A, 0x4D, 0xB5, 0x02, 0xA1}},
      "Constants for KrPath.NameSpaceType",
      0,
      {{"KRNS_DOS", KRNS_DOS},
       {"KRNS_MACINTOSH", KRNS_MACINTOSH},
       {"KRNS_UNIX", KRNS_UNIX},
       {"KRNS_FTAM", KRNS_FTAM},
       {"KRNS_LONG", KRNS_LONG}}};
  return info;
}

}  // namespace

// Both targets are filled from the same rows, which keeps a class's name and id equal in the
// registry and the library.
void RegisterValueClasses(ClassRegistry& classes, TypeLibrary& library) {
  for (const ValueClass& c : kValueClasses) {
    // Add refuses a ProgID or class id already taken, so a second call adds nothing.
    static_cast<void>(classes.Add(ClassInfo{c.name, c.clsid, c.prog_id, c.create}));
    // Runs whatever Add answered above, so a class whose id was already registered is still
    // offered to the library. A row with the flag off can be created by ProgID but has no coclass.
    if (c.in_type_library) library.AddCoclass(CoclassInfo{c.name, c.clsid, &c.table(), c.help});
  }
  // The enumerations belong to no row, so they are added once each, outside the loop.
  library.AddEnum(PrivilegesEnum());
  library.AddEnum(NetAddressTypeEnum());
  library.AddEnum(NameSpaceTypeEnum());
}

}  // namespace riviz
