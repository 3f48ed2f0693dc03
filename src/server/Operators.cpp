/*
 * Reads and extends the operators' secret file and matches request credentials against it.
 * ReadOperatorsFile accepts "name:<64 hex>" lines, or a bare first-line secret that becomes the
 * default operator. AddOperator validates a name, refuses duplicates by reading the file through
 * ReadOperatorsFile, then appends the name with the hex SHA-256 of a fresh random secret.
 * FindOperator hashes the bearer token and compares it with every stored digest. The functions
 * share no state; the file on disk is the only link between them.
 */
#include "Operators.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "support/SecretFile.h"

namespace conciliacao::server {
namespace {

constexpr size_t kDigestHex = 64;

std::string Trimmed(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // Cuts spaces, tabs and carriage returns from both ends: "  ab \r" gives "ab", and an all-blank
  // line gives "".
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "nome:<64 hex>" as an operator; false for any other line.
bool ReadOperatorLine(const std::string& line, Operator& out) {
  const auto colon = line.rfind(':');
  // The last colon is taken, so exactly 64 characters must follow it; colon 0 means an empty name.
  if (colon == std::string::npos || colon == 0 || line.size() - colon - 1 != kDigestHex) return false;
  std::string digest;
  // Reading line[i + 1] stays in bounds because exactly 64 characters follow the colon, an even
  // count, so each pair decodes to one of 32 digest bytes.
  for (size_t i = colon + 1; i < line.size(); i += 2) {
    const int high = HexValue(line[i]), low = HexValue(line[i + 1]);
    if (high < 0 || low < 0) return false;
    digest += static_cast<char>(high * 16 + low);
  }
  out.Name = Trimmed(line.substr(0, colon));
  out.Digest = digest;
  // The name is judged after trimming, so a name of blanks or one still holding a colon before the
  // last one is refused.
  return !out.Name.empty() && out.Name.find(':') == std::string::npos;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

std::string Sha256(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // For SHA-256, length comes back as 32.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::vector<Operator> ReadOperatorsFile(const std::string& path) {
  // The file's owner and permissions are checked as for any secret file;
  // a file holding only digests is refused the same way, since the names
  // and who may log in are not for everyone to change.
  CheckSecretFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ESecretFile("arquivo do segredo " + path + " ilegível");
  std::vector<Operator> operators;
  std::string line;
  int number = 0;
  // A file of the single shared secret was read by its first line alone;
  // whatever followed it stays ignored.
  bool shared_secret = false;
  while (std::getline(in, line)) {
    ++number;
    line = Trimmed(line);
    if (line.empty()) continue;
    Operator op;
    if (ReadOperatorLine(line, op)) {
      for (const Operator& other : operators) {
        if (other.Name == op.Name) {
          throw std::runtime_error("arquivo do segredo " + path + ", linha " + std::to_string(number) +
                                   ": operador " + op.Name + " repetido");
        }
      }
      operators.push_back(std::move(op));
    } else if (number == 1) {
      CheckSecretText(line, path);
      operators.push_back({kDefaultOperator, Sha256(line)});
      shared_secret = true;
    } else if (!shared_secret) {
      throw std::runtime_error("arquivo do segredo " + path + ", linha " + std::to_string(number) +
                               ": esperado nome:<SHA-256 do segredo em hexadecimal>");
    }
  }
  if (operators.empty()) throw std::runtime_error("arquivo do segredo " + path + " sem operadores");
  return operators;
}

std::string AddOperator(const std::string& path, const std::string& name) {
  if (name.empty()) throw std::invalid_argument("nome do operador vazio");
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == ':') {
      throw std::invalid_argument("nome do operador não pode ter \":\" nem caracteres de controle");
    }
  }
  if (Trimmed(name) != name) throw std::invalid_argument("nome do operador não pode começar nem terminar em branco");

  struct stat info{};
  // The file's state is taken before open() may create it, so "exists" and the size describe the
  // file as it was.
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists) {
    for (const Operator& op : ReadOperatorsFile(path)) {
      if (op.Name == name) throw std::invalid_argument("o operador " + name + " já existe em " + path);
    }
  }
  unsigned char random[32];
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("gerador de números aleatórios falhou");
  // 32 random bytes become a 64-character lowercase hex secret, the text a client later sends
  // after "Bearer ".
  const std::string secret = Hex(std::string(reinterpret_cast<const char*>(random), sizeof random));

  // Created for its owner alone, as the server asks of the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("não foi possível gravar " + path + ": " + std::strerror(errno));
  std::string text;
  if (exists && info.st_size > 0) {
    // The last line may lack its end.
    std::ifstream in(path, std::ios::binary);
    // Seeks to the last byte; if it is not '\n', a newline is written first so the new entry
    // starts its own line.
    in.seekg(-1, std::ios::end);
    char last = '\n';
    in.get(last);
    if (last != '\n') text += '\n';
  }
  // The stored digest is of the hex text itself, matching what FindOperator hashes.
  text += name + ":" + Hex(Sha256(secret)) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // fsync runs even after a short write; success is reported only when both succeed.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!written || !synced) throw std::runtime_error("não foi possível gravar " + path);
  return secret;
}

const Operator* FindOperator(const std::vector<Operator>& operators, const std::string& authorization) {
  constexpr size_t kScheme = 7;  // "Bearer "
  std::string given;
  // The scheme matches in any case; "Bearer " with nothing after it, or any other header, leaves
  // the token empty.
  if (authorization.size() > kScheme && strncasecmp(authorization.c_str(), "Bearer ", kScheme) == 0) {
    given = authorization.substr(kScheme);
  }
  const std::string digest = Sha256(given);
  const Operator* found = nullptr;
  // No early break: every digest is compared whatever matches, and with equal digests the last one
  // wins.
  for (const Operator& op : operators) {
    if (op.Digest.size() == digest.size() &&
        CRYPTO_memcmp(op.Digest.data(), digest.data(), digest.size()) == 0) {
      found = &op;
    }
  }
  return found;
}

}  // namespace conciliacao::server
