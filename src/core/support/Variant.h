// A dynamically typed value: null, text, integer, floating point, Boolean or
// date-time. Used where values move between datasets, model objects and
// command objects without their kind being known at compile time.
//
// Conversions follow the application's regional settings (Regional.h):
// AsString of 1234.5 is "1234,5", of a date at midnight "31/01/2011", of a
// null "". Conversions that cannot succeed raise EConvertError.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "support/Regional.h"

namespace conciliacao {

// Wraps a day count so that a date-time is told apart from a plain number.
struct DateTimeValue {
  TDateTime value = 0;
  bool operator==(const DateTimeValue&) const = default;
};

enum class VarKind { Null, String, Integer, Double, Boolean, DateTime };

class Variant {
 public:
  Variant() = default;  // null
  Variant(std::string v) : data_(std::move(v)) {}
  Variant(const char* v) : data_(std::string(v)) {}
  Variant(int v) : data_(int64_t{v}) {}
  Variant(int64_t v) : data_(v) {}
  Variant(double v) : data_(v) {}
  Variant(bool v) : data_(v) {}
  Variant(DateTimeValue v) : data_(v) {}
  static Variant FromDate(TDateTime v) { return Variant(DateTimeValue{v}); }

  VarKind Kind() const { return static_cast<VarKind>(data_.index()); }
  bool IsNull() const { return Kind() == VarKind::Null; }

  // Regional text form; null gives "".
  std::string AsString() const;
  // Numeric conversion; text is read with the regional rules.
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // A date-time, a number of days, or a regional date text.
  TDateTime AsDateTime() const;

  // Same kind and same value. Integer and double compare by value; a null
  // equals only a null.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

 private:
  std::variant<std::monostate, std::string, int64_t, double, bool, DateTimeValue> data_;
};

}  // namespace conciliacao
