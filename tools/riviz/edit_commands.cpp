// riviz set, add, rm, mv, rename and passwd: editing entries through SetFieldValue, Update, KrEntries.Add and Remove, Move, ShortName and SetPassword.
#include <string>
#include <vector>

#include "automation/ascii.h"
#include "automation/variant_array.h"
#include "tools/riviz/command.h"
#include "tools/riviz/late_call.h"
#include "tools/riviz/password_input.h"
#include "tools/riviz/session.h"
#include "tools/terminal_text.h"

namespace riviz::cli {
namespace {

// The new values of one field: texts, or none at all (--null).
struct FieldEdit {
  // The name keeps the spelling of its first mention; later mentions match it without regard to
  // case.
  std::string field;
  // Stays empty when null is set; otherwise it holds at least one text, which may itself be empty,
  // as "Title=" gives.
  std::vector<std::string> values;
  bool null = false;
};

// FIELD=VALUE words and --null fields as edits, one per field (names
// compared without regard to case, in the order first given); a field given
// twice gets all its values. The words are checked by CheckAssignments.
std::vector<FieldEdit> EditsOf(std::span<const std::string> assignments,
                               const std::vector<std::string>& nulls) {
  std::vector<FieldEdit> edits;
  // Linear search over the edits so far. The pointer it returns goes stale as soon as the vector
  // grows, so the loop below looks it up afresh for each word and keeps none.
  auto find = [&](std::string_view field) -> FieldEdit* {
    for (FieldEdit& edit : edits) {
      if (EqualsIgnoreCase(edit.field, field)) return &edit;
    }
    return nullptr;
  };
  for (const std::string& word : assignments) {
    // Only the first "=" splits the word, so "Description=a=b" is the field Description with the
    // value "a=b". The position is used unchecked: CheckAssignments has to have accepted the words
    // before.
    const std::size_t eq = word.find('=');
    const std::string field = word.substr(0, eq);
    FieldEdit* edit = find(field);
    if (!edit) edit = &edits.emplace_back(FieldEdit{field, {}, false});
    edit->values.push_back(word.substr(eq + 1));
  }
  // Null edits follow all assignments. They are not merged with them, because CheckAssignments
  // refuses a field that has both a value and --null.
  for (const std::string& field : nulls) edits.push_back(FieldEdit{field, {}, true});
  return edits;
}

// Returns the complaint to show, or an empty text when the words are acceptable. It runs on the
// same words and nulls that EditsOf later takes, and EditsOf relies on what is established here.
std::string CheckAssignments(std::span<const std::string> assignments,
                             const std::vector<std::string>& nulls) {
  for (const std::string& word : assignments) {
    // An "=" at position 0 is refused too, since "=x" names no field.
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return "'" + word + "' is not FIELD=VALUE";
  }
  for (const std::string& field : nulls) {
    // The first loop has already shown that every word has an "=", so the part before it is a
    // whole field name. The comparison ignores case as EditsOf does: "title=x" clashes with --null
    // Title.
    for (const std::string& word : assignments) {
      if (EqualsIgnoreCase(std::string_view(word).substr(0, word.find('=')), field))
        return "field '" + field + "' is given a value and --null";
    }
  }
  return {};
}

// The edits into the entry's edit buffer, one SetFieldValue per field.
void ApplyEdits(IDispatch* entry, const std::vector<FieldEdit>& edits) {
  // A failing call throws out of the loop. The callers run Update only after this returns, so a
  // refused value stops the command before that step.
  for (const FieldEdit& edit : edits) {
    Variant value;
    if (edit.null) {
      value = Variant::Null();
    } else if (edit.values.size() == 1) {
      // One value travels as a plain text, not as an array of one element: "Title=a" sends the
      // text a, while "Title=a Title=b" sends an array of two.
      value = Variant(edit.values.front());
    } else {
      std::vector<Variant> elements;
      for (const std::string& text : edit.values) elements.emplace_back(text);
      value = VariantArray(std::move(elements));
    }
    Call(entry, "SetFieldValue", Args(Variant(edit.field), std::move(value)));
  }
}

// Word 0 is the entry's name, so the assignments start at word 1; with --null alone that rest is
// empty and only null edits are applied.
int RunSet(Invocation& in) {
  Ref<IDispatch> entry = in.session.Entry(in.Positional(0));
  const std::span<const std::string> words(in.line.positional);
  ApplyEdits(entry.get(), EditsOf(words.subspan(1), in.line.Values("null")));
  Call(entry.get(), "Update");
  in.out << "updated " << Printable(TextOf(Get(entry.get(), "FullName"))) << '\n';
  return kExitOk;
}

// The words are container, layout and name in that order, with assignments from word 3 on.
int RunAdd(Invocation& in) {
  const std::string container = in.session.Place(in.Positional(0));
  Ref<IDispatch> entries = ObjectOf(Get(in.session.control(), "Entries"));
  if (!entries) throw std::runtime_error(container + " is not a container");
  // Add takes the layout first and the relative name second, and gives back the new entry that the
  // following edits are applied to.
  Ref<IDispatch> entry = ObjectOf(
      Call(entries.get(), "Add", Args(Variant(in.Positional(1)), Variant(in.Positional(2)))));
  const std::span<const std::string> words(in.line.positional);
  // The fields go in between Add and Update, so that those the layout requires are there when the
  // entry is written. This command has no --null, hence the empty list.
  ApplyEdits(entry.get(), EditsOf(words.subspan(3), {}));
  Call(entry.get(), "Update");
  in.out << "added " << Printable(TextOf(Get(entry.get(), "FullName"))) << '\n';
  return kExitOk;
}

int RunRm(Invocation& in) {
  Ref<IDispatch> entry = in.session.Entry(in.Positional(0));
  // Read before the removal, because both the refusal and the closing message need the name.
  const std::string full_name = TextOf(Get(entry.get(), "FullName"));
  Ref<IDispatch> parent = ObjectOf(Get(entry.get(), "Parent"));
  // An entry is removed through the collection it sits in, so this needs the parent. Without a
  // parent, siblings stays null and the next line refuses the command.
  Ref<IDispatch> siblings = parent ? ObjectOf(Get(parent.get(), "Entries")) : nullptr;
  if (!siblings) throw std::runtime_error(full_name + " is a tree and cannot be removed");
  // Remove is given the short name, which is enough within the parent's own collection.
  Call(siblings.get(), "Remove", Args(Variant(TextOf(Get(entry.get(), "ShortName")))));
  in.out << "removed " << Printable(full_name) << '\n';
  return kExitOk;
}

int RunMv(Invocation& in) {
  Ref<IDispatch> entry = in.session.Entry(in.Positional(0));
  // Taken before Move, so that the message can name the old place; the new name is read from the
  // object that Move returns.
  const std::string from = TextOf(Get(entry.get(), "FullName"));
  const std::string to = in.session.Place(in.Positional(1));
  Ref<IDispatch> moved = ObjectOf(Call(entry.get(), "Move", Args(Variant(to))));
  in.out << "moved " << Printable(from) << " to " << Printable(TextOf(Get(moved.get(), "FullName")))
         << '\n';
  return kExitOk;
}

int RunRename(Invocation& in) {
  Ref<IDispatch> entry = in.session.Entry(in.Positional(0));
  const std::string from = TextOf(Get(entry.get(), "FullName"));
  // Unlike the field edits, this is a property put with no Update after it. The old full name is
  // read before it and the new one after it, both from the same object.
  Put(entry.get(), "ShortName", Variant(in.Positional(1)));
  in.out << "renamed " << Printable(from) << " to "
         << Printable(TextOf(Get(entry.get(), "FullName"))) << '\n';
  return kExitOk;
}

// The passwords come from a file or the terminal, go into a Variant argument list for SetPassword,
// and are wiped there and in the PasswordChange before Update runs.
int RunPasswd(Invocation& in) {
  Ref<IDispatch> entry = in.session.Entry(in.Positional(0));
  const std::string full_name = TextOf(Get(entry.get(), "FullName"));
  PasswordChange change;
  if (const std::string* file = in.line.Value("password-file")) {
    ReadPasswordFile(*file, &change);
  } else {
    ReadPasswordsFromTerminal(full_name, &change);
  }
  // Kept as a flag because old_password is cleared before the closing message is chosen. An empty
  // old password means that none was given.
  const bool with_old = !change.old_password.empty();
  std::vector<Variant> args;
  // The new password comes first and the old one is an optional second argument: setting a
  // password passes one argument, changing it passes two.
  args.emplace_back(change.new_password.view());
  if (with_old) args.emplace_back(change.old_password.view());
  try {
    // CallKeeping works on this very vector, so the texts can be wiped afterwards. Call takes its
    // vector by value, which would leave a copy of the passwords out of reach here.
    CallKeeping(entry.get(), "SetPassword", args);
  } catch (...) {
    // The same wipe as on the normal path, needed here because a refused password leaves through
    // the exception.
    for (Variant& arg : args) WipeText(arg);
    throw;
  }
  for (Variant& arg : args) WipeText(arg);
  change.new_password.Clear();
  change.old_password.Clear();
  Call(entry.get(), "Update");
  in.out << (with_old ? "changed the password of " : "set the password of ") << Printable(full_name)
         << '\n';
  return kExitOk;
}

std::string CheckSet(const CommandLine& line) {
  const std::span<const std::string> words(line.positional);
  // A single word is just the entry's name, which is enough only when at least one --null is
  // given.
  if (words.size() < 2 && line.Values("null").empty())
    return "nothing to set: give FIELD=VALUE or --null FIELD";
  return CheckAssignments(words.subspan(1), line.Values("null"));
}

// Skipping three words needs at least three to be there; the minimum of 3 in the command table
// states that precondition.
std::string CheckAdd(const CommandLine& line) {
  const std::span<const std::string> words(line.positional);
  return CheckAssignments(words.subspan(3), {});
}

constexpr OptionSpec kSetOptions[] = {{"null", true, true}};
constexpr OptionSpec kPasswdOptions[] = {{"password-file", true}};

constexpr char kSetUsage[] =
    "usage: riviz set FULLNAME FIELD=VALUE... [--null FIELD]...\n"
    "\n"
    "Edits fields of an entry and writes them with Update: each FIELD=VALUE replaces the\n"
    "field's values (give a field several times for several values), each --null FIELD\n"
    "empties the field. Values are texts, converted to the field's syntax by the object model\n"
    "(numbers, True/False, full names, the text forms of structured values).\n";

constexpr char kAddUsage[] =
    "usage: riviz add CONTAINER LAYOUT NAME [FIELD=VALUE...]\n"
    "\n"
    "Creates the entry NAME (a relative name such as CN=Pat) of layout LAYOUT in the container\n"
    "CONTAINER with the fields given, as FIELD=VALUE words are read by \"riviz set\". Fields\n"
    "the layout requires must be given.\n";

constexpr char kRmUsage[] =
    "usage: riviz rm FULLNAME\n"
    "\n"
    "Removes an entry that holds no entries of its own.\n";

constexpr char kMvUsage[] =
    "usage: riviz mv FULLNAME NEWFULLNAME\n"
    "\n"
    "Moves an entry to a new place: NEWFULLNAME is its full name there, in another container\n"
    "and with the same or a new short name.\n";

constexpr char kRenameUsage[] =
    "usage: riviz rename FULLNAME NEWSHORTNAME\n"
    "\n"
    "Gives an entry a new short name (such as CN=Bob) in the same container.\n";

constexpr char kPasswdUsage[] =
    "usage: riviz passwd FULLNAME [--password-file FILE]\n"
    "\n"
    "Sets or changes the password of an entry. The passwords are read from the terminal\n"
    "without echo: the old one (empty when the password is set without it) and the new one\n"
    "twice. --password-file FILE reads them from a file that only its owner may read or write:\n"
    "the new password on its first line, the old one, if any, on its second.\n";

// The two numbers in each row are the least and greatest count of positional words, the entry's
// name included. For set the least is 1, not 2, because "set NAME --null FIELD" has no assignment;
// CheckSet refuses the bare name. Rows without a check function have a fixed count and no
// FIELD=VALUE words to look at.
constexpr Command kEdit[] = {
    {"set", "edit fields of an entry", kSetUsage, kSetOptions, 1, kAnyCount, CheckSet, RunSet},
    {"add", "create an entry", kAddUsage, {}, 3, kAnyCount, CheckAdd, RunAdd},
    {"rm", "remove an entry", kRmUsage, {}, 1, 1, nullptr, RunRm},
    {"mv", "move an entry", kMvUsage, {}, 2, 2, nullptr, RunMv},
    {"rename", "give an entry a new short name", kRenameUsage, {}, 2, 2, nullptr, RunRename},
    {"passwd", "set or change the password of an entry", kPasswdUsage, kPasswdOptions, 1, 1,
     nullptr, RunPasswd},
};

}  // namespace

// The span points into a constexpr array of static storage, so it stays valid for the whole run.
std::span<const Command> EditCommands() { return kEdit; }

}  // namespace riviz::cli
