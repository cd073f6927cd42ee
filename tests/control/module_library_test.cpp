// libriviz.so as a host loads it: its exports, self-registration into a temporary folder, a control from its class object, unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/registration.h"
#include "control/riviz_ctrl.h"
#include "tests/automation/dispatch_call.h"
#include "tests/dircli/tree_fixture.h"
#include "tests/support/temp_dir.h"

namespace riviz::testing {
namespace {

using RegisterFn = HRESULT();
using GetClassObjectFn = HRESULT(const CLSID*, const IID*, void**);
using PumpFn = std::int32_t(std::int32_t);

// The module stays loaded for the rest of the process, as a host keeps it.
void* Module() {
  // Opened once, on the first call. RTLD_NOW binds all symbols at once, so an unresolved one fails
  // here and not in the middle of a test; RTLD_LOCAL keeps the module's names out of the global
  // scope. The static also keeps a null result, so a failed load is not tried again.
  static void* module = dlopen(RIVIZ_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  return module;
}

template <class Fn>
Fn* Export(const char* name) {
  // Nothing checks that Fn matches the exported function's real signature, so the aliases above
  // must. A missing name gives null, which must not be called. The module must have loaded first:
  // a null handle would make dlsym search the global scope instead.
  return reinterpret_cast<Fn*>(dlsym(Module(), name));
}

// Points the configuration home at a temporary folder for each test, so that registering and
// unregistering leave the user's own record alone.
class ModuleLibraryTest : public dircli::testing::TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // A fatal failure in SetUp skips the test body, so the tests can use Module() without checking
    // it; dlerror gives the loader's reason.
    ASSERT_NE(Module(), nullptr) << dlerror();
    setenv("XDG_CONFIG_HOME", config_home_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    TreeFixture::TearDown();
  }

  // Has to name the same file that the module derives from XDG_CONFIG_HOME, since the tests read
  // it back and check that it disappears.
  std::filesystem::path RegistrationPath() const {
    return config_home_.path() / "riviz" / "riviz.reg";
  }

  TempDir config_home_;
};

// The rfind call with position 0 is a prefix test, so sections such as "TypeLibrary" and
// "Categories" are passed over. The first match is returned as a pointer into record, which must
// outlive it; null means that no class has the ProgId.
const RegistrationSection* ClassWithProgId(const RegistrationRecord& record, const char* prog_id) {
  for (const RegistrationSection& section : record.sections) {
    if (section.name.rfind("Class ", 0) == 0 && section.Get("ProgId") == prog_id) return &section;
  }
  return nullptr;
}

TEST_F(ModuleLibraryTest, ExportsTheModuleEntryPointsOnly) {
  for (const char* name : {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject",
                           "DllCanUnloadNow", "RiVizPumpMessages", "RiVizMessageQueueFd"}) {
    EXPECT_NE(dlsym(Module(), name), nullptr) << name;
  }
  // (dlsym also searches the module's dependencies, so the client's names would show.)
  for (const char* name : {"_ZN5riviz10CRiVizCtrl6CreateEv", "_ZN5riviz10LoadStringEj"}) {
    // These are mangled C++ names of the module's internals; a null result shows they are not
    // exported.
    EXPECT_EQ(dlsym(Module(), name), nullptr) << name;
  }
  EXPECT_EQ(Export<PumpFn>("RiVizPumpMessages")(0), 0);
}

TEST_F(ModuleLibraryTest, RegistersClassesCategoriesAndPagesAndUnregistersThem) {
  ASSERT_EQ(Export<RegisterFn>("DllRegisterServer")(), S_OK);
  RegistrationRecord record;
  ASSERT_TRUE(ReadRegistrationFile(RegistrationPath(), &record));

  const RegistrationSection* library = record.Find("TypeLibrary");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->Get("Name"), "RiVizLib");
  EXPECT_EQ(library->Get("Version"), "2.0");
  EXPECT_EQ(library->Get("Lcid"), "1033");
  EXPECT_EQ(library->Get("HelpString"), "Talvane Directory Control");
  EXPECT_EQ(library->Get("HelpFile"), "riviz.hlp");
  // The test compares against the identity it was itself compiled with, so the module and the test
  // must agree on the library id.
  EXPECT_EQ(library->Get("LibId"), GuidToString(kRiVizLibIdentity.libid));

  // Compared as whole vectors below, so the order counts as well as the texts. The same two must
  // appear in the general list and under the control.
  const std::vector<std::string> categories = {"Controls safely initializable from persistent data",
                                               "Controls that are safely scriptable"};
  const RegistrationSection* listed = record.Find("Categories");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetAll("Category"), categories);

  const RegistrationSection* control = ClassWithProgId(record, "RiVizLib.RiVizCtrl.1");
  ASSERT_NE(control, nullptr);
  // The section was found by its ProgId; its name must carry the control's class id, which ties
  // the two together.
  EXPECT_EQ(control->name, "Class " + GuidToString(kCLSID_RiViz));
  EXPECT_EQ(control->Get("UserTypeName"), "Talvane Directory Control");
  EXPECT_EQ(control->Get("MiscStatus"), "0x20491");
  EXPECT_EQ(control->Get("Threading"), "Apartment");
  EXPECT_EQ(control->Get("ToolboxBitmap"), "1");
  EXPECT_EQ(control->Get("TypeLibraryVersion"), "2.0");
  EXPECT_EQ(control->Get("Control"), "1");
  EXPECT_EQ(control->GetAll("Category"), categories);
  EXPECT_NE(ClassWithProgId(record, "RiVizLib.RiVizCache"), nullptr);

  struct Page {
    const char* prog_id;
    const char* name;
  };
  // The last ProgId starts with "RiViz." where the others start with "RiVizLib."; the strings are
  // matched exactly, so the difference has to stay.
  const Page pages[] = {{"RiVizLib.RiVizPropPage.1", "RiViz Tree and Context Property Page"},
                        {"RiVizLib.CRiVizLayoutsPpg", "RiViz Layouts Browser Property Page"},
                        {"RiVizLib.CRiVizFieldTypesPpg", "RiViz Field Types Browser Property Page"},
                        {"RiViz.CRiVizFiltersPpg", "RiViz Filters Property Page"}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.prog_id);
    const RegistrationSection* section = ClassWithProgId(record, page.prog_id);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->Get("UserTypeName"), page.name);
    EXPECT_EQ(section->Get("PropertyPage"), "1");
  }

  ASSERT_EQ(Export<RegisterFn>("DllUnregisterServer")(), S_OK);
  // Unregistering takes the file itself away and does not leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(RegistrationPath()));
  EXPECT_EQ(Export<RegisterFn>("DllUnregisterServer")(), S_OK);  // not registered: still fine
}

TEST_F(ModuleLibraryTest, MakesAControlFromItsClassObjectAndUnloadsWhenAllIsReleased) {
  Ref<IClassFactory> factory;
  // The class and interface ids go in by address, unlike the usual C++ reference form, so the
  // signature in GetClassObjectFn has to match. The factory reference received here belongs to the
  // test.
  ASSERT_EQ(Export<GetClassObjectFn>("DllGetClassObject")(
                &kCLSID_RiViz, &IID_IClassFactory, reinterpret_cast<void**>(factory.Receive())),
            S_OK);
  Ref<IDispatch> control;
  // The null first argument means the control is not aggregated into an outer object.
  ASSERT_EQ(
      factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(control.Receive())),
      S_OK);
  // The bare tree name is completed to a full name when stored: "acme" reads back as KTR:\\acme,
  // with its case kept.
  ASSERT_EQ(Put(control.get(), CRiVizCtrl::kFullName, Variant("acme")).hr, S_OK);
  Outcome full = Get(control.get(), CRiVizCtrl::kFullName);
  EXPECT_EQ(full.value.bstr_view(), "KTR:\\\\acme");
  // The control and its factory are both still held, so the module must refuse to be unloaded.
  EXPECT_EQ(Export<RegisterFn>("DllCanUnloadNow")(), S_FALSE);
  // Both references must be gone before the next question; either one would keep the module in
  // use.
  control.Reset();
  factory.Reset();
  // What is left is the module's own cache, which it lets go of.
  EXPECT_EQ(Export<RegisterFn>("DllCanUnloadNow")(), S_OK);
}

}  // namespace
}  // namespace riviz::testing
