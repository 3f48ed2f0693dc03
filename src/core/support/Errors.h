// Exception types shared by the whole program.
//
// Every error the operator may see is an exception whose what() is the text
// written to the operation log; the kinds below only let callers (and tests)
// tell conversion problems from other failures.
#pragma once

#include <stdexcept>
#include <string>

namespace conciliacao {

// A text that should be a number or a date and is not, or a date that does
// not exist ("'31/02/2011' is not a valid date").
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index outside a list ("List index out of bounds (7)").
class EListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds a message the way the log shows it: printf-like with %s and %d only,
// so that message templates can be written exactly as the operator reads them.
std::string Format(const std::string& pattern, const std::string& arg);

}  // namespace conciliacao
