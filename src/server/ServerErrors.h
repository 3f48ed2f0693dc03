// A request the server refuses because of what the client sent (malformed
// JSON, a wrong parameter, an unknown table or column, a value that does not
// fit). It becomes an HTTP 4xx answer with {"error": what()}; the server
// carries on. Failures of the database itself are DatabaseError (5xx).
#pragma once

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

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

// JSON text sent by the client, read strictly: anything that is not one
// valid JSON value is a bad request. A number beyond a double (1e400) is
// reported by the parser as out of range rather than as a syntax error, and
// is refused the same way; so is a byte order mark, which the parser would
// skip but which JSON text does not have. A member named twice in one object
// is refused naming it: the parser would keep the last value silently, and
// two readers of the same body could each take another.
inline nlohmann::json ParseJson(const std::string& text, const std::string& what) {
  // The parser also takes a NUL byte for the end of the text, so "{}\0junk"
  // would pass; in JSON text a NUL can only be written escaped.
  if (text.find('\0') != std::string::npos) {
    throw RequestError(what + " não é JSON válido: contém o byte nulo");
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    throw RequestError(what + " não é JSON válido: começa com uma marca de ordem de bytes (BOM)");
  }
  // Read by a document builder that also checks the names of each object:
  // the library's parse callback would do the same, but walks the whole
  // enclosing list at the end of every object in it, which makes a list of
  // 100,000 rows cost billions of steps.
  struct StrictBuilder : nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
    StrictBuilder(nlohmann::json& result, const std::string& what) : Base(result, true), what_(what) {}
    bool start_object(std::size_t size) {
      names_.emplace_back();
      return Base::start_object(size);
    }
    bool end_object() {
      names_.pop_back();
      return Base::end_object();
    }
    bool key(nlohmann::json::string_t& name) {
      if (!names_.back().insert(name).second) {
        std::string shown = name.size() > 80 ? name.substr(0, 80) + "..." : name;
        throw RequestError(what_ + " não é JSON válido: a chave \"" + shown + "\" aparece duas vezes no mesmo objeto");
      }
      return Base::key(name);
    }
    // The names met so far in each object being read, innermost last.
    std::vector<std::unordered_set<std::string>> names_;
    const std::string& what_;
  };
  try {
    nlohmann::json result;
    StrictBuilder builder(result, what);
    nlohmann::json::sax_parse(text, &builder);
    return result;
  } catch (const nlohmann::json::exception& error) {
    throw RequestError(what + " não é JSON válido: " + error.what());
  }
}

}  // namespace conciliacao::server
