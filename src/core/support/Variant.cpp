/*
 * Turns the value held in data_ into each requested form by switching on Kind(), which is the
 * index of the active std::variant alternative, so the order of VarKind must match the order of
 * the alternatives in data_. Text is read by the regional parsers and raises EConvertError when
 * nothing fits. True counts as -1 in numbers, and equality treats integer and double as one
 * numeric kind.
 */
#include "support/Variant.h"

#include <cmath>

#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao {

std::string Variant::AsString() const {
  switch (Kind()) {
    case VarKind::Null:
      return {};
    case VarKind::String:
      return std::get<std::string>(data_);
    case VarKind::Integer:
      return std::to_string(std::get<int64_t>(data_));
    case VarKind::Double:
      return FloatToStr(std::get<double>(data_));
    case VarKind::Boolean:
      return std::get<bool>(data_) ? "True" : "False";
    case VarKind::DateTime:
      return DateTimeToStr(std::get<DateTimeValue>(data_).value);
  }
  // Reached only for a kind outside the enum, because every listed kind returns inside the switch.
  return {};
}

int64_t Variant::AsInteger() const {
  switch (Kind()) {
    case VarKind::Null:
      return 0;
    case VarKind::String: {
      const auto& s = std::get<std::string>(data_);
      if (auto i = TryStrToInt(s)) return *i;
      // Text that is not an integer but is a number is rounded by llrint, which sends halves to
      // even in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
      if (auto f = TryStrToFloat(s)) return std::llrint(*f);
      throw EConvertError("'" + s + "' is not a valid integer value");
    }
    case VarKind::Integer:
      return std::get<int64_t>(data_);
    case VarKind::Double:
      return std::llrint(std::get<double>(data_));
    case VarKind::Boolean:
      // True is -1 (all bits set) and false is 0, the same values AsFloat gives.
      return std::get<bool>(data_) ? -1 : 0;
    case VarKind::DateTime:
      // Only the whole days are kept: 40574.75 gives 40574.
      return static_cast<int64_t>(std::trunc(std::get<DateTimeValue>(data_).value));
  }
  return 0;
}

double Variant::AsFloat() const {
  switch (Kind()) {
    case VarKind::Null:
      return 0;
    case VarKind::String:
      return StrToFloat(std::get<std::string>(data_));
    case VarKind::Integer:
      return static_cast<double>(std::get<int64_t>(data_));
    case VarKind::Double:
      return std::get<double>(data_);
    case VarKind::Boolean:
      return std::get<bool>(data_) ? -1 : 0;
    case VarKind::DateTime:
      return std::get<DateTimeValue>(data_).value;
  }
  return 0;
}

bool Variant::AsBoolean() const {
  switch (Kind()) {
    case VarKind::Null:
      return false;
    case VarKind::String: {
      const auto& s = std::get<std::string>(data_);
      if (SameTextAscii(s, "true")) return true;
      if (SameTextAscii(s, "false")) return false;
      // When the text is neither word in any letter case, a number is true unless it is zero, so
      // "2" is true and "0" is false.
      if (auto f = TryStrToFloat(s)) return *f != 0;
      throw EConvertError("'" + s + "' is not a valid boolean value");
    }
    case VarKind::Integer:
      return std::get<int64_t>(data_) != 0;
    case VarKind::Double:
      return std::get<double>(data_) != 0;
    case VarKind::Boolean:
      return std::get<bool>(data_);
    case VarKind::DateTime:
      return std::get<DateTimeValue>(data_).value != 0;
  }
  return false;
}

TDateTime Variant::AsDateTime() const {
  switch (Kind()) {
    case VarKind::Null:
      return 0;
    case VarKind::String:
      return StrToDateTime(std::get<std::string>(data_));
    case VarKind::DateTime:
      return std::get<DateTimeValue>(data_).value;
    default:
      // Integer, double and Boolean are read as a day count, so true gives -1.
      return AsFloat();
  }
}

bool Variant::operator==(const Variant& other) const {
  const VarKind a = Kind(), b = other.Kind();
  auto numeric = [](VarKind k) { return k == VarKind::Integer || k == VarKind::Double; };
  // Integer 3 equals double 3.0 here, before the kinds are compared.
  if (numeric(a) && numeric(b)) return AsFloat() == other.AsFloat();
  if (a != b) return false;
  // For the same kind the held values compare, so true never equals integer -1.
  return data_ == other.data_;
}

}  // namespace conciliacao
