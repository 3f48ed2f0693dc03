// A request the server refuses because of what the client sent (malformed
// JSON, a wrong parameter, an unknown table or column, a value that does not
// fit). It becomes an HTTP 4xx answer with {"error": what()}; the server
// carries on. Failures of the database itself are DatabaseError (5xx).
#pragma once

#include <stdexcept>
#include <string>

namespace conciliacao::server {

class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& message, int status = 400)
      : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// Text with a NUL character: PostgreSQL takes parameters as C strings and
// would see only the text before it ("1\0x" naming entry 1), and SQLite's
// text functions stop there too, so no such text reaches the database.
inline void RefuseNul(const std::string& text, const std::string& where) {
  if (text.find('\0') != std::string::npos) {
    throw RequestError("texto com o caractere nulo (\\u0000) em " + where);
  }
}

}  // namespace conciliacao::server
