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

}  // namespace conciliacao::server
