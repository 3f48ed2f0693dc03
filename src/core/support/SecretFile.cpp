/*
 * Validates and loads a shared secret from a file, and finds where that file is. ReadSecretFile
 * runs the file check before opening it and the text check after trimming the first line, so each
 * failure is an ESecretFile that names the path.
 */
#include "support/SecretFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace conciliacao {

void CheckSecretFile(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    throw ESecretFile("arquivo do segredo " + path + " não encontrado");
  }
  if (!S_ISREG(info.st_mode)) throw ESecretFile("arquivo do segredo " + path + " não é um arquivo comum");
  // Any read, write or execute bit for group or others fails: 0600 and 0700 pass, 0640 does not.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw ESecretFile("arquivo do segredo " + path +
                      " pode ser lido ou alterado por outros usuários; restrinja-o ao dono (chmod 600)");
  }
}

void CheckSecretText(const std::string& secret, const std::string& path) {
  // 32 characters at least: a short secret is guessed however slowly the
  // server lets wrong ones be tried.
  if (secret.size() < 32) {
    throw ESecretFile("segredo em " + path + " curto demais: use ao menos 32 caracteres (openssl rand -hex 32)");
  }
  // Only bytes 0x21..0x7E pass; bytes from 0x80 up fail one test or the other whether char is
  // signed or not.
  for (char c : secret) {
    if (c <= ' ' || c > '~') {
      throw ESecretFile("segredo em " + path + " deve ter só caracteres ASCII visíveis, sem espaços");
    }
  }
}

std::string ReadSecretFile(const std::string& path) {
  CheckSecretFile(path);
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // An empty file fails here; a blank first line passes here and is rejected below as too short.
  if (!in || !std::getline(in, line)) throw ESecretFile("arquivo do segredo " + path + " vazio ou ilegível");
  const auto first = line.find_first_not_of(" \t\r");
  const auto last = line.find_last_not_of(" \t\r");
  const std::string secret = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
  CheckSecretText(secret, path);
  return secret;
}

std::string FindSecretFile(const std::string& name, const std::string& beside_file) {
  namespace fs = std::filesystem;
  const fs::path given(name);
  if (given.is_absolute()) return name;
  const fs::path beside = fs::path(beside_file).parent_path() / given;
  // Errors from exists are ignored and count as the file being absent.
  std::error_code ignored;
  if (fs::exists(beside, ignored)) return beside.string();
  if (const char* home = std::getenv("HOME"); home && *home) {
    const fs::path in_home = fs::path(home) / given;
    if (fs::exists(in_home, ignored)) return in_home.string();
  }
  return beside.string();
}

}  // namespace conciliacao
