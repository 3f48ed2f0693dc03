// The filter texts a dataset accepts, parsed once and evaluated per row.
//
// Grammar (keywords in any letter case):
//   expr       := term { "or" term }
//   term       := factor { "and" factor }
//   factor     := "not" factor | "(" expr ")" | condition
//   condition  := operand op operand          op: = <> != < > <= >=
//               | operand "is" ["not"] "null"
//               | operand ["not"] "like" operand   (% any run, _ one character)
//   operand    := field name | [field name with blanks] | 'text' | "text" | number
// Quotes inside a quoted text are doubled ('d''agua'). Numbers use a point
// or a comma as the decimal mark.
//
// A literal compared with a field is converted to the field's type when the
// expression is bound, so '31/01/2011' against a date field is the regional
// date and '10,5' against a float field is 10.5; a literal that does not
// convert makes Bind raise EConvertError. A comparison with a null value is
// false (use "is null").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset/TClientDataSet.h"
#include "support/Variant.h"

namespace conciliacao {

struct FilterNode;

class FilterExpression {
 public:
  struct FieldInfo {
    int index;
    TFieldType type;
  };
  using FieldResolver = std::function<std::optional<FieldInfo>(const std::string&)>;

  // Raises EDatabaseError naming the position of the first fault.
  static std::unique_ptr<FilterExpression> Parse(const std::string& text);
  ~FilterExpression();

  // Resolves field names and converts literals to the fields' types. Raises
  // EDatabaseError ("Field '%s' not found") or EConvertError.
  void Bind(const FieldResolver& resolve);
  // `value_of(i)` gives the row's value of field i.
  // REQUIRES: Bind succeeded for the row's structure.
  using RowReader = std::function<Variant(int)>;
  bool Matches(const RowReader& value_of) const;

 private:
  FilterExpression() = default;
  std::unique_ptr<FilterNode> root_;
};

// Three-way comparison of two values of comparable kinds: text with text
// (byte order), numbers, dates and Booleans by their numeric value. Text
// against a number compares the number's regional text.
int CompareValues(const Variant& a, const Variant& b);

}  // namespace conciliacao
