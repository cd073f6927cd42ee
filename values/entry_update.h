// Update of an entry: the change records of each edited field (AppendChanges) and the whole Update of an existing or new entry.
//
// For an existing entry Update sends modify requests holding, per edited
// field, a record clearing the field and the field's values (a field set to
// Null is so emptied); a multi-valued distinguished-name field sends only its
// difference to the directory's values (new names added beside the present
// ones, names no longer wanted removed; names that differ only in case are
// the same). A stream field the entry lacks is made to exist with an empty
// stream. For a new entry Update first checks that each required field of
// its layout has a record in the edit buffer (818 naming the first that has
// none, before anything is sent), then sends an add request naming the
// layout whose first part carries those fields and the mandatory fields of
// its base layouts ahead of the others, which may follow in modify
// requests. Then it applies the recorded password changes and writes the
// loaded stream files (values/stream_files.h). A new entry's information is
// read back at the end; the caller raises EntryAdded with it.
//
// After a failure (values/update_request.h): the fields whose changes the
// directory did not take keep their pending edit, so a second Update sends
// them; parts already sent stay applied. A new entry whose add request went
// through is in the directory even when a later step failed: it is then
// marked added, later Updates modify it, and the one that completes reads
// its information back and lets the caller announce it.
//
// Errors: DispatchError. Threading: the host's thread, as the entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dircli/include/kr_dircli.h"
#include "directory/dir_context.h"
#include "directory/full_name.h"
#include "values/attribute.h"
#include "values/edit_buffer.h"
#include "values/password_change.h"
#include "values/update_request.h"

namespace riviz {

// Puts the changes of one field record into request (and clears its
// modified flag): a stream field is made to exist when it is not known to;
// an unedited field adds nothing. context: the request's context, for the
// reads a difference and a stream field need; dn: the entry's name.
void AppendChanges(Attribute& field, UpdateRequest& request, const DirContext& context,
                   const std::string& dn);

// How far a new entry got into the directory.
struct NewEntryState {
  bool is_new = false;  // not created yet, or created but not announced
  bool added = false;   // the add request went through (only with is_new)
};

// Update of the entry name with its edit buffer and password changes.
// layout: a new entry's layout. Returns the entry information read back
// when state.is_new was set and the entry is now complete in the directory
// (state.added is then set; the caller clears is_new and raises
// EntryAdded); nothing for an existing entry.
std::optional<KrEntryInfo> UpdateEntry(const FullName& name, EditBuffer& fields,
                                       PasswordChange& passwords, std::string_view layout,
                                       NewEntryState& state);

}  // namespace riviz
