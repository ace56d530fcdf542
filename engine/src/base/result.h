// Result<T>: a value or an Error (GCC 12 has no std::expected).
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/errors.h"

namespace base {

// Carries either a value or an Error out of a function, so that failure is part of the return
// type. The general form keeps both in one variant whose index tells them apart; the void form
// keeps an Error beside a flag. Callers test ok() before they reach for the value or the error,
// since asking for the wrong one trips an assert. BASE_TRY makes that test and returns the error
// from the enclosing function.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  // Lets a function return anything T can be built from, such as a string literal for
  // Result<std::string>. Error and Result are shut out, or this template could win over the Error
  // constructor and over copying a non-const Result.
  template <class U,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Error> &&
                                     !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    // With asserts compiled out, std::get still throws std::bad_variant_access on a failed Result.
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  // Lets a move-only T be taken out of a Result. The reference points into the Result, so it must
  // not outlive it.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  // Copies the held value, so T must be copyable here.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

// Success or an error, with no value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(failed_);
    return err_;
  }
  Error&& error() && {
    assert(failed_);
    return std::move(err_);
  }

 private:
  Error err_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace base

// Returns the error of a failed Result from the enclosing function.
#define BASE_TRY(expr)                                 \
  do {                                                 \
    auto&& base_try_r_ = (expr);                       \
    if (!base_try_r_.ok()) return base_try_r_.error(); \
  } while (0)
