// riviz on a fresh tree: what the browsing and schema commands print, control characters shown escaped, --json read back, refusals with status 1, bad usage with status 2, the help of every command, and pictures never saved through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/riviz/cli_tree.h"
#include "tests/riviz/json_reader.h"

namespace riviz::testing {
namespace {

using RivizBrowseTest = CliTree;

// Every command riviz has.
const char* const kCommands[] = {"ls",   "tree",    "show",       "set",      "add",
                                 "rm",   "mv",      "rename",     "passwd",   "search",
                                 "find", "layouts", "fieldtypes", "pictures", "whoami"};

// Runs the riviz program on the tree that CliTree builds and checks its exit status, standard
// output and error text. Most tests walk a table of cases, one program run per case, with
// SCOPED_TRACE naming the case that failed. Plain output is compared as text, while JSON output
// goes through ParseJsonLines so that decoded values can be compared. The fixture is set up anew
// for each test, so an entry added by one test does not show in the listings of another, but the
// cases inside a test share one tree.
TEST_F(RivizBrowseTest, BrowsingCommandsPrintWhatTheTreeHolds) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* out;
  };
  // In ls a trailing "/" marks a container and "@" an alias, which shows the layout of the entry
  // it stands for. Names are padded to the longest plus two blanks: "OU=Empty/" has 9 characters,
  // so "CN=Admin" with 8 gets three. The tree command prints containers only, two blanks per
  // level, and --depth counts the levels below the starting place, so 0 leaves that place alone.
  const Case cases[] = {
      {"ls at the default place",
       {"ls"},
       "CN=Admin   User\n"
       "CN=Boss@   User\n"
       "OU=Empty/  Organizational Unit\n"
       "OU=Sales/  Organizational Unit\n"},
      {"ls of a unit",
       {"ls", kSales},
       "CN=Lee    User\n"
       "CN=Pat    User\n"
       "OU=East/  Organizational Unit\n"},
      {"ls of an empty unit", {"ls", "KTR:\\\\ACME\\O=Acme\\OU=Empty"}, ""},
      {"ls of a leaf", {"ls", kPat}, ""},
      {"tree at the default place",
       {"tree"},
       "KTR:\\\\ACME\\O=Acme\n"
       "  OU=Empty\n"
       "  OU=Sales\n"
       "    OU=East\n"},
      {"tree of a whole tree, by its bare name",
       {"tree", "ACME"},
       "KTR:\\\\ACME\n"
       "  O=Acme\n"
       "    OU=Empty\n"
       "    OU=Sales\n"
       "      OU=East\n"},
      {"tree one level deep", {"tree", "ACME", "--depth", "1"}, "KTR:\\\\ACME\n  O=Acme\n"},
      {"tree of the place alone", {"tree", "--depth=0"}, "KTR:\\\\ACME\\O=Acme\n"},
      // Values in their text forms, kept on one line each; a stream by its size.
      {"show every field",
       {"show", kPat},
       "Description: say \"hi\"\\ now\\nnext\\tline caf\xC3\xA9 \\xff end\n"
       "EMail Address: pat@acme.example, 2\n"
       "Login Script: (stream, 42 bytes)\n"
       "Surname: Doe\n"},
      {"show named fields, in the order named",
       {"show", kPat, "surname", "EMail Address"},
       "surname: Doe\n"
       "EMail Address: pat@acme.example, 2\n"},
      {"show through an alias",
       {"show", "KTR:\\\\ACME\\O=Acme\\CN=Boss", "Surname"},
       "Surname: Doe\n"},
      {"whoami", {"whoami"}, "KTR:\\\\ACME\\O=Acme\\CN=Admin\n"},
      {"fieldtypes of one",
       {"fieldtypes", "Surname"},
       "Name:           Surname\n"
       "Syntax:         3 Case Ignore String\n"
       "Type:           String\n"
       "Single valued:  no\n"
       "Removable:      no\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RivizOutcome run = Riviz(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Standard error must stay empty too, so a stray warning fails a case whose output is right.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(RivizBrowseTest, SchemaListingsNameTheBaseSchema) {
  RivizOutcome layouts = Riviz({"layouts"});
  ASSERT_EQ(layouts.status, 0) << layouts.err;
  // The leading newline ties the match to the start of a row. Only this row is looked for, so
  // other layouts may come and go.
  EXPECT_NE(layouts.out.find("\nOrganizational Unit      container creatable\n"), std::string::npos)
      << layouts.out;
  RivizOutcome user = Riviz({"layouts", "User"});
  ASSERT_EQ(user.status, 0) << user.err;
  EXPECT_TRUE(
      user.out.starts_with("Name:         User\n"
                           "Based on:     Organizational Person\n"))
      << user.out;
  EXPECT_NE(user.out.find("\n  Login Script  "), std::string::npos) << user.out;
  RivizOutcome types = Riviz({"fieldtypes"});
  ASSERT_EQ(types.status, 0) << types.err;
  // The blank after the name keeps a longer name that begins with Surname from matching.
  EXPECT_NE(types.out.find("\nSurname "), std::string::npos) << types.out;
}

TEST_F(RivizBrowseTest, JsonLinesReadBack) {
  // ls: one object per entry with the listing's keys.
  RivizOutcome ls = Riviz({"ls", "--json"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  std::vector<std::optional<JsonValue>> entries = ParseJsonLines(ls.out);
  // The size is asserted before any indexing. The order is that of the plain listing, Admin, Boss,
  // Empty, Sales, so index 1 is the alias and index 3 is the unit with entries.
  ASSERT_EQ(entries.size(), 4u) << ls.out;
  for (const std::optional<JsonValue>& entry : entries) ASSERT_TRUE(entry) << ls.out;
  const JsonValue& boss = *entries[1];
  EXPECT_EQ(boss["full_name"].text, "KTR:\\\\ACME\\O=Acme\\CN=Boss");
  EXPECT_EQ(boss["short_name"].text, "CN=Boss");
  EXPECT_EQ(boss["layout"].text, "User");
  EXPECT_TRUE(boss["alias"].boolean);
  // A missing key would read as a null value whose boolean is false, so the kind is what proves
  // that the key was written.
  EXPECT_EQ(boss["container"].kind, JsonValue::Kind::kBoolean);
  const JsonValue& sales = *entries[3];
  EXPECT_EQ(sales["short_name"].text, "OU=Sales");
  EXPECT_TRUE(sales["container"].boolean);
  EXPECT_FALSE(sales["alias"].boolean);

  // show: every value comes back as it is stored; a byte that is not UTF-8
  // becomes U+FFFD, so the line stays valid JSON.
  RivizOutcome show = Riviz({"show", kPat, "--json"});
  ASSERT_EQ(show.status, 0) << show.err;
  std::vector<std::optional<JsonValue>> fields = ParseJsonLines(show.out);
  ASSERT_EQ(fields.size(), 4u) << show.out;
  for (const std::optional<JsonValue>& field : fields) ASSERT_TRUE(field) << show.out;
  EXPECT_EQ((*fields[0])["field"].text, "Description");
  ASSERT_EQ((*fields[0])["values"].items.size(), 1u);
  std::string expected = kDescription;
  expected.replace(expected.find('\xFF'), 1, "\xEF\xBF\xBD");
  EXPECT_EQ((*fields[0])["values"].items[0].text, expected);
  EXPECT_EQ((*fields[1])["values"].items[0].text, "pat@acme.example, 2");
  EXPECT_EQ((*fields[2])["field"].text, "Login Script");
  // The size comes under its own key, not among the values; were the key missing, the number would
  // read 0 and not 42.
  EXPECT_EQ((*fields[2])["stream_size"].number, kScriptBytes);

  // search and find: one full name per object.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"search", "P*", "--subtree", "--json"},
        std::vector<std::string>{"find", kSales, "CN", "P", "--json"}}) {
    SCOPED_TRACE(args[0]);
    RivizOutcome run = Riviz(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::optional<JsonValue>> names = ParseJsonLines(run.out);
    // Exactly one name is expected: both commands must give Pat and leave out Lee, who is in the
    // same unit.
    ASSERT_EQ(names.size(), 1u) << run.out;
    ASSERT_TRUE(names[0]) << run.out;
    EXPECT_EQ((*names[0])["full_name"].text, kPat);
  }

  // Every other listing writes JSON lines too.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tree", "--json"}, std::vector<std::string>{"layouts", "--json"},
        std::vector<std::string>{"layouts", "User", "--json"},
        std::vector<std::string>{"fieldtypes", "--json"},
        std::vector<std::string>{"pictures", "--json"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    RivizOutcome run = Riviz(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Without this check an empty output would give no lines, and the loop below would pass with
    // nothing tested.
    ASSERT_FALSE(run.out.empty());
    for (const std::optional<JsonValue>& line : ParseJsonLines(run.out)) {
      ASSERT_TRUE(line && line->kind == JsonValue::Kind::kObject) << run.out;
    }
  }
}

// Names and values may hold bytes a terminal obeys: escape sequences (ESC, or the C1 control
// U+009B that some terminals take for one), NEL, DEL and bytes that are no UTF-8. Plain text
// shows them escaped; JSON escapes them as JSON does and reads back to the stored text.
TEST_F(RivizBrowseTest, ControlCharactersInNamesAndValuesAreShownEscaped) {
  // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
  // and the 31 would become part of it.
  const std::string surname =
      "a\x1b[2J b\xC2\x9B"
      "31m c\xC2\x85 d\x7F e\x07 f\xC2\xA0g";
  const std::string shown_surname = "a\\x1b[2J b\\u009b31m c\\u0085 d\\x7f e\\x07 f\xC2\xA0g";
  // The raw form is what the program is given, the shown form below is what it must print; mixing
  // them up would make the checks meaningless.
  const std::string entry = std::string(kSales) + "\\CN=Esc\x1b]0;x\x07\xC2\x9B";
  const std::string shown_entry = std::string(kSales) + "\\CN=Esc\\x1b]0;x\\x07\\u009b";
  RivizOutcome add =
      Riviz({"add", kSales, "User", "CN=Esc\x1b]0;x\x07\xC2\x9B", "Surname=" + surname});
  ASSERT_EQ(add.status, 0) << add.err;
  // The message that confirms the new entry has to escape the name as well, not just the listings.
  EXPECT_EQ(add.out, "added " + shown_entry + "\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"ls", {"ls", kSales}, "CN=Esc\\x1b]0;x\\x07\\u009b  User\n"},
      {"show", {"show", entry, "Surname"}, "Surname: " + shown_surname + "\n"},
      {"search", {"search", "Esc*", "--subtree"}, shown_entry + "\n"},
      {"find", {"find", kSales, "CN", "Esc"}, shown_entry + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RivizOutcome run = Riviz(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // This listing also holds Lee, Pat and OU=East, so the new row is only searched for. The other
    // commands print the one entry or value, and their whole output is compared.
    if (c.args[0] == "ls") {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, c.out);
    }
  }

  RivizOutcome json = Riviz({"show", entry, "Surname", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The raw text is checked before it is parsed, because the reader refuses only bytes below 0x20
  // and would let a bare DEL or C1 control through.
  EXPECT_EQ(json.out.find_first_of("\x1b\x07\x7f"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\xC2\x9B"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("b\\u009b31m c\\u0085 d\\u007f"), std::string::npos) << json.out;
  std::vector<std::optional<JsonValue>> fields = ParseJsonLines(json.out);
  ASSERT_EQ(fields.size(), 1u) << json.out;
  ASSERT_TRUE(fields[0]) << json.out;
  ASSERT_EQ((*fields[0])["values"].items.size(), 1u);
  // Decoding gives back the stored bytes exactly, so the escaping loses nothing.
  EXPECT_EQ((*fields[0])["values"].items[0].text, surname);
}

TEST_F(RivizBrowseTest, RefusalsGiveTheMessageNumberAndTextAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // The cases share one tree, so a refused command must leave it as it was: adding CN=Pat is
  // refused only because the rm of its unit just before removed nothing. A field that Lee lacks
  // and a field name that is made up give the same message 603.
  const Case cases[] = {
      {{"ls", "KTR:\\\\ACME\\O=Acme\\OU=Nowhere"}, "riviz: 601 Directory entry not found\n"},
      {{"show", kLee, "Description"}, "riviz: 603 Directory field not found\n"},
      {{"show", kLee, "No Such Field"}, "riviz: 603 Directory field not found\n"},
      {{"layouts", "Nothing"}, "riviz: 604 Directory layout not found\n"},
      {{"ls", "KTR:\\\\NOTREE"}, "riviz: 805 Invalid directory name\n"},
      {{"rm", kSales}, "riviz: 600 Directory Services API error: -627 Entry has subordinates\n"},
      {{"add", kSales, "User", "CN=Pat", "Surname=Doe"},
       "riviz: 606 Directory entry already exists\n"},
      {{"find", kSales, "Nickname", "x"}, "riviz: 828 Invalid KTR 8 Index.\n"},
  };
  for (const Case& c : cases) {
    // Reads args[1], so every case in this table needs at least two arguments.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RivizOutcome run = Riviz(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(RivizBrowseTest, BadUsageIsOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // The hint names the help of the command once that is known, and the general help otherwise. An
  // option that needs a value takes the next argument even if it starts with a dash, so "--depth
  // -1" is refused for its number and not as an unknown option. Field names are matched without
  // regard to case: "Title=x" and "--null title" clash, and the message repeats the spelling given
  // to --null.
  const Case cases[] = {
      {{}, "riviz: no command given (see riviz --help)\n"},
      {{"list"}, "riviz: unknown command 'list' (see riviz --help)\n"},
      {{"ls", "--long"}, "riviz: unknown option '--long' (see riviz ls --help)\n"},
      {{"ls", "-l"}, "riviz: unknown option '-l' (see riviz ls --help)\n"},
      {{"ls", kOrg, kSales},
       "riviz: unexpected argument 'KTR:\\\\ACME\\O=Acme\\OU=Sales' (see riviz ls --help)\n"},
      {{"show"}, "riviz: missing arguments (see riviz show --help)\n"},
      {{"tree", "--depth"}, "riviz: option '--depth' needs a value (see riviz tree --help)\n"},
      {{"tree", "--depth", "-1"},
       "riviz: --depth must be a whole number from 0: got '-1' (see riviz tree --help)\n"},
      {{"ls", "--json=yes"}, "riviz: option '--json' takes no value (see riviz ls --help)\n"},
      {{"search", "x", "--subtree", "--subtree"},
       "riviz: option '--subtree' given twice (see riviz search --help)\n"},
      {{"set", kPat},
       "riviz: nothing to set: give FIELD=VALUE or --null FIELD (see riviz set --help)\n"},
      {{"set", kPat, "Surname"}, "riviz: 'Surname' is not FIELD=VALUE (see riviz set --help)\n"},
      {{"set", kPat, "=Doe"}, "riviz: '=Doe' is not FIELD=VALUE (see riviz set --help)\n"},
      {{"set", kPat, "Title=x", "--null", "title"},
       "riviz: field 'title' is given a value and --null (see riviz set --help)\n"},
      {{"find", kSales, "CN", "P", "--next", "1", "--prev", "1"},
       "riviz: give --next or --prev, not both (see riviz find --help)\n"},
      {{"search", "x", "--limit", "many"},
       "riviz: --limit must be a whole number from 0: got 'many' (see riviz search --help)\n"},
      // A text the control does not take as a full name.
      {{"ls", "KTR:\\\\ACME\\O=Acme\\"},
       "riviz: 'KTR:\\\\ACME\\O=Acme\\' is not a full name (KTR:\\\\TREE\\NAME\\...) (see riviz ls "
       "--help)\n"},
      {{"show", "Sales.Acme"},
       "riviz: 'Sales.Acme' is not a full name (KTR:\\\\TREE\\NAME\\...) (see riviz show "
       "--help)\n"},
      // Without a terminal the passwords must come from a file.
      {{"passwd", kPat},
       "riviz: no terminal to read the passwords from: give them with --password-file FILE (see "
       "riviz passwd --help)\n"},
  };
  for (const Case& c : cases) {
    // Traced by the message, not by the arguments, because the first case has none.
    SCOPED_TRACE(c.err);
    RivizOutcome run = Riviz(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(RivizBrowseTest, EveryCommandHasHelp) {
  RivizOutcome overview = Riviz({"--help"});
  EXPECT_EQ(overview.status, 0);
  EXPECT_TRUE(overview.out.starts_with("usage: riviz COMMAND")) << overview.out;
  // Only the names in kCommands are tried, so a new command has to be added there to be covered.
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    EXPECT_NE(overview.out.find("\n  " + std::string(command) + " "), std::string::npos);
    RivizOutcome help = Riviz({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::string head = "usage: riviz " + std::string(command);
    // A blank follows the name where the usage goes on, a newline where it ends. Testing for one
    // of the two keeps a longer command name from passing.
    EXPECT_TRUE(help.out.starts_with(head + " ") || help.out.starts_with(head + "\n")) << help.out;
  }
}

TEST_F(RivizBrowseTest, PicturesAreSavedAsPngFilesByPosition) {
  // Neither of the two folders exists yet, so the program has to create both levels.
  const std::filesystem::path folder = dir_.path() / "pictures" / "png";
  RivizOutcome run = Riviz({"pictures", "--save", folder.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The temporary folder appears as <DIR>, which keeps the expected text the same wherever the
  // test runs.
  EXPECT_EQ(run.out, "saved 37 pictures in <DIR>/pictures/png\n");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    // Filled with zero bytes first, so a file shorter than eight bytes cannot match the signature.
    std::string signature(8, '\0');
    in.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n") << entry.path();
  }
  EXPECT_EQ(files, 37u);
  // Positions count from 0 and have two digits, so 37 pictures run from 00 to 36.
  for (const char* name : {"00.png", "17.png", "36.png"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  }
  RivizOutcome list = Riviz({"pictures"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(list.out.starts_with("00  Generic KTR Object (default)\n")) << list.out;
}

// A link planted where a picture goes is refused before anything is written, whether it names
// a file or nothing yet; a file already there is replaced by a new owner-only one.
TEST_F(RivizBrowseTest, PicturesAreNotWrittenThroughALink) {
  namespace fs = std::filesystem;
  const std::string victim = WriteFile("victim", "keep me", 0644);
  struct Case {
    const char* folder;
    const char* picture;
    std::string link_target;
  };
  // The second link points to nothing, so a test that follows links would report no file there,
  // and writing through it would create the target. Its picture is number 17, so a program that
  // checked each place just before writing would leave 00 to 16 behind.
  const Case cases[] = {
      {"to-file", "00.png", victim},
      {"to-nothing", "17.png", dir_.File("planted")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = dir_.path() / c.folder;
    fs::create_directory(folder);
    const fs::path link = folder / c.picture;
    fs::create_symlink(c.link_target, link);
    RivizOutcome run = Riviz({"pictures", "--save", folder.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "riviz: cannot save the pictures: " +
                           ("<DIR>" / fs::path(c.folder) / c.picture).string() +
                           " is a symbolic link\n");
    // The link must still be a link: it is neither followed nor replaced by a picture.
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{c.picture}) << "nothing else is written";
  }
  // The targets are looked at after both runs: the existing file keeps its text, and the missing
  // one has not been created.
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  EXPECT_FALSE(fs::exists(dir_.File("planted")));

  const fs::path folder = dir_.path() / "shared";
  fs::create_directory(folder);
  const std::string old = (folder / "05.png").string();
  std::ofstream(old) << "old";
  // The old file is made readable by others on purpose, so that the mode found afterwards tells a
  // new file from a reused one.
  fs::permissions(old, fs::perms(0644));
  RivizOutcome run = Riviz({"pictures", "--save", folder.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t files = 0;
  for (const auto& item : fs::directory_iterator(folder)) {
    ++files;
    // Covers 05.png too. Writing into the old file would have kept its mode 0644, so 0600 shows
    // that it was replaced or had its mode changed.
    EXPECT_EQ(fs::status(item.path()).permissions(), fs::perms(0600)) << item.path();
  }
  // Still 37: the old 05.png gave way to the new one, and no temporary file stays behind.
  EXPECT_EQ(files, 37u);
  std::ifstream png(old, std::ios::binary);
  std::string signature(4, '\0');
  // Four bytes are enough to tell the picture from the three letters of the old content.
  png.read(signature.data(), 4);
  EXPECT_EQ(signature, "\x89PNG");
}

}  // namespace
}  // namespace riviz::testing
