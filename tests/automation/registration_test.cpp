// Self-registration into a private configuration folder: what is written, what unregistering leaves.
#include "automation/registration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/automation/sample_object.h"
#include "tests/support/live_objects.h"
#include "tests/support/temp_dir.h"

namespace riviz::testing {
namespace {

namespace fs = std::filesystem;

// Registers a control class and a property page class, then reads the written .reg file back
// section by section. The fixture points XDG_CONFIG_HOME at a temporary folder and adds both
// classes to the module's shared ClassRegistry, which DllRegisterServer works from. Other tests
// pass a hand-made ModuleRegistration to RegisterModule, to try a second module, awkward values
// and bad input. Both the environment and the registry are put back after each test.
constexpr CLSID kCLSID_Page = {
    0x1305C9BC, 0xE4C1, 0x4600, {0x86, 0xC4, 0x0F, 0xE0, 0x8B, 0x59, 0xE6, 0x8A}};
constexpr const char* kSafeInit = "Controls safely initializable from persistent data";
constexpr const char* kSafeScript = "Controls that are safely scriptable";

Ref<IDispatch> CreateSample() { return MakeRef<SampleObject>(); }

// Points an environment variable elsewhere for one test.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not survive the change.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that did not exist before is removed again rather than left set to an empty text.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

ClassInfo ControlClass() {
  ClassInfo c{"CSampleCtrl", kCLSID_Sample, "RiVizTest.SampleCtrl.1", &CreateSample};
  c.user_type_name = "Sample Control";
  // Expected back in the file as the hexadecimal text "0x20491".
  c.misc_status = 0x20491;
  c.toolbox_bitmap = 1;
  c.categories = {kSafeInit, kSafeScript};
  c.control = true;
  return c;
}

// Sets no categories and leaves control alone, so its section shows what a class writes without
// them.
ClassInfo PageClass() {
  ClassInfo c{"CSamplePage", kCLSID_Page, "RiVizTest.SamplePage", &CreateSample};
  c.user_type_name = "Sample Property Page";
  c.property_page = true;
  return c;
}

class RegistrationTest : public ObjectTest {
 protected:
  RegistrationTest() : config_("XDG_CONFIG_HOME", temp_.path().string()) {
    EXPECT_EQ(ClassRegistry::Module().Add(ControlClass()), S_OK);
    EXPECT_EQ(ClassRegistry::Module().Add(PageClass()), S_OK);
  }
  // The registry outlives the fixture, so classes left in it would still be there when the next
  // test adds the same ids.
  ~RegistrationTest() override {
    ClassRegistry::Module().Remove(kCLSID_Sample);
    ClassRegistry::Module().Remove(kCLSID_Page);
  }

  fs::path folder() const { return temp_.path() / "riviz"; }

  // Must stay declared before config_, whose initializer reads temp_.path(). Destruction runs the
  // other way, so the variable is restored before temp_ goes.
  TempDir temp_;
  ScopedEnv config_;
};

TEST_F(RegistrationTest, RegisterWritesTheLibraryClassesAndCategories) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(RegistrationFolder(), folder());
  RegistrationRecord record;
  ASSERT_TRUE(ReadRegistrationFile(folder() / "riviz.reg", &record));

  const RegistrationSection* library = record.Find("TypeLibrary");
  ASSERT_TRUE(library);
  EXPECT_EQ(library->Get("Name"), "RiVizLib");
  EXPECT_EQ(library->Get("LibId"), GuidToString(kRiVizLibIdentity.libid));
  EXPECT_EQ(library->Get("Version"), "2.0");
  EXPECT_EQ(library->Get("Lcid"), "1033");
  EXPECT_EQ(library->Get("HelpString"), "Talvane Directory Control");
  EXPECT_EQ(library->Get("HelpFile"), "riviz.hlp");

  const RegistrationSection* categories = record.Find("Categories");
  ASSERT_TRUE(categories);
  // The categories in use are gathered in one section of their own, and repeated under the class
  // that has them.
  EXPECT_EQ(categories->GetAll("Category"), (std::vector<std::string>{kSafeInit, kSafeScript}));

  const RegistrationSection* control = record.Find("Class " + GuidToString(kCLSID_Sample));
  ASSERT_TRUE(control);
  // clang-format off
  const std::pair<const char*, const char*> expected[] = {
      {"Name", "CSampleCtrl"},      {"ProgId", "RiVizTest.SampleCtrl.1"},
      {"UserTypeName", "Sample Control"}, {"MiscStatus", "0x20491"},
      {"Threading", "Apartment"},   {"ToolboxBitmap", "1"},
      {"TypeLibraryVersion", "2.0"}, {"Control", "1"},
      {"PropertyPage", "0"},
  };
  // clang-format on
  for (const auto& [key, value] : expected) {
    // Names the key in the failure message, since all the rows share one check.
    SCOPED_TRACE(key);
    EXPECT_EQ(control->Get(key), value);
  }
  EXPECT_EQ(control->Get("TypeLibrary"), library->Get("LibId"));
  EXPECT_EQ(control->GetAll("Category"), (std::vector<std::string>{kSafeInit, kSafeScript}));

  const RegistrationSection* page = record.Find("Class " + GuidToString(kCLSID_Page));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Get("UserTypeName"), "Sample Property Page");
  EXPECT_EQ(page->Get("PropertyPage"), "1");
  EXPECT_TRUE(page->GetAll("Category").empty());

  // Registering again replaces the file and leaves no temporary one behind.
  ASSERT_EQ(DllRegisterServer(), S_OK);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(RegistrationTest, UnregisterRemovesOnlyThisModulesEntries) {
  // Holds the same page class as this module. Unregistering must therefore go by module and not by
  // class id, or the other module would lose its entry.
  ModuleRegistration other{"other-module", kRiVizLibIdentity, {PageClass()}};
  ASSERT_EQ(RegisterModule(other, folder()), S_OK);
  ASSERT_EQ(DllRegisterServer(), S_OK);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(fs::exists(folder() / "riviz.reg"));
  RegistrationRecord kept;
  ASSERT_TRUE(ReadRegistrationFile(folder() / "other-module.reg", &kept));
  EXPECT_TRUE(kept.Find("Class " + GuidToString(kCLSID_Page)));
  EXPECT_EQ(DllUnregisterServer(), S_OK);  // nothing left to remove
}

TEST_F(RegistrationTest, ValuesCannotForgeEntriesOrSections) {
  ClassInfo hostile = PageClass();
  // Written out raw, this value would end its own line, open a second class section and give it a
  // ProgId. It also holds a backslash, which must come back as a single one.
  hostile.user_type_name = "Page\n[Class {00000000-0000-0000-0000-000000000000}]\nProgId=x\\y";
  ModuleRegistration module{"hostile", kRiVizLibIdentity, {hostile}};
  ASSERT_EQ(RegisterModule(module, folder()), S_OK);
  RegistrationRecord record;
  ASSERT_TRUE(ReadRegistrationFile(folder() / "hostile.reg", &record));
  EXPECT_EQ(record.sections.size(), 3u);  // TypeLibrary, Categories, the one class
  const RegistrationSection* page = record.Find("Class " + GuidToString(kCLSID_Page));
  ASSERT_TRUE(page);
  // The whole text returns unchanged, line breaks included, so nothing was cut or replaced to keep
  // it harmless.
  EXPECT_EQ(page->Get("UserTypeName"), hostile.user_type_name);
}

TEST_F(RegistrationTest, FailuresReportTheStepThatFailed) {
  ClassInfo nameless = PageClass();
  nameless.prog_id = "";
  struct Case {
    const char* label;
    ModuleRegistration module;
    HRESULT hr;
  };
  // The expected code names the step: a bad module name or library gives SELFREG_E_TYPELIB, a bad
  // class gives SELFREG_E_CLASS. In the last case each entry is valid alone and only the repeated
  // id is refused.
  const Case cases[] = {
      {"module name leaving the folder", {"../escape", kRiVizLibIdentity, {}}, SELFREG_E_TYPELIB},
      {"empty module name", {"", kRiVizLibIdentity, {}}, SELFREG_E_TYPELIB},
      {"library without a name",
       {"nameless-library", {"", {}, 1, 0, 1033, nullptr, nullptr}, {}},
       SELFREG_E_TYPELIB},
      {"class without a ProgID",
       {"nameless-class", kRiVizLibIdentity, {nameless}},
       SELFREG_E_CLASS},
      {"one class id twice",
       {"twice", kRiVizLibIdentity, {PageClass(), PageClass()}},
       SELFREG_E_CLASS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RegisterModule(c.module, folder()), c.hr);
  }
  // From the riviz folder, "../escape" with .reg added would land here, one level up.
  EXPECT_FALSE(fs::exists(temp_.path() / "escape.reg"));
  EXPECT_EQ(UnregisterModule("../escape", folder()), SELFREG_E_TYPELIB);

  // A file where the folder should be: nothing can be written.
  std::ofstream(temp_.path() / "blocked").put('x');
  // The module itself is valid, so the folder is the only possible cause of the failure.
  EXPECT_EQ(RegisterModule({"riviz", kRiVizLibIdentity, {}}, temp_.path() / "blocked"),
            SELFREG_E_TYPELIB);
}

TEST_F(RegistrationTest, FolderFallsBackToHomeWhenTheConfigHomeIsNotAbsolute) {
  // Covers the fixture's value for this test. The locals are destroyed before config_, so the
  // temporary path returns first and the original value after it.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  ScopedEnv home("HOME", temp_.path().string());
  EXPECT_EQ(RegistrationFolder(), temp_.path() / ".config" / "riviz");
}

}  // namespace
}  // namespace riviz::testing
