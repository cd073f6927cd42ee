// Creating objects by ProgID and class id, class factories and the unload rule.
#include "automation/class_registry.h"

#include <gtest/gtest.h>

#include "tests/automation/dispatch_call.h"
#include "tests/automation/sample_object.h"
#include "tests/support/live_objects.h"

namespace riviz::testing {
namespace {

constexpr CLSID kCLSID_Failing = {
    0xEEEB3B30, 0xBD8F, 0x40F0, {0x81, 0x55, 0xF9, 0x34, 0x8B, 0x7B, 0xBC, 0x50}};

Ref<IDispatch> CreateSample() { return MakeRef<SampleObject>(); }
// The error must come back from CreateObject as DISP_E_EXCEPTION with its number in scode; the
// help context -1 reads as 0xFFFFFFFF there because the field is unsigned.
Ref<IDispatch> CreateFailing() { throw DispatchError(600, "Client not initialised", -1); }

// Runs an entry point that answers through a void** and keeps the answer.
template <class I, class Fn>
HRESULT Obtain(Ref<I>* out, Fn fn) {
  // Starting from null leaves out empty when fn fails without writing an answer.
  void* p = nullptr;
  HRESULT hr = fn(&p);
  *out = AdoptRef(static_cast<I*>(p));
  return hr;
}

class ClassRegistryTest : public ObjectTest {
 protected:
  ClassRegistryTest() {
    EXPECT_EQ(ClassRegistry::Module().Add(
                  {"SampleObject", kCLSID_Sample, "RiVizTest.Sample.1", &CreateSample}),
              S_OK);
    EXPECT_EQ(ClassRegistry::Module().Add(
                  {"Failing", kCLSID_Failing, "RiVizTest.Failing", &CreateFailing}),
              S_OK);
  }
  ~ClassRegistryTest() override {
    ClassRegistry::Module().Remove(kCLSID_Sample);
    ClassRegistry::Module().Remove(kCLSID_Failing);
  }
};

TEST_F(ClassRegistryTest, CreateObjectFindsTheClassByProgIdOrClassId) {
  const std::string by_clsid = GuidToString(kCLSID_Sample);
  for (const char* prog_id : {"RiVizTest.Sample.1", "rivIZtest.SAMPLE.1", by_clsid.c_str()}) {
    SCOPED_TRACE(prog_id);
    Ref<IDispatch> object;
    ASSERT_EQ(CreateObject(prog_id, object.Receive()), S_OK);
    ASSERT_TRUE(object);
    // AddRef returns the new count: the one held by object plus this probe makes 2, and a leaked
    // reference would make it 3. The Release below takes the probe back.
    EXPECT_EQ(object->AddRef(), 2u);  // the caller got exactly one reference
    object->Release();
    EXPECT_EQ(Get(object.get(), SampleObject::kCount).value.get().lVal, 3);
  }
}

TEST_F(ClassRegistryTest, UnknownNamesAndFailingConstructorsReportErrors) {
  struct Case {
    const char* prog_id;
    HRESULT hr;
  };
  const Case cases[] = {
      {"RiVizTest.Nothing", CO_E_CLASSSTRING},
      {"", CO_E_CLASSSTRING},
      {"RiVizTest.Sample", CO_E_CLASSSTRING},  // ProgIDs match whole
      {"{00000000-0000-0000-0000-0000000000AB}", REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prog_id);
    IDispatch* out = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(CreateObject(c.prog_id, &out), c.hr);
    EXPECT_EQ(out, nullptr);
  }

  Ref<IDispatch> object;
  EXCEPINFO excep{};
  EXPECT_EQ(CreateObject("RiVizTest.Failing", object.Receive(), &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, 600);
  EXPECT_EQ(excep.dwHelpContext, 0xFFFFFFFFu);
  EXPECT_EQ(BstrView(excep.bstrSource), "Failing");
  ClearExcepInfo(&excep);

  // A second class may not take a ProgID in another case, nor a class id.
  EXPECT_EQ(
      ClassRegistry::Module().Add({"Other", {1, 2, 3, {4}}, "RIVIZTEST.SAMPLE.1", &CreateSample}),
      E_INVALIDARG);
  EXPECT_EQ(ClassRegistry::Module().Add({"Other", kCLSID_Sample, "RiVizTest.Other", &CreateSample}),
            E_INVALIDARG);
}

TEST_F(ClassRegistryTest, FactoriesCreateAndHoldTheModuleLoaded) {
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  Ref<IClassFactory> factory;
  auto get_factory = [](void** p) {
    return DllGetClassObject(kCLSID_Sample, IID_IClassFactory, p);
  };
  ASSERT_EQ(Obtain(&factory, get_factory), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the factory is an object too

  Ref<IDispatch> object;
  ASSERT_EQ(
      Obtain(&object, [&](void** p) { return factory->CreateInstance(nullptr, IID_IDispatch, p); }),
      S_OK);
  Ref<IUnknown> aggregated;
  EXPECT_EQ(
      Obtain(&aggregated,
             [&](void** p) { return factory->CreateInstance(object.get(), IID_IUnknown, p); }),
      CLASS_E_NOAGGREGATION);

  ASSERT_EQ(factory->LockServer(true), S_OK);
  factory.Reset();
  object.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // locked, though nothing is alive
  Ref<IClassFactory> again;
  ASSERT_EQ(Obtain(&again, get_factory), S_OK);
  ASSERT_EQ(again->LockServer(false), S_OK);
  EXPECT_EQ(again->LockServer(false), E_UNEXPECTED);
  again.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  void* none = nullptr;
  EXPECT_EQ(DllGetClassObject({9, 9, 9, {9}}, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
}  // namespace riviz::testing
