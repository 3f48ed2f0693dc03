#include <string>
#include <string_view>

#include "statement/OFXReader.h"

namespace conciliacao {

namespace {

bool Branco(char c) { return static_cast<unsigned char>(c) <= 32; }

// The letter without its accent, for the accented Latin letters as UTF-8
// writes them (0xC3 and the byte given); 0 for any other.
char SemAcento(unsigned char segundo) {
  switch (segundo | 0x20) {  // upper and lower case differ in this bit
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5:
      return 'A';
    case 0xA7:
      return 'C';
    case 0xA8: case 0xA9: case 0xAA: case 0xAB:
      return 'E';
    case 0xAC: case 0xAD: case 0xAE: case 0xAF:
      return 'I';
    case 0xB1:
      return 'N';
    case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6:
      return 'O';
    case 0xB9: case 0xBA: case 0xBB: case 0xBC:
      return 'U';
    default:
      return 0;
  }
}

// Upper case, accents dropped, every run of blanks one space, none at the
// ends: "Saldo  Total Disponível dia" -> "SALDO TOTAL DISPONIVEL DIA".
std::string Normaliza(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool branco = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (Branco(c)) {
      branco = !out.empty();
      continue;
    }
    if (branco) out += ' ';
    branco = false;
    if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < s.size()) {
      if (const char letra = SemAcento(static_cast<unsigned char>(s[i + 1]))) {
        out += letra;
        ++i;
        continue;
      }
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out += c;
  }
  return out;
}

size_t Digitos(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9') ++n;
  return n;
}

// "31/01", "31/01/26", "31/01/2026", with "/", "." or "-" between the parts,
// and nothing after it.
bool Data(std::string_view s) {
  size_t i = 0;
  const size_t dia = Digitos(s, i);
  if (dia < 1 || dia > 2) return false;
  i += dia;
  if (i >= s.size()) return false;
  const char separador = s[i];
  if (separador != '/' && separador != '.' && separador != '-') return false;
  ++i;
  const size_t mes = Digitos(s, i);
  if (mes < 1 || mes > 2) return false;
  i += mes;
  if (i == s.size()) return true;
  if (s[i] != separador) return false;
  ++i;
  const size_t ano = Digitos(s, i);
  return (ano == 2 || ano == 4) && i + ano == s.size();
}

constexpr std::string_view kLinhasDeSaldo[] = {
    "SALDO ANTERIOR", "SALDO DO DIA", "SALDO DIA", "SALDO TOTAL DISPONIVEL DIA", "SALDO FINAL", "SALDO INICIAL",
};

}  // namespace

bool LinhaDeSaldo(std::string_view desc) {
  // Nearly every line is a movement: a text that does not begin with
  // "saldo" is known at once, without building anything.
  size_t i = 0;
  while (i < desc.size() && Branco(desc[i])) ++i;
  constexpr std::string_view kSaldo = "SALDO";
  if (desc.size() - i < kSaldo.size()) return false;
  for (size_t k = 0; k < kSaldo.size(); ++k)
    if ((desc[i + k] & ~0x20) != kSaldo[k]) return false;
  const std::string texto = Normaliza(desc);
  for (std::string_view linha : kLinhasDeSaldo) {
    if (texto.compare(0, linha.size(), linha) != 0) continue;
    if (texto.size() == linha.size()) return true;
    if (texto[linha.size()] != ' ') continue;
    std::string_view resto = std::string_view(texto).substr(linha.size() + 1);
    if (resto.substr(0, 3) == "EM ") resto.remove_prefix(3);
    if (Data(resto)) return true;
  }
  return false;
}

}  // namespace conciliacao
