// UpdateRequest: the add-entry or modify-entry requests of one Update, sent in parts when the buffer fills and grown for large values.
//
// A request starts as an add request naming the new entry's layout
// (BeginAdd) or as a modify request (Restart). Fields are made current with
// BeginField (modify: a change record clearing the field) or SelectField (no
// record), and their value records follow with PutValue (add a value),
// PutExtraValue (add beside the present values) or PutRemovedValue (remove a
// value); the change record or field name of the current field is written
// just before its first value. Whenever the client answers that the buffer is
// full (-304), the part built so far is sent and the request goes on as a
// modify request in a fresh buffer; a single value that does not fit an
// empty buffer gets one of 8192, 16384, 32768 or 65536 bytes. Send() sends
// the last part.
//
// Keeping pending edits when the directory refuses: the request remembers
// the fields whose changes are in the part not sent yet (Enter / Leave
// around each field's changes). When anything fails before that part is
// sent, HandBack() gives those fields their pending edit back (modified set
// again; a stream field's "exists" flag cleared again), so that a later
// Update sends them. Parts already sent stay applied; a field spread over a
// sent part and a refused one is sent whole again.
//
// Ownership: the request owns its buffer; the context and the field records
// are borrowed and outlive the request. Errors: DispatchError (the client
// error mapping). Threading: the thread of the context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "values/attribute.h"

namespace riviz {

class UpdateRequest {
 public:
  // A value that does not fit grows the buffer up to this factor of 4096 bytes.
  static constexpr std::uint32_t kMaxGrowthFactor = 16;

  // dn: the entry's distinguished name within the context's tree.
  UpdateRequest(const DirContext& context, std::string dn);
  UpdateRequest(const UpdateRequest&) = delete;
  UpdateRequest& operator=(const UpdateRequest&) = delete;

  // An add request: "Object Class" with the layout as its value.
  void BeginAdd(std::string_view layout);
  // A fresh modify request; a size other than 0 re-allocates the buffer to it.
  void Restart(std::uint32_t size);

  // The current field, with a change record clearing it in a modify request.
  void BeginField(std::string_view name, std::int32_t syntax);
  // The current field (syntax distinguished name), without a change record.
  void SelectField(std::string_view name);
  // Value records of the current field (see above). record: the value's block.
  void PutValue(const void* record);
  void PutExtraValue(const void* record);
  void PutRemovedValue(const void* record);

  // Sends the part built so far: the add request of a new entry, else a
  // modify request.
  void Send();

  // Brackets the changes of one field, so that HandBack knows its fields.
  void Enter(Attribute& field);
  void Leave() noexcept;
  // Gives every field whose changes were not sent its pending edit back.
  void HandBack() noexcept;

  bool add_mode() const noexcept { return add_mode_; }
  // An add request of this Update went through: the entry exists now.
  bool entry_added() const noexcept { return entry_added_; }
  std::uint32_t buffer_size() const noexcept { return buffer_.size(); }

 private:
  // The change record or field name the current field still owes before its
  // next value.
  void PutPending(std::uint32_t change);
  // PutExtraValue and PutRemovedValue: change 4 or 3, one retry without growth.
  void PutChangedValue(std::uint32_t change, const void* record);

  const DirContext& context_;
  DirBuffer buffer_;
  bool add_mode_ = false;
  std::string field_name_;
  std::int32_t syntax_ = 0;
  bool pending_ = false;
  std::string layout_name_;
  std::string dn_;
  bool entry_added_ = false;
  // Fields with changes in the part not sent yet, and the one being written.
  std::vector<Attribute*> unsent_;
  Attribute* current_ = nullptr;
};

}  // namespace riviz
