// Who may talk to the server, and under which name. The secret file holds
// one operator per line, "nome:" and the SHA-256 digest of that operator's
// secret in hexadecimal, so the file never holds a secret itself:
//
//   maria:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   joao:60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752
//
// A file whose first line is a bare secret (the single shared secret of
// earlier versions) keeps working: that secret is the operator "padrão".
#pragma once

#include <string>
#include <vector>

namespace conciliacao::server {

struct Operator {
  std::string Name;
  std::string Digest;  // SHA-256 of the secret, 32 bytes
};

// The name every request made with the single shared secret is recorded under.
inline constexpr const char* kDefaultOperator = "padrão";

// SHA-256 of `text`, 32 bytes.
std::string Sha256(const std::string& text);

// The operators of the secret file at `path`. Raises std::runtime_error
// when the file is missing, others may read or write it, or a line is
// neither an operator nor (the first line only) a shared secret.
std::vector<Operator> ReadOperatorsFile(const std::string& path);

// Adds an operator named `name` with a new random secret to the file at
// `path` (created, readable by its owner only, when missing) and returns the
// secret, which is stored nowhere. Raises std::invalid_argument for a name
// that is empty, holds ":" or control characters, or is taken already.
std::string AddOperator(const std::string& path, const std::string& name);

// The operator whose secret the Authorization header carries ("Bearer
// <segredo>"), or nullptr. Every digest is compared, in constant time, so
// how long a refusal takes tells nothing of the secrets.
const Operator* FindOperator(const std::vector<Operator>& operators, const std::string& authorization);

}  // namespace conciliacao::server
