// UpdateRequest: building, splitting and sending the add and modify requests of Update.
#include "values/update_request.h"

#include <algorithm>
#include <utility>

#include "dircli/include/kr_dircli.h"
#include "directory/dir_error.h"

namespace riviz {

// Collects field changes in one buffer and sends them in parts. A field is made current first, and
// its values then follow through the Put methods, which call Send and Restart themselves when the
// client reports a full buffer. BeginAdd or Restart must run before any field, since they
// initialise the buffer for its operation. The list kept by Enter is trimmed by each successful
// Send, and HandBack walks what is left.
UpdateRequest::UpdateRequest(const DirContext& context, std::string dn)
    : context_(context), buffer_(DirBuffer::kDefaultSize), dn_(std::move(dn)) {}

void UpdateRequest::BeginAdd(std::string_view layout) {
  layout_name_ = layout;
  add_mode_ = true;
  KrContextHandle ctx = context_.handle();
  CheckDir(KrDSInitBuffer(ctx, KR_OP_ADD_ENTRY, buffer_.handle()));
  CheckDir(KrDSPutFieldName(ctx, buffer_.handle(), "Object Class"));
  CheckDir(KrDSPutFieldValue(ctx, buffer_.handle(), KR_SYN_CLASS_NAME, layout_name_.c_str()));
}

void UpdateRequest::Restart(std::uint32_t size) {
  add_mode_ = false;
  // Size 0 keeps the present buffer, so one grown for a large value stays large for the parts
  // after it.
  if (size != 0) buffer_.Allocate(size);
  CheckDir(KrDSInitBuffer(context_.handle(), KR_OP_MODIFY_ENTRY, buffer_.handle()));
}

void UpdateRequest::BeginField(std::string_view name, std::int32_t syntax) {
  field_name_ = name;
  syntax_ = syntax;
  // The clearing record is written at once, so a field that gets no values ends up empty. An add
  // request has nothing to clear, and a field without values is never named in it.
  if (!add_mode_) {
    KrContextHandle ctx = context_.handle();
    KrResult result =
        KrDSPutChange(ctx, buffer_.handle(), KR_CHANGE_CLEAR_FIELD, field_name_.c_str());
    if (result == KR_ERR_REQUEST_FULL) {
      Send();
      Restart(0);
      result = KrDSPutChange(ctx, buffer_.handle(), KR_CHANGE_CLEAR_FIELD, field_name_.c_str());
    }
    CheckDir(result);
  }
  pending_ = true;
}

void UpdateRequest::SelectField(std::string_view name) {
  field_name_ = name;
  syntax_ = KR_SYN_DIST_NAME;
  pending_ = true;
}

void UpdateRequest::PutPending(std::uint32_t change) {
  // Later values of the same field follow the record or name already written.
  if (!pending_) return;
  KrContextHandle ctx = context_.handle();
  // Removals are change records in any request; the others name the field in an add request.
  KrResult result = add_mode_ && change != KR_CHANGE_REMOVE_VALUE
                        ? KrDSPutFieldName(ctx, buffer_.handle(), field_name_.c_str())
                        : KrDSPutChange(ctx, buffer_.handle(), change, field_name_.c_str());
  // Send ends add mode, so the retry is a change record even where the first try was a field name:
  // the entry exists by then.
  if (result == KR_ERR_REQUEST_FULL) {
    Send();
    Restart(0);
    result = KrDSPutChange(ctx, buffer_.handle(), change, field_name_.c_str());
  }
  CheckDir(result);
  pending_ = false;
}

void UpdateRequest::PutValue(const void* record) {
  PutPending(KR_CHANGE_ADD_VALUE);
  KrContextHandle ctx = context_.handle();
  auto syntax = static_cast<std::uint32_t>(syntax_);
  KrResult result = KrDSPutFieldValue(ctx, buffer_.handle(), syntax, record);
  if (result == KR_ERR_REQUEST_FULL) {
    Send();
    // The value alone did not fit: a fresh request of twice, four, eight and
    // sixteen times the first size.
    for (std::uint32_t factor = 2;; factor *= 2) {
      Restart(factor * DirBuffer::kDefaultSize);
      CheckDir(KrDSPutChange(ctx, buffer_.handle(), KR_CHANGE_ADD_VALUE, field_name_.c_str()));
      result = KrDSPutFieldValue(ctx, buffer_.handle(), syntax, record);
      // A value needing 20000 bytes of buffer fails at 8192 and 16384 and fits at 32768. At factor
      // 16 the loop ends even when the buffer is full, and CheckDir below raises that result.
      if (result != KR_ERR_REQUEST_FULL || factor >= kMaxGrowthFactor) break;
    }
  }
  CheckDir(result);
}

void UpdateRequest::PutChangedValue(std::uint32_t change, const void* record) {
  PutPending(change);
  KrContextHandle ctx = context_.handle();
  auto syntax = static_cast<std::uint32_t>(syntax_);
  KrResult result = KrDSPutFieldValue(ctx, buffer_.handle(), syntax, record);
  if (result == KR_ERR_REQUEST_FULL) {
    Send();
    Restart(0);
    // The first change record went out with the part just sent, so the new request needs its own
    // before the value.
    CheckDir(KrDSPutChange(ctx, buffer_.handle(), change, field_name_.c_str()));
    result = KrDSPutFieldValue(ctx, buffer_.handle(), syntax, record);
  }
  CheckDir(result);
}

void UpdateRequest::PutExtraValue(const void* record) {
  PutChangedValue(KR_CHANGE_ADD_EXTRA, record);
}

void UpdateRequest::PutRemovedValue(const void* record) {
  PutChangedValue(KR_CHANGE_REMOVE_VALUE, record);
}

void UpdateRequest::Send() {
  KrContextHandle ctx = context_.handle();
  if (add_mode_) {
    // A refusal throws here, so the mode, the entry_added_ flag and the unsent list change only
    // after the client has accepted the request.
    CheckDir(KrDSAddEntry(ctx, dn_.c_str(), nullptr, 0, buffer_.handle()));
    add_mode_ = false;
    entry_added_ = true;
  } else {
    CheckDir(KrDSModifyEntry(ctx, dn_.c_str(), nullptr, 0, buffer_.handle()));
  }
  // What was sent is applied; only the field being written goes on into the next part.
  unsent_.clear();
  if (current_) unsent_.push_back(current_);
}

void UpdateRequest::Enter(Attribute& field) {
  current_ = &field;
  if (std::find(unsent_.begin(), unsent_.end(), &field) == unsent_.end()) unsent_.push_back(&field);
}

// The field stays in unsent_ until a Send succeeds; it just no longer carries over into the part
// after that.
void UpdateRequest::Leave() noexcept { current_ = nullptr; }

void UpdateRequest::HandBack() noexcept {
  for (Attribute* field : unsent_) {
    if (field->syntax() == KR_SYN_STREAM) {
      field->set_stream_exists(false);
    } else {
      field->set_modified(true);
    }
  }
  unsent_.clear();
  current_ = nullptr;
}

}  // namespace riviz
