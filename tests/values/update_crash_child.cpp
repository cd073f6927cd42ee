// The child program of the update crash test: makes the changes it reads, through the object model's dispatch interface, and reports each one that returned.
//
// usage: update_crash_child KTR WORK_FOLDER
// Reads changes (update_crash_ops.h) from standard input, one line each, and makes them in
// order on the tree the client configuration names. File descriptor 3 gets "ready" once the
// control has read the container, then the number of each change after its call returned, or
// "fail NUMBER TEXT" and exit status 3 when one was refused. Imports run KTR ("ktr import").
// The test kills this process, with what it started, at any moment.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/variant_array.h"
#include "control/riviz_app.h"
#include "tests/support/model_tree.h"
#include "tests/values/update_crash_ops.h"

namespace riviz::testing::crash {
namespace {

constexpr int kReportFd = 3;

void Report(const std::string& line) {
  std::string text = line + "\n";
  // One write below the pipe's atomic size: the test never sees half a line.
  if (::write(kReportFd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(4);
}

[[noreturn]] void Fail(std::uint64_t number, const std::string& what) {
  Report("fail " + std::to_string(number) + " " + what);
  ::_exit(3);
}

void Check(std::uint64_t number, const LateResult& r, const std::string& what) {
  if (r.hr != S_OK) Fail(number, what + ": " + r.description + " (" + std::to_string(r.hr) + ")");
}

class Child {
 public:
  Child(std::string ktr, std::string work) : ktr_(std::move(ktr)), work_(std::move(work)) {
    RegisterModuleClasses();
    if (CreateObject("RiVizLib.RiVizCtrl.1", control_.Receive()) != S_OK) Fail(0, "no control");
    entries_ = Container();
  }

  void Make(const Edit& c) {
    switch (c.kind) {
      case Kind::kUpdate: return Update(c);
      case Kind::kAdd: return Add(c);
      case Kind::kRemove:
        return Check(c.number, LateCall(entries_.get(), "Remove", Args(Variant(c.rdn))), "Remove");
      case Kind::kRename:
        return Check(c.number,
                     LatePut(Entry(c.number, c.rdn).get(), "ShortName", Variant(c.target)),
                     "ShortName");
      case Kind::kImport: return Import(c);
    }
  }

 private:
  Ref<IDispatch> Container() {
    Check(0, LatePut(control_.get(), "FullName", Variant(kContainerFull)), "FullName");
    LateResult entries = LateGet(control_.get(), "Entries");
    Check(0, entries, "Entries");
    Check(0, LateGet(entries.dispatch(), "Count"), "Count");
    return Ref<IDispatch>(entries.dispatch());
  }

  Ref<IDispatch> Entry(std::uint64_t number, const std::string& rdn) {
    Check(number,
          LatePut(control_.get(), "FullName", Variant(std::string(kContainerFull) + "\\" + rdn)),
          "FullName");
    LateResult entry = LateGet(control_.get(), "Entry");
    Check(number, entry, "Entry " + rdn);
    return Ref<IDispatch>(entry.dispatch());
  }

  // Sets the fields the change names on entry, then Update.
  void Write(const Edit& c, IDispatch* entry) {
    auto set = [&](const char* field, Variant value) {
      Check(c.number, LateCall(entry, "SetFieldValue", Args(Variant(field), std::move(value))),
            field);
    };
    if (c.mailbox) set(kMailbox, Variant(*c.mailbox));
    if (c.surname) set(kSurname, Variant(*c.surname));
    if (c.descriptions) {
      std::vector<Variant> values;
      for (const std::string& d : *c.descriptions) values.emplace_back(d);
      set(kDescription, VariantArray(std::move(values)));
    }
    if (c.stream) {
      std::string file = work_ + "/stream.bin";
      std::ofstream(file, std::ios::binary | std::ios::trunc) << StreamBytes(*c.stream);
      Check(c.number,
            LateCall(entry, "LoadFieldValueFromFile", Args(Variant(kScript), Variant(file))),
            "LoadFieldValueFromFile");
    }
    LateResult updated = LateCall(entry, "Update");
    Check(c.number, updated, "Update");
    if (!updated.boolean()) Fail(c.number, "Update returned False");
  }

  void Update(const Edit& c) { Write(c, Entry(c.number, c.rdn).get()); }

  void Add(const Edit& c) {
    LateResult added = LateCall(entries_.get(), "Add", Args(Variant("User"), Variant(c.rdn)));
    Check(c.number, added, "Add");
    Write(c, added.dispatch());
  }

  void Import(const Edit& c) {
    std::string ldif = work_ + "/import.ldif", log = work_ + "/import.log";
    std::ofstream(ldif, std::ios::trunc) << ImportLdif(c.rdn);
    pid_t pid = ::fork();
    if (pid < 0) Fail(c.number, "cannot start ktr");
    if (pid == 0) {
      // The reports stay this process's own: the test reads them to their end once it is gone.
      ::close(kReportFd);
      int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(none, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(ktr_.c_str(), ktr_.c_str(), "import", "--tree", kTree, ldif.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::ifstream in(log);
      std::string first;
      std::getline(in, first);
      Fail(c.number, "ktr import ended with " + std::to_string(status) + ": " + first);
    }
  }

  std::string ktr_;
  std::string work_;
  Ref<IDispatch> control_;
  Ref<IDispatch> entries_;
};

}  // namespace
}  // namespace riviz::testing::crash

int main(int argc, char** argv) {
  using namespace riviz::testing::crash;
  if (argc != 3) {
    std::cerr << "usage: update_crash_child KTR WORK_FOLDER\n";
    return 2;
  }
  Child child(argv[1], argv[2]);
  Report("ready");
  for (std::string line; std::getline(std::cin, line);) {
    std::optional<Edit> change = Parse(line);
    if (!change) Fail(0, "unreadable change: " + line);
    child.Make(*change);
    Report(std::to_string(change->number));
  }
  return 0;
}
