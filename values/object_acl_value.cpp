// ObjectACLValue: KrACL objects to and from the object ACL record, subjects named within the entry's tree.
#include "values/object_acl_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_acl.h"

namespace riviz {

namespace {

// The directory's special subjects ("[Public]", "[Root]", ...) are no entry names.
bool IsSpecialSubject(std::string_view subject) {
  return subject.size() >= 2 && subject.front() == '[' && subject.back() == ']';
}

}  // namespace

void ObjectACLValue::SetFromVariant(const VARIANT& value) {
  Ref<KrACL> acl = ObjectOf<KrACL>(value);
  std::string subject = IsSpecialSubject(acl->subject_name()) ? acl->subject_name()
                                                              : DnInOwnTree(acl->subject_name());
  ClearBuffer();
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrObjectACLRecord)));
  // Each append may move the block: the record's address is taken after it.
  char* field = AppendString(acl->protected_field_name());
  Link(&At<KrObjectACLRecord>(record)->protectedFieldName, field);
  char* subject_copy = AppendString(subject);
  auto* r = At<KrObjectACLRecord>(record);
  Link(&r->subjectName, subject_copy);
  r->privileges = static_cast<std::uint32_t>(acl->privileges());
}

Variant ObjectACLValue::GetVariant() const {
  Ref<KrACL> acl = KrACL::Create();
  if (const auto* r = RecordAs<KrObjectACLRecord>()) {
    std::string_view subject = TextAt(r->subjectName);
    acl->set_protected_field_name(TextAt(r->protectedFieldName));
    acl->set_subject_name(IsSpecialSubject(subject) ? std::string(subject)
                                                    : FullNameInOwnTree(subject));
    acl->set_privileges(static_cast<std::int32_t>(r->privileges));
  }
  return DispatchOf(acl);
}

}  // namespace riviz
