// The string table: every string resource of the module by id (messages 600 to 831 and the rest).
//
// One list, RIVIZ_STRINGS, gives each string its constant and its text; the
// constants, the table and LoadString all come from it, so a row added there is
// known everywhere at once. Ids without a row have no string. Messages carry at
// most one placeholder, "%s" (a text) or "%d" (a signed number), which the
// Format functions fill; the argument is copied in as it is and never read as a
// format. Threading: constant data and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace riviz {

using StringId = std::uint32_t;

// X(constant, id, text), ids ascending.
#define RIVIZ_STRINGS(X)                                                                          \
  X(IDS_CONTROL_NAME, 1, "Talvane Directory Control")                                             \
  X(IDS_PPG_TREE_CONTEXT, 2, "RiViz Tree and Context Property Page")                              \
  X(IDS_PPG_LAYOUTS, 3, "RiViz Layouts Browser Property Page")                                    \
  X(IDS_PPG_FIELD_TYPES, 4, "RiViz Field Types Browser Property Page")                            \
  X(IDS_PPG_FILTERS, 5, "RiViz Filters Property Page")                                            \
  X(IDS_PPG_FULL_NAME_CAPTION, 100, "Full Name")                                                  \
  X(IDS_PPG_LAYOUTS_CAPTION, 101, "Layouts Browser")                                              \
  X(IDS_PPG_FIELD_TYPES_CAPTION, 102, "Field Types Browser")                                      \
  X(IDS_PPG_FILTERS_CAPTION, 103, "Filters")                                                      \
  X(IDS_GENERIC_PICTURE, 120, "Generic KTR Object (default)")                                     \
  /* 121 to 156: the standard layouts of the base schema, in alphabetical order, whose   \
     pictures are rows 1 to 36 of the picture table. Left out: "Top", "Partition" and  \
     "Unknown", which no entry shows as its own kind, so their entries take row 0. */        \
  X(IDS_PICTURE_ALIAS, 121, "Alias")                                                              \
  X(IDS_PICTURE_APPLICATION_ENTITY, 122, "Application Entity")                                    \
  X(IDS_PICTURE_APPLICATION_PROCESS, 123, "Application Process")                                  \
  X(IDS_PICTURE_BINDERY_OBJECT, 124, "Bindery Object")                                            \
  X(IDS_PICTURE_BINDERY_QUEUE, 125, "Bindery Queue")                                              \
  X(IDS_PICTURE_CERTIFICATION_AUTHORITY, 126, "Certification Authority")                          \
  X(IDS_PICTURE_COMPUTER, 127, "Computer")                                                        \
  X(IDS_PICTURE_COUNTRY, 128, "Country")                                                          \
  X(IDS_PICTURE_CRL_DISTRIBUTION_POINT, 129, "CRL Distribution Point")                            \
  X(IDS_PICTURE_DEVICE, 130, "Device")                                                            \
  X(IDS_PICTURE_DIRECTORY_MAP, 131, "Directory Map")                                              \
  X(IDS_PICTURE_DIRECTORY_SERVER, 132, "Directory Server")                                        \
  X(IDS_PICTURE_DIRECTORY_SYSTEM_AGENT, 133, "Directory System Agent")                            \
  X(IDS_PICTURE_DISTRIBUTION_LIST, 134, "Distribution List")                                      \
  X(IDS_PICTURE_DOMAIN, 135, "Domain")                                                            \
  X(IDS_PICTURE_EXTERNAL_ENTITY, 136, "External Entity")                                          \
  X(IDS_PICTURE_GROUP, 137, "Group")                                                              \
  X(IDS_PICTURE_LOCALITY, 138, "Locality")                                                        \
  X(IDS_PICTURE_MESSAGE_ROUTING_GROUP, 139, "Message Routing Group")                              \
  X(IDS_PICTURE_MESSAGING_SERVER, 140, "Messaging Server")                                        \
  X(IDS_PICTURE_ORGANIZATION, 141, "Organization")                                                \
  X(IDS_PICTURE_ORGANIZATIONAL_PERSON, 142, "Organizational Person")                              \
  X(IDS_PICTURE_ORGANIZATIONAL_ROLE, 143, "Organizational Role")                                  \
  X(IDS_PICTURE_ORGANIZATIONAL_UNIT, 144, "Organizational Unit")                                  \
  X(IDS_PICTURE_PERSON, 145, "Person")                                                            \
  X(IDS_PICTURE_PRINT_SERVER, 146, "Print Server")                                                \
  X(IDS_PICTURE_PRINTER, 147, "Printer")                                                          \
  X(IDS_PICTURE_PROFILE, 148, "Profile")                                                          \
  X(IDS_PICTURE_QUEUE, 149, "Queue")                                                              \
  X(IDS_PICTURE_RESIDENTIAL_PERSON, 150, "Residential Person")                                    \
  X(IDS_PICTURE_RESOURCE, 151, "Resource")                                                        \
  X(IDS_PICTURE_SERVER, 152, "Server")                                                            \
  X(IDS_PICTURE_TEMPLATE, 153, "Template")                                                        \
  X(IDS_PICTURE_TREE_ROOT, 154, "Tree Root")                                                      \
  X(IDS_PICTURE_USER, 155, "User")                                                                \
  X(IDS_PICTURE_VOLUME, 156, "Volume")                                                            \
  X(IDS_DIR_API_ERROR, 600, "Directory Services API error: %d")                                   \
  X(IDS_ENTRY_NOT_FOUND, 601, "Directory entry not found")                                        \
  X(IDS_FIELD_DATA_NOT_FOUND, 602, "Directory field data not found")                              \
  X(IDS_FIELD_NOT_FOUND, 603, "Directory field not found")                                        \
  X(IDS_LAYOUT_NOT_FOUND, 604, "Directory layout not found")                                      \
  X(IDS_PARTITION_NOT_FOUND, 605, "Directory partition not found")                                \
  X(IDS_ENTRY_EXISTS, 606, "Directory entry already exists")                                      \
  X(IDS_ILLEGAL_FIELD, 608, "Illegal directory field")                                            \
  X(IDS_MANDATORY_FIELD_MISSING, 609, "Mandatory directory field is missing")                     \
  X(IDS_ILLEGAL_NAME, 610, "Illegal Directory Services Name")                                     \
  X(IDS_CONTAINMENT_VIOLATION, 611, "Cannot create objects of this layout within this container") \
  X(IDS_SINGLE_VALUED_FIELD, 612, "This field may have only one value")                           \
  X(IDS_SYNTAX_VIOLATION, 613, "Syntax violation")                                                \
  X(IDS_VALUE_EXISTS, 614, "Field value already exists")                                          \
  X(IDS_FIELD_EXISTS, 615, "Directory field already exists")                                      \
  X(IDS_NOT_REMOVABLE, 643, "Layout or field type is not removable")                              \
  X(IDS_IN_USE, 644, "Layout or field type is in use")                                            \
  X(IDS_LAYOUT_EXISTS, 645, "Directory layout already exists")                                    \
  X(IDS_ACCESS_DENIED, 669, "Access denied")                                                      \
  X(IDS_NO_RIGHTS, 672, "Directory access violation--no rights")                                  \
  X(IDS_CANNOT_GET_SET_FIELD, 800, "Cannot get or set this field")                                \
  X(IDS_NULL_NOT_ALLOWED, 802, "Can't use a Null value for this field")                           \
  X(IDS_INVALID_OBJECT, 803, "Invalid object")                                                    \
  X(IDS_UNKNOWN_SERVER, 804, "Unknown Server")                                                    \
  X(IDS_INVALID_DIRECTORY_NAME, 805, "Invalid directory name")                                    \
  X(IDS_NOT_STREAM_FIELD, 806, "Field '%s' is not of type KrStream")                              \
  X(IDS_TEMP_FILE_FAILED, 807, "Unable to create temporary file")                                 \
  X(IDS_STREAM_LOAD_FAILED, 808, "Error loading stream attribute from file")                      \
  X(IDS_STREAM_SAVE_FAILED, 809, "Error saving stream attribute to file")                         \
  X(IDS_LAYOUT_NOT_CREATABLE, 811, "Layout '%s' is not creatable")                                \
  X(IDS_FIELD_TYPE_NEEDS_SYNTAX, 812, "Must set a valid syntax before adding field type")         \
  X(IDS_FIELD_TYPE_NEEDS_NAME, 813, "Must set 'name' property before adding field type")          \
  X(IDS_ONLY_OPTIONAL_FIELDS, 814, "Only optional fields may be added to existing layouts")       \
  X(IDS_LAYOUT_NEEDS_NAME, 815, "Must set 'name' property before adding layout")                  \
  X(IDS_LAYOUT_NEEDS_BASED_ON, 816, "Must set 'BasedOn' property before adding layout")           \
  X(IDS_ITERATOR_WRITE_ONLY, 817, "Can't read items; iterator is write-only")                     \
  X(IDS_REQUIRED_FIELD_MISSING, 818, "Must supply value for required field '%s'")                 \
  X(IDS_INVALID_CONNECTION, 819, "Invalid network connection")                                    \
  X(IDS_NEED_OLD_PASSWORD, 820, "No rights--must supply old password")                            \
  X(IDS_INVALID_FULL_NAME, 821, "Invalid full name")                                              \
  X(IDS_OTHER_TREE, 822, "Cannot reference entries from another tree")                            \
  X(IDS_NEGATIVE_SEARCH_LIMIT, 824, "Search limit should not be a negative value.")               \
  X(IDS_NO_MORE_ENTRIES, 825, "No more entries.")                                                 \
  X(IDS_FIND_NOT_CALLED, 826, "FindEntry is not called.")                                         \
  X(IDS_NEEDS_KTR8, 827, "Requires a Korvel client with KTR 8 features.")                         \
  X(IDS_INVALID_KTR8_INDEX, 828, "Invalid KTR 8 Index.")                                          \
  X(IDS_NOT_SORTED, 829, "The entries are not sorted.")                                           \
  /* two blanks after "Field", as the message has always read */                                  \
  X(IDS_VALUE_TOO_LARGE, 830, "Field  value is larger than the maximum size allowed.")            \
  X(IDS_ZERO_BYTE_IN_TEXT, 831, "Text may not contain a zero byte")                               \
  X(IDS_CLIENT_LIBRARY, 1000, "DIRCLI32.DLL")

#define RIVIZ_DECLARE_STRING_ID(name, id, text) inline constexpr StringId name = id;
RIVIZ_STRINGS(RIVIZ_DECLARE_STRING_ID)
#undef RIVIZ_DECLARE_STRING_ID

struct StringEntry {
  StringId id;
  std::string_view text;
};

// Every row, ids ascending.
std::span<const StringEntry> StringTable();

// The string of id; nothing when the table has no such string.
std::optional<std::string_view> LoadString(StringId id);

// pattern with its first "%s" (FormatText) or "%d" (FormatNumber) replaced by the
// argument; every other character, "%" included, is kept as it is. A pattern
// without the placeholder comes back unchanged.
std::string FormatText(std::string_view pattern, std::string_view arg);
std::string FormatNumber(std::string_view pattern, std::int32_t number);

// LoadString, then FormatText or FormatNumber: FormatString(600, -607) is
// "Directory Services API error: -607". Nothing for an id without a string.
std::optional<std::string> FormatString(StringId id, std::string_view arg);
std::optional<std::string> FormatString(StringId id, std::int32_t number);

}  // namespace riviz
