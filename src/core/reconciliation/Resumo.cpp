/*
 * Hashes a byte string with OpenSSL's one-shot EVP_Digest using SHA-256, then writes each digest
 * byte as two hex digits, high nibble first.
 */
#include "reconciliation/Resumo.h"

#include <openssl/evp.h>

namespace conciliacao {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char resumo[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  EVP_Digest(bytes.data(), bytes.size(), resumo, &tamanho, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < tamanho; ++i) {
    hex += kHex[resumo[i] >> 4];
    hex += kHex[resumo[i] & 15];
  }
  return hex;
}

}  // namespace conciliacao
