// CaseIgnoreListValue: comma-separated text to and from the chain of case-ignore list nodes.
#include "values/case_ignore_list_value.h"

#include <string>
#include <vector>

#include "core/comma_list.h"
#include "dircli/include/kr_dircli.h"

namespace riviz {

using Node = KrCaseIgnoreListRecord;

void CaseIgnoreListValue::SetFromVariant(const VARIANT& value) {
  std::string text = RequireText(value);
  std::vector<std::string_view> items = SplitCommaList(text);
  ClearBuffer();
  // Offsets, not addresses: every append may move the block.
  std::uint32_t node = OffsetOf(Allocate(sizeof(Node)));
  for (std::size_t i = 0; i < items.size(); ++i) {
    char* item = AppendString(items[i]);
    Link(&At<Node>(node)->item, item);
    if (i + 1 < items.size()) {
      std::uint32_t next = OffsetOf(Allocate(sizeof(Node)));
      Link(&At<Node>(node)->next, At<Node>(next));
      node = next;
    }
  }
}

Variant CaseIgnoreListValue::GetVariant() const {
  std::string text;
  // A node can be visited at most once per node the block has room for, which
  // ends a damaged chain that loops.
  std::size_t room = capacity() / sizeof(Node);
  for (const Node* node = RecordAs<Node>(); node && room > 0; --room) {
    if (!text.empty()) text += ", ";
    text += TextAt(node->item);
    node = RecordAt<Node>(node->next);
  }
  return Variant(text);
}

}  // namespace riviz
