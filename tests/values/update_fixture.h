// UpdateTree: the model-tree fixture with the client's call trace switched on, for tests that look at the requests Update sends.
//
// The trace file lives in the test's folder; Mark() notes where it ends and
// Shape(mark) gives the request-building calls made since, one short line
// each, for the buffers that were made add or modify requests:
//   "init 9", "name Surname", "change 6 Surname", "value \"Smith\"", "modify", "add"
// with " = <code>" appended to a call that failed. Reads and other calls
// are left out. The trace is switched off again at the end of each test.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "automation/connection_point.h"
#include "automation/safe_array.h"
#include "control/riviz_ctrl.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {

class UpdateTree : public ModelTree {
 protected:
  static constexpr const char* kPat = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat";
  static constexpr const char* kLee = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee";
  static constexpr const char* kSales = "KTR:\\\\ACME\\O=Acme\\OU=Sales";

  void SetUp() override {
    trace_ = dir_.File("trace.log");
    setenv("KTR_CLIENT_TRACE", trace_.c_str(), 1);
    ModelTree::SetUp();  // the control's start of the client opens the trace
  }

  void TearDown() override {
    ModelTree::TearDown();
    unsetenv("KTR_CLIENT_TRACE");
    KrClientInit(nullptr, nullptr);  // closes the trace for the tests that follow
  }

  // The whole trace file.
  std::string TraceText() const {
    std::ifstream in(trace_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t Mark() const { return TraceText().size(); }
  std::vector<std::string> TraceLines(std::size_t mark) const {
    std::istringstream in(TraceText().substr(mark));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // One argument's text in a trace line's argument list: a quoted text
  // with its quotes (and a cut text's length), else up to the next ", ".
  static std::string ArgOf(std::string_view args, std::string_view key) {
    std::string wanted = std::string(key) + "=";
    std::size_t at = 0;
    while ((at = args.find(wanted, at)) != std::string_view::npos) {
      if (at == 0 || (at >= 2 && args.substr(at - 2, 2) == ", ")) break;
      at += wanted.size();
    }
    if (at == std::string_view::npos) return {};
    std::string_view rest = args.substr(at + wanted.size());
    std::size_t end = 0;
    if (!rest.empty() && rest[0] == '"') {
      for (end = 1; end < rest.size() && rest[end] != '"'; ++end) {
        if (rest[end] == '\\') ++end;
      }
      ++end;
      if (rest.substr(end, 4) == "...(") end = rest.find(')', end) + 1;
    } else {
      end = std::min(rest.find(", "), rest.size());
    }
    return std::string(rest.substr(0, end));
  }

  // The request-building calls since mark, shortened (see above).
  std::vector<std::string> Shape(std::size_t mark) const {
    std::map<std::string, std::string> operation_of;
    std::vector<std::string> shape;
    for (const std::string& line : TraceLines(mark)) {
      std::size_t open = line.find('(');
      std::size_t close = line.rfind(") = ");
      std::size_t name = line.find("] ");
      if (open == std::string::npos || close == std::string::npos || name == std::string::npos) {
        continue;
      }
      std::string function = line.substr(name + 2, open - name - 2);
      std::string_view args = std::string_view(line).substr(open + 1, close - open - 1);
      std::string result = line.substr(close + 4, line.find(' ', close + 4) - close - 4);
      std::string buffer = ArgOf(args, "buffer");
      if (buffer.empty()) buffer = ArgOf(args, "request");
      std::string item;
      if (function == "KrDSInitBuffer") {
        std::string operation = ArgOf(args, "operation");
        operation_of[buffer] = operation;
        if (operation == "7" || operation == "9") item = "init " + operation;
      } else if (operation_of[buffer] != "7" && operation_of[buffer] != "9") {
        continue;
      } else if (function == "KrDSPutFieldName") {
        std::string field = ArgOf(args, "name");
        item = "name " + field.substr(1, field.size() - 2);
      } else if (function == "KrDSPutChange") {
        std::string field = ArgOf(args, "fieldName");
        item = "change " + ArgOf(args, "changeType") + " " + field.substr(1, field.size() - 2);
      } else if (function == "KrDSPutFieldValue") {
        item = "value " + ArgOf(args, "record");
      } else if (function == "KrDSModifyEntry") {
        item = "modify";
      } else if (function == "KrDSAddEntry") {
        item = "add";
      }
      if (item.empty()) continue;
      if (result != "0") item += " = " + result;
      shape.push_back(item);
    }
    return shape;
  }

  // The trace lines since mark of one function.
  std::vector<std::string> Calls(std::size_t mark, std::string_view function) const {
    std::vector<std::string> found;
    std::string prefix = "] " + std::string(function) + "(";
    for (const std::string& line : TraceLines(mark)) {
      if (line.find(prefix) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // The directory's values of a text field of an entry, read through the
  // client (nothing when the entry holds none).
  std::vector<std::string> StoredTexts(const std::string& dn, const std::string& field) {
    KrBufferHandle request = 0, result = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    EXPECT_EQ(KrDSAllocBuffer(1u << 20, &result), KR_OK);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, field.c_str()), KR_OK);
    std::vector<std::string> texts;
    std::int32_t iteration = -1;
    do {
      KrResult read =
          KrDSReadEntry(ctx(), dn.c_str(), KR_INFO_NAMES_VALUES, 0, request, &iteration, result);
      if (read != KR_OK) {
        EXPECT_EQ(read, KR_ERR_FIELD_NOT_FOUND) << dn << " " << field;
        break;
      }
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      std::uint32_t fields = 0, count = 0, syntax = 0;
      EXPECT_EQ(KrDSGetFieldCount(ctx(), result, &fields), KR_OK);
      if (fields == 0) continue;
      EXPECT_EQ(KrDSGetFieldName(ctx(), result, name, &count, &syntax), KR_OK);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        EXPECT_EQ(KrDSComputeValueSize(ctx(), result, syntax, &size), KR_OK);
        std::string value(size, '\0');
        EXPECT_EQ(KrDSGetFieldValue(ctx(), result, syntax, value.data()), KR_OK);
        texts.emplace_back(value.c_str());
      }
    } while (iteration != -1);
    KrDSFreeBuffer(request);
    KrDSFreeBuffer(result);
    return texts;
  }

  static LateResult SetField(IDispatch* entry, std::string_view field, Variant value) {
    return LateCall(entry, "SetFieldValue", Args(Variant(field), std::move(value)));
  }
  static LateResult Update(IDispatch* entry) { return LateCall(entry, "Update"); }

  // A VT_ARRAY|VT_VARIANT of texts, as a script passes a list.
  static Variant TextArray(const std::vector<std::string>& texts) {
    SafeArray array = SafeArray::Vector(VT_VARIANT, static_cast<std::uint32_t>(texts.size()), 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      Variant element(texts[i]);
      auto index = static_cast<std::int32_t>(i);
      EXPECT_EQ(SafeArrayPutElement(array.get(), &index, &element.get()), S_OK);
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = array.Detach();
    return Variant::Adopt(v);
  }

  // A new entry object of the control's Entries.Add under Sales.
  Ref<IDispatch> NewEntry(std::string_view layout, std::string_view name) {
    Ref<IDispatch> sales = EntriesOf(kSales);
    LateResult added = LateCall(sales.get(), "Add", Args(Variant(layout), Variant(name)));
    EXPECT_EQ(added.hr, S_OK) << added.description;
    return Ref<IDispatch>(added.dispatch());
  }

  static void ExpectMessage(const LateResult& r, SCODE code, std::string_view text = {}) {
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, code) << r.description;
    if (!text.empty()) {
      EXPECT_EQ(r.description, text);
    }
  }

  std::string trace_;
};

}  // namespace riviz::testing
