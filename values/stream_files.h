// Stream fields through files: LoadFieldValueFromFile, SaveFieldValueToFile, and the stream writer that Update runs.
//
// A stream field (syntax 21) holds data the directory keeps as a stream, not
// as values. Loading copies a host's file into a temporary file of the field's
// record (owner-only, "KRD" prefix, in the platform's temporary directory);
// nothing reaches the directory until Update hands the edit buffer to
// WritePendingStreams, which copies each loaded temporary file into its
// stream and deletes it. Saving copies the field's content into a host's
// file at once: the loaded temporary file when there is one (so an unsaved
// load is what gets saved), else the stream in the directory.
//
// Copies run through a 32768-byte buffer and end only at a read of 0 bytes,
// so pipes and other sources that return short counts mid-data copy whole.
//
// Ownership: the temporary file belongs to its Attribute, which deletes it
// when its values are dropped (Abort, a read or set of the field, the
// entry's end), when another file is loaded into it, and once Update has
// written it. Errors: DispatchError (messages 806 to 809, the client error
// mapping, bare HRESULTs of argument conversion). Threading: the host's
// thread, as the entry.
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"
#include "directory/dir_context.h"
#include "values/edit_buffer.h"

namespace riviz {

// The prefix of the temporary files that hold loaded streams.
inline constexpr std::string_view kStreamTempPrefix = "KRD";

// Copies file_name into a new temporary file of the field's record and marks
// the field edited; a temporary file of an earlier load is deleted first.
// Returns true. Raises 806 (naming the field) for a field of another syntax,
// before any temporary file is made; 807 when no temporary file can be made;
// 808 when file_name cannot be copied (the new temporary file is deleted).
bool LoadFieldValueFromFile(EditBuffer& fields, std::string_view field_name,
                            const std::string& file_name);

// Copies the field's content into file_name: the loaded temporary file when
// the field holds one, else the entry's stream. overwrite_existing counts
// unless it is VT_ERROR (left out) or VT_NULL and is converted to VT_BOOL (a
// failed conversion is raised bare). Returns false, touching nothing, when the
// entry's stream has no data, or when file_name exists and overwriting was not
// asked for. Raises 806 for a field of another syntax, 809 when file_name
// cannot be created or written or is the source itself (a file this call
// created is removed again), and the client error mapping when the stream
// cannot be opened.
bool SaveFieldValueToFile(EditBuffer& fields, std::string_view field_name,
                          const std::string& file_name, const VARIANT& overwrite_existing);

// The stream writer of Update, run after the main request has been sent, on
// Update's context: every stream record holding a loaded temporary file has
// that file copied into the entry's stream (replacing its content; an empty
// file leaves an empty stream, and the copy is durable before the next file's)
// and the file deleted; every stream record then has modified cleared. Records
// of other syntaxes are left alone. Raises 808 when a temporary file cannot be
// read (the stream untouched, the file kept so that a later Update tries
// again) or copied, and the client error mapping when the stream cannot be
// opened for writing or its content not committed (the file kept).
void WritePendingStreams(const DirContext& context, EditBuffer& fields);

}  // namespace riviz
