// Entry results of searches and walks: the fields chosen, and each entry written whole or not at all.
#include "dircli/entry_result.h"

#include "dircli/field_values.h"
#include "dircli/rights.h"

namespace dircli {

// Decides which fields accompany an entry and writes the entry into a result buffer. A request
// becomes a FieldChoice once; for an entry, ChosenFields then loads the values, the rights check
// strips what the login may not read, and the header item goes out ahead of the field items. The
// shorter AppendEntry looks up fields and name itself and hands them to the longer one, which does
// the writing and takes back a partial entry.
Result<FieldChoice> FieldChoiceOf(uint32_t info_type, uint32_t all, KrBufferHandle request) {
  if (info_type > KR_INFO_NAMES_VALUES)
    return Status::Error(KR_ERR_INVALID_REQUEST, "unknown information type");
  FieldChoice choice;
  choice.with_values = info_type == KR_INFO_NAMES_VALUES;
  choice.all = all != 0;
  // With neither the all flag nor a request, names stays empty and entries come without fields.
  if (choice.all || !request) return choice;
  Buffer* buf = FindBuffer(request);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  if (buf->operation != KR_OP_READ && buf->operation != KR_OP_SEARCH) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "not a read or search request");
  }
  KR_RETURN_IF_ERROR(ForEachItem(*buf, [&](const RawItem& item) -> Status {
    ItemReader in(item.payload);
    std::string_view name;
    if (item.tag != Tag::kFieldName || !in.Text(&name)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "a request names fields");
    }
    choice.names.emplace_back(name);
    return Status::Ok();
  }));
  return choice;
}

ItemBuilder EntryItem(std::string_view name, uint32_t field_count, const KrEntryInfo& info) {
  ItemBuilder item;
  item.Text(name)
      .U32(field_count)
      .U32(info.flags)
      .U32(info.subordinateCount)
      .U32(info.modificationTime)
      .Text(info.baseLayout);
  return item;
}

// Fields come in the order the request names them. A name the schema does not know, or a field the
// entry does not hold, is passed over without an error.
Result<std::vector<FieldValues>> ChosenFields(Session& session, const store::EntryRow& entry,
                                              const FieldChoice& choice) {
  if (choice.all) return EntryFields(session, entry.id);
  std::vector<FieldValues> fields;
  for (const std::string& name : choice.names) {
    const store::FieldTypeDef* def = session.schema().Field(name);
    if (!def) continue;
    bool twice = false;  // a field named twice comes once
    // Definitions are compared rather than names, so two spellings the schema resolves to one
    // field count as one.
    for (const FieldValues& f : fields) twice = twice || f.field == def;
    if (twice) continue;
    FieldValues f{def, {}};
    KR_RETURN_IF_ERROR(session.store().LoadFieldValues(entry.id, def->id, &f.values));
    if (!f.values.empty()) fields.push_back(std::move(f));
  }
  return fields;
}

Result<bool> AppendEntry(Session& session, Buffer& out, const store::EntryRow& entry,
                         const FieldChoice& choice) {
  KR_ASSIGN_OR_RETURN(std::vector<FieldValues> fields, ChosenFields(session, entry, choice));
  KR_ASSIGN_OR_RETURN(std::string dn, session.store().DnOf(entry.id));
  return AppendEntry(session, out, entry, std::move(fields), choice.with_values, dn);
}

Result<bool> AppendEntry(Session& session, Buffer& out, const store::EntryRow& entry,
                         std::vector<FieldValues> fields, bool with_values, std::string_view dn) {
  // This must come before the header is built, because the header states the number of fields that
  // are left.
  KR_ASSIGN_OR_RETURN(bool withheld, WithholdUnreadable(session, entry, &fields));
  (void)withheld;
  KrEntryInfo info = session.InfoOf(entry);
  // An entry goes with all its fields or waits: what was written of it is cut off again.
  const size_t mark = out.bytes.size();
  if (!AppendItem(out, Tag::kEntry, EntryItem(dn, uint32_t(fields.size()), info))) return false;
  // Both positions start at zero for each entry, as a partly written entry is not resumed but
  // written again from its start.
  int64_t field = 0, value = 0;
  uint32_t field_items = 0;
  auto rest = AppendFields(session, out, fields, with_values, &field, &value, &field_items);
  // A true result means fields remain because the buffer is full. If the entry began at byte 400
  // and two of its five fields went in, the buffer is cut back to 400 and the caller gets false; a
  // failure cuts it back too.
  if (!rest.ok() || *rest) {
    out.bytes.resize(mark);
    if (!rest.ok()) return rest.status();
    return false;
  }
  return true;
}

}  // namespace dircli
