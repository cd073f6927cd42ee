// Entry results of searches and walks: which fields come with each entry, and one entry written whole into a result buffer.
//
// Used inside one Session on its thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/buffer.h"
#include "dircli/field_values.h"
#include "dircli/session.h"

namespace dircli {

struct FieldChoice {
  bool with_values = false;  // KR_INFO_NAMES_VALUES: values too, else field names only
  bool all = false;
  std::vector<std::string> names;  // the fields a request names, when not all
};

// The choice from an information type, the all flag and a request buffer naming fields (0 for
// none); the request's names are copied, so the buffer may go afterwards.
Result<FieldChoice> FieldChoiceOf(uint32_t info_type, uint32_t all, KrBufferHandle request);

// The item that opens an entry of a result: its name (distinguished, or relative in a
// listing), how many field items follow it, and its information record.
ItemBuilder EntryItem(std::string_view name, uint32_t field_count, const KrEntryInfo& info);

// Appends the entry (its distinguished name, information and chosen fields the login may
// read) to out. False, with out unchanged, when it does not fit whole.
Result<bool> AppendEntry(Session& session, Buffer& out, const store::EntryRow& entry,
                         const FieldChoice& choice);
// The fields of the choice the entry holds, with their values.
Result<std::vector<FieldValues>> ChosenFields(Session& session, const store::EntryRow& entry,
                                              const FieldChoice& choice);

// AppendEntry with the chosen fields read and the distinguished name known already (a search
// reads them with the entry's row and knows its parent's name).
Result<bool> AppendEntry(Session& session, Buffer& out, const store::EntryRow& entry,
                         std::vector<FieldValues> fields, bool with_values, std::string_view dn);

}  // namespace dircli
