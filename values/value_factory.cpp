// NewValue and CreateValue: the choice of Value class by syntax id.
#include "values/value_factory.h"

#include "directory/dir_error.h"
#include "schema/kr_syntax_ids.h"
#include "values/boolean_value.h"
#include "values/case_exact_string_value.h"
#include "values/case_ignore_list_value.h"
#include "values/counter_value.h"
#include "values/distinguished_name_value.h"
#include "values/email_address_value.h"
#include "values/fax_number_value.h"
#include "values/net_address_value.h"
#include "values/object_acl_value.h"
#include "values/octet_string_value.h"
#include "values/path_value.h"
#include "values/postal_address_value.h"
#include "values/time_stamp_value.h"
#include "values/time_value.h"
#include "values/typed_name_value.h"

namespace riviz {

namespace {

// The Value of a syntax; null for a syntax without one.
std::unique_ptr<Value> MakeValue(std::int32_t syntax) {
  // Syntax ids without a class share the default branch with ids out of range. An owner whose
  // syntax is still -1 gets null here, and NewValue turns that into an error. HasValueClass is a
  // separate switch that must agree with this one.
  switch (syntax) {
    case SYN_DIST_NAME: return std::make_unique<DistinguishedNameValue>();
    // These six syntaxes share one class, so the object's type alone doesn't tell them apart; the
    // exact id stays with the owner.
    case SYN_CE_STRING:
    case SYN_CI_STRING:
    case SYN_PR_STRING:
    case SYN_NU_STRING:
    case SYN_TEL_NUMBER:
    case SYN_CLASS_NAME: return std::make_unique<CaseExactStringValue>();
    case SYN_CI_LIST: return std::make_unique<CaseIgnoreListValue>();
    case SYN_BOOLEAN: return std::make_unique<BooleanValue>();
    case SYN_INTEGER:
    case SYN_COUNTER:
    case SYN_INTERVAL: return std::make_unique<CounterValue>();
    case SYN_OCTET_STRING: return std::make_unique<OctetStringValue>();
    case SYN_FAX_NUMBER: return std::make_unique<FaxNumberValue>();
    case SYN_NET_ADDRESS: return std::make_unique<NetAddressValue>();
    case SYN_EMAIL_ADDRESS: return std::make_unique<EMailAddressValue>();
    case SYN_PATH: return std::make_unique<PathValue>();
    case SYN_OBJECT_ACL: return std::make_unique<ObjectACLValue>();
    case SYN_PO_ADDRESS: return std::make_unique<PostalAddressValue>();
    case SYN_TIMESTAMP: return std::make_unique<TimeStampValue>();
    case SYN_TIME: return std::make_unique<TimeValue>();
    case SYN_TYPED_NAME: return std::make_unique<TypedNameValue>();
    default: return nullptr;
  }
}

}  // namespace

bool HasValueClass(std::int32_t syntax) noexcept {
  switch (syntax) {
    case SYN_UNKNOWN:
    case SYN_OCTET_LIST:
    case SYN_REPLICA_POINTER:
    case SYN_STREAM:
    case SYN_BACK_LINK:
    case SYN_HOLD: return false;
    // Ids not listed above count as having a class, so a new syntax without one must be added to
    // the false cases. The upper bound is exclusive: with ids 0 to 27, 27 passes and 28 fails,
    // while -1 fails the first test.
    default: return syntax > 0 && syntax < kSyntaxCount;
  }
}

std::unique_ptr<Value> NewValue(const ValueOwner& owner) {
  std::unique_ptr<Value> value = MakeValue(owner.syntax());
  // The raise must leave the function, because the next line dereferences value.
  if (!value) RaiseMessage(IDS_CANNOT_GET_SET_FIELD);
  // Only the address is kept, so owner must not be a temporary. CreateValue relies on this being
  // done before SetFromVariant runs.
  value->set_owner(&owner);
  return value;
}

std::unique_ptr<Value> CreateValue(const ValueOwner& owner, const VARIANT& variant) {
  std::unique_ptr<Value> value = NewValue(owner);
  value->SetFromVariant(variant);  // a throw drops the value with the unique_ptr
  return value;
}

}  // namespace riviz
