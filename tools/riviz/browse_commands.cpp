// riviz ls, tree, show and whoami: walking and reading a tree through the control's Entries, Entry and LoginName.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "platform/temp_file.h"
#include "tools/riviz/command.h"
#include "tools/riviz/json_line.h"
#include "tools/riviz/late_call.h"
#include "tools/riviz/session.h"
#include "tools/riviz/value_text.h"
#include "tools/terminal_text.h"

namespace riviz::cli {
namespace {

// Implements the commands that read a tree without changing it. Each handler has the session
// settle a place or an entry, then reads properties by name through Get and Call. ListEntries
// copies a collection into plain records, which RunLs and WalkContainers work from. Results go out
// as text or, where --json is offered, as one JSON object per line. The table at the end ties each
// handler to its options and argument counts, and the handlers rely on those having been checked
// before they run.
constexpr OptionSpec kJsonOnly[] = {{"json"}};
constexpr OptionSpec kTreeOptions[] = {{"json"}, {"depth", true}};

// What a listing shows of one subordinate entry.
struct Listed {
  std::string full_name;
  std::string short_name;
  std::string layout;
  bool alias = false;
  Ref<IDispatch> entries;  // its subordinates; null for a leaf
};

// The subordinates of a collection, in the directory's order, as a script
// walks them: Count, then Item by position.
std::vector<Listed> ListEntries(IDispatch* entries) {
  std::vector<Listed> listed;
  const std::int32_t count = IntegerOf(Get(entries, "Count"));
  for (std::int32_t i = 0; i < count; ++i) {
    Listed item;
    // held keeps the item while entry, a bare pointer taken from it, is used in the lines below.
    Ref<IDispatch> held = ObjectOf(Call(entries, "Item", Args(Variant(i))));
    IDispatch* entry = held.get();
    item.full_name = TextOf(Get(entry, "FullName"));
    item.short_name = TextOf(Get(entry, "ShortName"));
    // An entry that gives no layout object keeps an empty layout name.
    if (Ref<IDispatch> layout = ObjectOf(Get(entry, "Layout"))) {
      item.layout = TextOf(Get(layout.get(), "Name"));
    }
    item.alias = BooleanOf(Get(entry, "Alias"));
    item.entries = ObjectOf(Get(entry, "Entries"));
    listed.push_back(std::move(item));
  }
  return listed;
}

int RunLs(Invocation& in) {
  // Place has to come before Entries is read, because the collection is taken from the control and
  // not from a returned entry.
  in.session.Place(in.Positional(0));
  Ref<IDispatch> entries = ObjectOf(Get(in.session.control(), "Entries"));
  // A leaf has no subordinates to list.
  if (!entries) return kExitOk;
  std::vector<std::vector<std::string>> rows;
  for (const Listed& item : ListEntries(entries.get())) {
    // JSON objects are written as they come and add nothing to rows, so WriteColumns at the end
    // then has nothing to write.
    if (in.json()) {
      in.out << JsonLine()
                    .Text("full_name", item.full_name)
                    .Text("short_name", item.short_name)
                    .Text("layout", item.layout)
                    .Boolean("container", item.entries != nullptr)
                    .Boolean("alias", item.alias)
                    .str()
             << '\n';
      continue;
    }
    std::string name = item.short_name;
    // The alias mark wins: an alias that also has subordinates shows as "name@" and not "name/".
    // The JSON form reports both facts.
    if (item.alias) {
      name += '@';
    } else if (item.entries) {
      name += '/';
    }
    rows.push_back({name, item.layout});
  }
  WriteColumns(in.out, rows);
  return kExitOk;
}

// Depth 0 is the starting place and shows its full name; deeper lines show the short name after
// two blanks per level, so depth 3 begins with six. JSON carries both names and gives the depth as
// a number.
void WriteTreeLine(Invocation& in, const std::string& full_name, const std::string& short_name,
                   std::int64_t depth) {
  if (in.json()) {
    in.out << JsonLine()
                  .Text("full_name", full_name)
                  .Text("short_name", short_name)
                  .Integer("depth", depth)
                  .str()
           << '\n';
  } else {
    in.out << std::string(static_cast<std::size_t>(depth) * 2, ' ')
           << Printable(depth == 0 ? full_name : short_name) << '\n';
  }
}

// Writes each container before walking into it, so a parent's line comes ahead of its subtree.
// depth is the level of the entries listed here and is compared only after the line is written:
// with max_depth 2, containers at level 2 are shown but not entered. The caller must therefore not
// call this with a max_depth of 0.
void WalkContainers(Invocation& in, IDispatch* entries, std::int64_t depth,
                    std::int64_t max_depth) {
  for (const Listed& item : ListEntries(entries)) {
    // An alias may stand for an ancestor: walking into it would never end.
    if (item.alias || !item.entries) continue;
    WriteTreeLine(in, item.full_name, item.short_name, depth);
    if (depth < max_depth) WalkContainers(in, item.entries.get(), depth + 1, max_depth);
  }
}

int RunTree(Invocation& in) {
  std::int64_t max_depth = INT32_MAX;
  // The result needs no test, since CheckTree has already applied the same bounds. Without --depth
  // the limit stays at INT32_MAX.
  if (const std::string* depth = in.line.Value("depth"))
    ParseCount(*depth, 0, INT32_MAX, &max_depth);
  const std::string place = in.session.Place(in.Positional(0));
  Ref<IDispatch> entry = ObjectOf(Get(in.session.control(), "Entry"));
  WriteTreeLine(in, place, TextOf(Get(entry.get(), "ShortName")), 0);
  Ref<IDispatch> entries = ObjectOf(Get(entry.get(), "Entries"));
  // A depth of 0 has to stop here, because WalkContainers writes its first level without comparing
  // it to the limit.
  if (entries && max_depth > 0) WalkContainers(in, entries.get(), 1, max_depth);
  return kExitOk;
}

// The size of a stream field: its content saved into a temporary file.
std::int64_t StreamSize(IDispatch* entry, const std::string& field) {
  std::optional<TempFile> file = TempFile::Create("riviz");
  if (!file) throw std::runtime_error("cannot make a temporary file for the stream " + field);
  // The control writes the content to the file itself, so only the file's length is needed here
  // and the bytes are not held by this code.
  Call(entry, "SaveFieldValueToFile", Args(Variant(field), Variant(file->path()), Variant(true)));
  struct stat st {};
  if (::stat(file->path().c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

// Takes the fields in the order the entry lists them, or in the order they were named. The syntax
// of each is looked up first, because a stream field is reported by its size and skips the
// GetFieldValue read that the others go through.
int RunShow(Invocation& in) {
  Ref<IDispatch> entry = in.session.Entry(in.Positional(0));
  IDispatch* control = in.session.control();
  // The first positional is the entry, so fewer than two means that no field was named.
  const bool every_field = in.line.positional.size() < 2;
  // begin() + 1 needs at least one positional, which the minimum of 1 in the command table
  // ensures.
  std::vector<std::string> fields(in.line.positional.begin() + 1, in.line.positional.end());
  if (every_field) {
    for (const Variant& name : ElementsOf(Call(entry.get(), "GetFieldValue", Args(Variant(""))))) {
      fields.push_back(TextOf(name));
    }
  }
  Ref<IDispatch> field_types = ObjectOf(Get(control, "FieldTypes"));
  for (const std::string& field : fields) {
    Ref<IDispatch> type = ObjectOf(Call(field_types.get(), "Item", Args(Variant(field))));
    if (IntegerOf(Get(type.get(), "Syntax")) == KR_SYN_STREAM) {
      const std::int64_t size = StreamSize(entry.get(), field);
      if (in.json()) {
        in.out << JsonLine()
                      .Text("field", field)
                      .Raw("values", "[]")
                      .Integer("stream_size", size)
                      .str()
               << '\n';
      } else {
        in.out << Printable(field) << ": (stream, " << size << " bytes)\n";
      }
      continue;
    }
    std::vector<Variant> values;
    // Only this read is guarded. An error from the type lookup or from StreamSize is not caught
    // here, even when every field is being listed.
    try {
      values = ElementsOf(Call(entry.get(), "GetFieldValue",
                               Args(Variant(field), Variant::Missing(), Variant(true))));
    } catch (const CallError& error) {
      // Listing every field, one the model cannot show (800) must not hide
      // the others; a field asked for by name reports its error.
      if (!every_field || error.code() != 800) throw;
      // The field still gets its line, with an empty list of values and the error text beside it,
      // so a reader can tell it from a field that merely holds nothing.
      if (in.json()) {
        in.out
            << JsonLine().Text("field", field).Raw("values", "[]").Text("error", error.Text()).str()
            << '\n';
      } else {
        in.out << Printable(field) << ": (" << Printable(error.Text()) << ")\n";
      }
      continue;
    }
    if (in.json()) {
      std::string array = "[";
      for (const Variant& value : values) {
        // The opening bracket is already in, so a length above 1 means an element precedes this
        // one. No values give "[]", two give "[a,b]".
        if (array.size() > 1) array += ',';
        array += ValueJson(value.get());
      }
      in.out << JsonLine().Text("field", field).Raw("values", array + "]").str() << '\n';
    } else {
      // In the text form a field without values prints no line at all, while JSON shows it with an
      // empty array.
      for (const Variant& value : values) {
        in.out << Printable(field) << ": " << Printable(ValueText(value.get())) << '\n';
      }
    }
  }
  return kExitOk;
}

int RunWhoami(Invocation& in) {
  in.session.Place("");
  in.out << Printable(TextOf(Get(in.session.control(), "LoginName"))) << '\n';
  return kExitOk;
}

// Runs before the session is opened, so a bad depth is refused without asking the directory. A
// missing --depth passes, as do 0 and 2147483647; "-1", "+3" and "2147483648" do not.
std::string CheckTree(const CommandLine& line) {
  std::int64_t depth = 0;
  if (const std::string* text = line.Value("depth");
      text && !ParseCount(*text, 0, INT32_MAX, &depth))
    return "--depth must be a whole number from 0: got '" + *text + "'";
  return {};
}

constexpr char kLsUsage[] =
    "usage: riviz ls [FULLNAME] [--json]\n"
    "\n"
    "Lists the entries of a container (the client's default place without FULLNAME): each\n"
    "entry's short name and layout, \"/\" after a container and \"@\" after an alias.\n"
    "--json writes one JSON object per entry instead, with the keys full_name, short_name,\n"
    "layout, container and alias.\n";

constexpr char kTreeUsage[] =
    "usage: riviz tree [FULLNAME] [--depth N] [--json]\n"
    "\n"
    "Shows the containers below a place (the client's default place without FULLNAME) as an\n"
    "indented tree: the place itself first, then each container two blanks further in than\n"
    "its parent. --depth N stops N levels below the place (0: the place alone). Aliases are\n"
    "not followed. --json writes one JSON object per container with the keys full_name,\n"
    "short_name and depth.\n";

constexpr char kShowUsage[] =
    "usage: riviz show FULLNAME [FIELD...] [--json]\n"
    "\n"
    "Shows the fields of an entry, one line per value as \"FIELD: VALUE\": every field the\n"
    "entry holds, or the fields named. Structured values appear in their text forms and\n"
    "stream fields as their size. --json writes one JSON object per field with the keys\n"
    "field and values (and stream_size for a stream field).\n";

constexpr char kWhoamiUsage[] =
    "usage: riviz whoami\n"
    "\n"
    "Shows the full name of the entry the client logs in as on the default tree.\n";

// The two numbers are the least and most positional arguments: show needs the entry and takes any
// number of fields after it, whoami takes none. A null check means there is no rule beyond those
// counts.
constexpr Command kBrowse[] = {
    {"ls", "list the entries of a container", kLsUsage, kJsonOnly, 0, 1, nullptr, RunLs},
    {"tree", "show the containers below a place as a tree", kTreeUsage, kTreeOptions, 0, 1,
     CheckTree, RunTree},
    {"show", "show the fields and values of an entry", kShowUsage, kJsonOnly, 1, kAnyCount, nullptr,
     RunShow},
    {"whoami", "show who the client logs in as", kWhoamiUsage, {}, 0, 0, nullptr, RunWhoami},
};

}  // namespace

// The span views a static table, so it stays valid for the whole run.
std::span<const Command> BrowseCommands() { return kBrowse; }

}  // namespace riviz::cli
