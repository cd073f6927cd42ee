// Status and Result<T>: the error values of the client's C++ core, turned into result codes at the C boundary.
//
// Value types; not shared between threads. A Status carries a KrResult code and, for
// failures, a one-line reason that never holds a secret.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "dircli/include/kr_dircli.h"

namespace dircli {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(KrResult code, std::string detail = {}) {
    return Status(code, std::move(detail));
  }

  bool ok() const { return code_ == KR_OK; }
  KrResult code() const { return code_; }
  const std::string& detail() const { return detail_; }
  bool Is(KrResult code) const { return code_ == code; }

 private:
  Status(KrResult code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  KrResult code_ = KR_OK;
  std::string detail_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: a failure, never Ok

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace dircli

// Returns the failing status of an expression from the enclosing function.
#define KR_RETURN_IF_ERROR(expr)             \
  do {                                       \
    ::dircli::Status kr_status_ = (expr);    \
    if (!kr_status_.ok()) return kr_status_; \
  } while (0)

#define KR_CONCAT_INNER(a, b) a##b
#define KR_CONCAT(a, b) KR_CONCAT_INNER(a, b)
// Declares lhs from a Result's value, or returns its failing status.
#define KR_ASSIGN_OR_RETURN(lhs, expr) \
  KR_ASSIGN_OR_RETURN_IMPL(KR_CONCAT(kr_result_, __LINE__), lhs, expr)
#define KR_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return tmp.status();            \
  lhs = std::move(tmp.value())
