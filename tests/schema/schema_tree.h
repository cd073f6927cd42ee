// SchemaTree: the object-model fixture for the schema tests, with the tree's collections as a host reaches them and the directory's own view of its schema.
//
// Layouts() and FieldTypes() are the control's properties for the tree
// "ACME"; New() makes an object by ProgID. The Client* helpers talk to the
// client library directly, so a test can see what the directory holds after
// the object model has changed it, or give the tree a schema the object
// model cannot make (naming fields, chosen flags).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "automation/class_registry.h"
#include "automation/enum_variant.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {

// A layout definition as the client returns it.
struct ClientLayout {
  KrResult result = KR_OK;
  std::uint32_t flags = 0;
  // Base, containment, naming, mandatory, optional.
  std::array<std::vector<std::string>, 5> lists;
};

class SchemaTree : public ModelTree {
 protected:
  Ref<IDispatch> Layouts() { return TreeProperty("Layouts"); }
  Ref<IDispatch> FieldTypes() { return TreeProperty("FieldTypes"); }

  static Ref<IDispatch> New(const char* prog_id) {
    Ref<IDispatch> object;
    EXPECT_EQ(CreateObject(prog_id, object.Receive()), S_OK) << prog_id;
    return object;
  }

  // The definition of layout, read with its item lists into a large buffer.
  ClientLayout ClientDefinition(const std::string& layout) {
    ClientLayout out;
    KrBufferHandle request = 0;
    KrBufferHandle result = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    EXPECT_EQ(KrDSAllocBuffer(65536, &result), KR_OK);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ_SCHEMA_DEFS, request), KR_OK);
    EXPECT_EQ(KrDSPutItem(ctx(), request, layout.c_str()), KR_OK);
    std::int32_t iteration = -1;
    out.result = KrDSReadLayoutDefs(ctx(), KR_SCHEMA_INFO_LISTS, 0, request, &iteration, result);
    if (out.result == KR_OK) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      KrLayoutDefRecord def{};
      EXPECT_EQ(KrDSGetLayoutDef(ctx(), result, name, &def), KR_OK);
      out.flags = def.flags;
      for (auto& list : out.lists) {
        std::uint32_t count = 0;
        EXPECT_EQ(KrDSGetItemCount(ctx(), result, &count), KR_OK);
        for (std::uint32_t i = 0; i < count; ++i) {
          EXPECT_EQ(KrDSGetItem(ctx(), result, name), KR_OK);
          list.emplace_back(name);
        }
      }
    }
    KrDSFreeBuffer(request);
    KrDSFreeBuffer(result);
    return out;
  }

  // Defines a layout through the client with the given flags and lists.
  KrResult ClientDefineLayout(const std::string& name, std::uint32_t flags,
                              const std::array<std::vector<std::string>, 5>& lists) {
    KrBufferHandle request = 0;
    EXPECT_EQ(KrDSAllocBuffer(65536, &request), KR_OK);
    KrResult result = KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request);
    for (const auto& list : lists) {
      if (result == KR_OK) result = KrDSBeginItemList(ctx(), request);
      for (const std::string& item : list) {
        if (result == KR_OK) result = KrDSPutItem(ctx(), request, item.c_str());
      }
    }
    KrLayoutDefRecord def{};
    def.flags = flags;
    if (result == KR_OK) result = KrDSDefineLayout(ctx(), name.c_str(), &def, request);
    KrDSFreeBuffer(request);
    return result;
  }

  KrResult ClientDefineFieldType(const std::string& name, std::uint32_t syntax,
                                 std::uint32_t upper_limit = 0) {
    KrFieldTypeDefRecord def{};
    def.syntax = syntax;
    def.upperLimit = upper_limit;
    return KrDSDefineFieldType(ctx(), name.c_str(), &def);
  }

  // Every layout or field type name, in the directory's order, over as many
  // result parts as it takes.
  std::vector<std::string> ClientLayoutNames() { return ClientNames(true); }
  std::vector<std::string> ClientFieldTypeNames() { return ClientNames(false); }

  // The names an enumerator yields, read one at a time through Name.
  static std::vector<std::string> EnumeratedNames(IDispatch* collection) {
    std::vector<std::string> names;
    LateResult unknown = LateGet(collection, "_NewEnum");
    EXPECT_EQ(unknown.hr, S_OK) << unknown.description;
    if (unknown.value.vt() != VT_UNKNOWN) return names;
    Ref<IEnumVARIANT> items = QueryRef<IEnumVARIANT>(unknown.value.get().punkVal);
    EXPECT_TRUE(items);
    if (!items) return names;
    for (Variant item; items->Next(1, item.Receive(), nullptr) == S_OK;) {
      names.push_back(LateGet(item.get().pdispVal, "Name").text());
    }
    return names;
  }

 private:
  Ref<IDispatch> TreeProperty(const char* name) {
    EXPECT_EQ(LatePut(control(), "FullName", Variant(kFull)).hr, S_OK);
    LateResult got = LateGet(control(), name);
    EXPECT_EQ(got.hr, S_OK) << name << ": " << got.description;
    return Ref<IDispatch>(got.dispatch());
  }

  std::vector<std::string> ClientNames(bool layouts) {
    std::vector<std::string> names;
    KrBufferHandle result = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &result), KR_OK);
    std::int32_t iteration = -1;
    do {
      KrResult read =
          layouts ? KrDSReadLayoutDefs(ctx(), KR_SCHEMA_INFO_NAMES_DEFS, 1, 0, &iteration, result)
                  : KrDSReadFieldTypeDefs(ctx(), KR_SCHEMA_INFO_DEFS, 1, 0, &iteration, result);
      EXPECT_EQ(read, KR_OK);
      if (read != KR_OK) break;
      std::uint32_t count = 0;
      EXPECT_EQ(layouts ? KrDSGetLayoutCount(ctx(), result, &count)
                        : KrDSGetFieldCount(ctx(), result, &count),
                KR_OK);
      for (std::uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_SCHEMA_NAME_BYTES];
        if (layouts) {
          KrLayoutDefRecord def{};
          EXPECT_EQ(KrDSGetLayoutDef(ctx(), result, name, &def), KR_OK);
        } else {
          KrFieldTypeDefRecord def{};
          EXPECT_EQ(KrDSGetFieldTypeDef(ctx(), result, name, &def), KR_OK);
        }
        names.emplace_back(name);
      }
    } while (iteration != -1);
    KrDSFreeBuffer(result);
    return names;
  }
};

// The exception a late-bound call raised: its code and description.
inline void ExpectRaised(const LateResult& r, SCODE code, std::string_view description) {
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << r.description;
  EXPECT_EQ(r.scode, code) << r.description;
  EXPECT_EQ(r.description, description);
}

}  // namespace riviz::testing
