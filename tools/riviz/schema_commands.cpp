// riviz layouts, fieldtypes and pictures: the control's Layouts, FieldTypes and Pictures collections.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/temp_file.h"
#include "tools/riviz/command.h"
#include "tools/riviz/json_line.h"
#include "tools/riviz/late_call.h"
#include "tools/riviz/session.h"
#include "tools/terminal_text.h"

namespace riviz::cli {
namespace {

// Item(i) for every position of a collection, as a script walks it.
std::vector<Ref<IDispatch>> ItemsOf(IDispatch* collection) {
  // Positions run from 0 to Count - 1. Count is read once before the walk, and a collection with
  // none gives an empty vector.
  std::vector<Ref<IDispatch>> items;
  const std::int32_t count = IntegerOf(Get(collection, "Count"));
  for (std::int32_t i = 0; i < count; ++i) {
    items.push_back(ObjectOf(Call(collection, "Item", Args(Variant(i)))));
  }
  return items;
}

// Shorthand for a late-bound read: the property is looked up by name at run time, so a misspelt
// name compiles and shows only when the command runs.
std::string Text(IDispatch* object, std::string_view property) {
  return TextOf(Get(object, property));
}
bool Flag(IDispatch* object, std::string_view property) { return BooleanOf(Get(object, property)); }
const char* YesNo(bool flag) { return flag ? "yes" : "no"; }

// The layout's flags as words: "container creatable removable".
std::string LayoutMarks(bool container, bool createable, bool removable) {
  // The space goes before each word but the first, so container and removable give "container
  // removable", and no flag set gives an empty string. The words keep the order of the list below.
  std::string marks;
  for (auto [set, word] : {std::pair{container, "container"}, std::pair{createable, "creatable"},
                           std::pair{removable, "removable"}}) {
    if (!set) continue;
    if (!marks.empty()) marks += ' ';
    marks += word;
  }
  return marks;
}

// Item gets a name here and a position in ItemsOf; the type of the Variant tells the two apart.
int ShowLayout(Invocation& in, IDispatch* layouts, std::string_view name) {
  Ref<IDispatch> layout = ObjectOf(Call(layouts, "Item", Args(Variant(name))));
  // Borrowed from layout, which holds the reference until the function returns.
  IDispatch* l = layout.get();
  Ref<IDispatch> fields = ObjectOf(Get(l, "Fields"));
  struct FieldRow {
    std::string name, type;
    bool optional;
  };
  // The fields are read in full before anything is printed, so a failure among them leaves no
  // half-written layout. Both output forms then use the same rows.
  std::vector<FieldRow> rows;
  for (const Ref<IDispatch>& field : ItemsOf(fields.get())) {
    rows.push_back(
        {Text(field.get(), "Name"), Text(field.get(), "TypeName"), Flag(field.get(), "Optional")});
  }
  if (in.json()) {
    std::string array = "[";
    for (const FieldRow& row : rows) {
      // The array text starts as "[", so a length above 1 means an object is already there and a
      // comma is due. No fields give "[]".
      if (array.size() > 1) array += ',';
      array += JsonLine()
                   .Text("name", row.name)
                   .Boolean("optional", row.optional)
                   .Text("type_name", row.type)
                   .str();
    }
    // The fields go in through Raw because they are already JSON; as Text they would become one
    // quoted string. The key "createable" follows the spelling of the property, while the readable
    // forms say "creatable".
    in.out << JsonLine()
                  .Text("name", Text(l, "Name"))
                  .Text("based_on", Text(l, "BasedOn"))
                  .Text("containment", Text(l, "Containment"))
                  .Boolean("container", Flag(l, "Container"))
                  .Boolean("createable", Flag(l, "Createable"))
                  .Boolean("removable", Flag(l, "Removable"))
                  .Text("image_index", Text(l, "ImageIndex"))
                  .Raw("fields", array + "]")
                  .str()
           << '\n';
    return kExitOk;
  }
  std::vector<std::vector<std::string>> lines = {{"Name:", Text(l, "Name")},
                                                 {"Based on:", Text(l, "BasedOn")},
                                                 {"Containment:", Text(l, "Containment")},
                                                 {"Container:", YesNo(Flag(l, "Container"))},
                                                 {"Creatable:", YesNo(Flag(l, "Createable"))},
                                                 {"Removable:", YesNo(Flag(l, "Removable"))},
                                                 {"Picture:", Text(l, "ImageIndex")},
                                                 {"Fields:", std::to_string(rows.size())}};
  WriteColumns(in.out, lines);
  std::vector<std::vector<std::string>> field_lines;
  for (const FieldRow& row : rows) {
    // The indent is part of the first cell, which sets the field names off from the labels above.
    field_lines.push_back({"  " + row.name, row.optional ? "optional" : "mandatory", row.type});
  }
  WriteColumns(in.out, field_lines);
  return kExitOk;
}

int RunLayouts(Invocation& in) {
  // The place is set before Layouts is fetched, because the command describes the default tree.
  // RunFieldTypes and RunPictures begin the same way.
  in.session.Place("");
  Ref<IDispatch> layouts = ObjectOf(Get(in.session.control(), "Layouts"));
  // An empty name counts as no name, so it lists all layouts instead of asking for one called "".
  if (!in.Positional(0).empty()) return ShowLayout(in, layouts.get(), in.Positional(0));
  std::vector<std::vector<std::string>> rows;
  for (const Ref<IDispatch>& layout : ItemsOf(layouts.get())) {
    IDispatch* l = layout.get();
    const bool container = Flag(l, "Container"), createable = Flag(l, "Createable"),
               removable = Flag(l, "Removable");
    // JSON lines are written as each layout is read, while the table is kept back until its rows
    // are complete. An error midway can thus leave some JSON lines printed but no table.
    if (in.json()) {
      in.out << JsonLine()
                    .Text("name", Text(l, "Name"))
                    .Boolean("container", container)
                    .Boolean("createable", createable)
                    .Boolean("removable", removable)
                    .str()
             << '\n';
    } else {
      rows.push_back({Text(l, "Name"), LayoutMarks(container, createable, removable)});
    }
  }
  WriteColumns(in.out, rows);
  return kExitOk;
}

int RunFieldTypes(Invocation& in) {
  in.session.Place("");
  Ref<IDispatch> types = ObjectOf(Get(in.session.control(), "FieldTypes"));
  // Holds either the whole collection or the one named type, so that a single loop reads the
  // properties for both.
  std::vector<Ref<IDispatch>> items;
  if (in.Positional(0).empty()) {
    items = ItemsOf(types.get());
  } else {
    items.push_back(ObjectOf(Call(types.get(), "Item", Args(Variant(in.Positional(0))))));
  }
  std::vector<std::vector<std::string>> rows;
  for (const Ref<IDispatch>& item : items) {
    IDispatch* t = item.get();
    const std::string name = Text(t, "Name"), syntax_name = Text(t, "SyntaxName");
    const std::int32_t syntax = IntegerOf(Get(t, "Syntax"));
    const bool single = Flag(t, "SingleValued"), removable = Flag(t, "Removable");
    if (in.json()) {
      in.out << JsonLine()
                    .Text("name", name)
                    .Integer("syntax", syntax)
                    .Text("syntax_name", syntax_name)
                    .Text("type_name", Text(t, "TypeName"))
                    .Boolean("single_valued", single)
                    .Boolean("removable", removable)
                    .str()
             << '\n';
    } else if (items.size() == 1 && !in.Positional(0).empty()) {
      // The labelled form needs a name on the command line as well as a single item; otherwise a
      // collection of just one type would be listed in a different shape from a longer one.
      WriteColumns(in.out, std::vector<std::vector<std::string>>{
                               {"Name:", name},
                               {"Syntax:", std::to_string(syntax) + " " + syntax_name},
                               {"Type:", Text(t, "TypeName")},
                               {"Single valued:", YesNo(single)},
                               {"Removable:", YesNo(removable)}});
    } else {
      rows.push_back(
          {name, syntax_name, single ? "single" : "multi", removable ? "removable" : ""});
    }
  }
  WriteColumns(in.out, rows);
  return kExitOk;
}

// Where the picture at position i goes: 00.png, 01.png, ... in folder.
std::string PictureFile(const std::string& folder, std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "%02zu.png", i);
  return (std::filesystem::path(folder) / name).string();
}

// A folder may hold links planted where the pictures go. Every name is looked at before any
// picture is written, so a link, or anything but a file, there stops the command at once.
void CheckPictureFiles(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode))
      throw std::runtime_error("cannot save the pictures: " + file + " is a symbolic link");
    if (!S_ISREG(st.st_mode))
      throw std::runtime_error("cannot save the pictures: " + file + " is not a regular file");
  }
}

// Saves into a new owner-only file beside the name, then renames it over the name: a link
// made there in the meantime is replaced, never written through.
void SavePicture(IDispatch* picture, const std::string& folder, const std::string& file) {
  std::optional<TempFile> temp = TempFile::Create(".picture.", folder);
  if (!temp) {
    throw std::runtime_error("cannot save the pictures: cannot make a file in " + folder + ": " +
                             std::strerror(errno));
  }
  Call(picture, "SaveAsPng", Args(Variant(temp->path())));
  if (::rename(temp->path().c_str(), file.c_str()) != 0)
    throw std::runtime_error("cannot save the picture " + file + ": " + std::strerror(errno));
  static_cast<void>(temp->Release());
}

int RunPictures(Invocation& in) {
  in.session.Place("");
  Ref<IDispatch> pictures = ObjectOf(Get(in.session.control(), "Pictures"));
  const std::string* folder = in.line.Value("save");
  if (folder) {
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) throw std::runtime_error("cannot make the folder " + *folder + ": " + ec.message());
  }
  std::vector<Ref<IDispatch>> items = ItemsOf(pictures.get());
  std::vector<std::string> files;
  if (folder) {
    for (std::size_t i = 0; i < items.size(); ++i) files.push_back(PictureFile(*folder, i));
    CheckPictureFiles(files);
  }
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", i);
    const std::string key = Text(items[i].get(), "ImageIndex");
    if (folder) {
      Ref<IDispatch> picture = ObjectOf(Get(items[i].get(), "Picture"));
      SavePicture(picture.get(), *folder, files[i]);
    }
    if (in.json()) {
      JsonLine line;
      line.Integer("index", static_cast<std::int64_t>(i)).Text("image_index", key);
      if (folder) line.Text("file", files[i]);
      in.out << line.str() << '\n';
    } else if (!folder) {
      rows.push_back({number, key});
    }
  }
  if (folder && !in.json())
    in.out << "saved " << items.size() << " pictures in " << Printable(*folder) << '\n';
  WriteColumns(in.out, rows);
  return kExitOk;
}

constexpr OptionSpec kJsonOnly[] = {{"json"}};
// The second member marks an option that takes a value, as "--save DIR" does; "json" is a bare
// flag.
constexpr OptionSpec kPictureOptions[] = {{"json"}, {"save", true}};

constexpr char kLayoutsUsage[] =
    "usage: riviz layouts [NAME] [--json]\n"
    "\n"
    "Lists the layouts of the default tree with their flags (container, creatable,\n"
    "removable), or shows one layout: what it is based on, where its entries may stand, its\n"
    "flags, its picture and its fields. --json writes JSON objects with the keys name,\n"
    "container, createable and removable (and based_on, containment, image_index and fields\n"
    "for one layout).\n";

constexpr char kFieldTypesUsage[] =
    "usage: riviz fieldtypes [NAME] [--json]\n"
    "\n"
    "Lists the field types of the default tree (name, syntax, single or multi-valued,\n"
    "removable), or shows one. --json writes one JSON object per field type with the keys\n"
    "name, syntax, syntax_name, type_name, single_valued and removable.\n";

constexpr char kPicturesUsage[] =
    "usage: riviz pictures [--save DIR] [--json]\n"
    "\n"
    "Lists the pictures that stand for layouts, by position and key. --save DIR writes each\n"
    "as a PNG file into DIR (made when missing): 00.png to 36.png, by position, each a new\n"
    "file readable by its owner only that replaces a file of that name. A symbolic link at\n"
    "one of those names is refused before anything is written. --json writes one JSON object\n"
    "per picture with the keys index and image_index (and file).\n";

// The two numbers are the least and the most positional arguments, and nullptr means that no
// further check is made. So pictures refuses any argument, and the other two take one name at
// most.
constexpr Command kSchema[] = {
    {"layouts", "list the layouts, or show one", kLayoutsUsage, kJsonOnly, 0, 1, nullptr,
     RunLayouts},
    {"fieldtypes", "list the field types, or show one", kFieldTypesUsage, kJsonOnly, 0, 1, nullptr,
     RunFieldTypes},
    {"pictures", "list the layout pictures, or save them as PNG files", kPicturesUsage,
     kPictureOptions, 0, 0, nullptr, RunPictures},
};

}  // namespace

// The span points into a constant array that lasts as long as the program, so callers may keep it.
std::span<const Command> SchemaCommands() { return kSchema; }

}  // namespace riviz::cli
