// Stream fields through files: loading into temporary files, saving into host files, and writing loaded files into streams.
#include "values/stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "dircli/include/kr_dircli.h"
#include "directory/dir_error.h"
#include "platform/file_handle.h"
#include "platform/temp_file.h"
#include "values/attribute.h"

namespace riviz {
namespace {

// An optional argument counts unless it was left out (VT_ERROR) or is Null.
bool IsGiven(const VARIANT& value) noexcept {
  VARIANT v = DerefArgument(value);
  return v.vt != VT_ERROR && v.vt != VT_NULL;
}

void RequireStream(const Attribute& field) {
  if (field.syntax() != KR_SYN_STREAM) RaiseFormatted(IDS_NOT_STREAM_FIELD, field.name());
}

bool SameFile(const FileHandle& a, const FileHandle& b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a.get(), &sa) != 0 || ::fstat(b.get(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The destination of a save, and whether this call created it. Opened
// without truncating: the caller truncates once it knows the file is not the
// source itself.
struct Destination {
  FileHandle file;
  bool created = false;
  bool exists = false;  // refused: it exists and overwriting was not asked for
};

Destination OpenDestination(const std::string& path, bool overwrite) {
  Destination out;
  out.file = FileHandle::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
  if (out.file) {
    out.created = true;
    return out;
  }
  if (errno != EEXIST) return out;
  if (!overwrite) {
    out.exists = true;
    return out;
  }
  out.file = FileHandle::Open(path, O_WRONLY | O_NOCTTY);
  return out;
}

// Truncates a regular file; pipes and devices have no length to cut.
bool Truncate(const FileHandle& file) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) || ::ftruncate(file.get(), 0) == 0;
}

// Copies one loaded temporary file into the entry's stream and deletes it.
void WriteStream(const DirContext& context, Attribute& field) {
  // The temporary file is opened before the stream: a write handle replaces
  // the stream's content when it closes, so opening it for a file that then
  // cannot be read would cut the stream while reporting failure.
  FileHandle source = FileHandle::OpenForReading(field.temp_file().path());
  if (!source) RaiseMessage(IDS_STREAM_LOAD_FAILED);
  std::int32_t fd = -1;
  CheckDir(KrDSOpenStream(context.handle(), field.entry().Dn().c_str(), field.name().c_str(),
                          KR_STREAM_WRITE, &fd));
  // The whole content is replaced, so an empty source leaves a stream of length 0.
  FileHandle stream(fd);
  bool copied = CopyContents(source, stream);
  // Closing the handle commits what it holds: a copy that failed halfway is given up first,
  // so the stream keeps its content. The client's close returns once the commit is durable,
  // so an Update that returned keeps its stream even if the process dies right after.
  if (!copied) KrDSAbandonStream(stream.get());
  KrResult committed = KrDSCloseStream(stream.get());
  // A handle the client does not know it leaves open, for its owner here to close.
  if (committed != KR_ERR_INVALID_HANDLE) stream.Release();
  if (!copied) RaiseMessage(IDS_STREAM_LOAD_FAILED);
  CheckDir(committed);
  field.temp_file().Remove();
}

}  // namespace

bool LoadFieldValueFromFile(EditBuffer& fields, std::string_view field_name,
                            const std::string& file_name) {
  CheckClientText(file_name);  // a zero byte would name another file
  Attribute& field = fields.GetAttribute(field_name);
  RequireStream(field);
  field.temp_file().Remove();
  std::optional<TempFile> temp = TempFile::Create(kStreamTempPrefix);
  if (!temp) RaiseMessage(IDS_TEMP_FILE_FAILED);
  // A failed copy drops the new temporary file with `temp`.
  if (!CopyFile(file_name, temp->path(), true)) RaiseMessage(IDS_STREAM_LOAD_FAILED);
  field.set_temp_file(std::move(*temp));
  field.set_modified(true);
  return true;
}

bool SaveFieldValueToFile(EditBuffer& fields, std::string_view field_name,
                          const std::string& file_name, const VARIANT& overwrite_existing) {
  CheckClientText(file_name);
  bool overwrite = false;
  if (IsGiven(overwrite_existing)) {
    Variant flag;
    CheckHResult(VariantChangeType(flag.ptr(), &overwrite_existing, 0, VT_BOOL));
    overwrite = flag.get().boolVal != VARIANT_FALSE;
  }
  Attribute& field = fields.GetAttribute(field_name);
  DirContext context(fields.entry());
  RequireStream(field);

  FileHandle source;
  if (field.temp_file()) source = FileHandle::OpenForReading(field.temp_file().path());
  if (!source) {
    std::int32_t fd = -1;
    KrResult opened = KrDSOpenStream(context.handle(), fields.entry().Dn().c_str(),
                                     field.name().c_str(), KR_STREAM_READ, &fd);
    if (opened == KR_ERR_NO_FIELD_DATA) return false;
    CheckDir(opened);
    source.Reset(fd);
    field.set_stream_exists(true);
  }

  Destination dest = OpenDestination(file_name, overwrite);
  if (dest.exists) return false;
  bool saved = dest.file && !SameFile(source, dest.file) && Truncate(dest.file) &&
               CopyContents(source, dest.file);
  if (dest.file) saved = dest.file.Close() && saved;
  if (!saved) {
    if (dest.created) DeleteFile(file_name);
    RaiseMessage(IDS_STREAM_SAVE_FAILED);
  }
  return true;
}

void WritePendingStreams(const DirContext& context, EditBuffer& fields) {
  for (auto& [key, record] : fields) {
    Attribute& field = *record;
    if (field.syntax() != KR_SYN_STREAM) continue;
    if (field.temp_file()) WriteStream(context, field);
    field.set_modified(false);
  }
}

}  // namespace riviz
