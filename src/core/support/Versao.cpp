/*
 * Parses and prints four-part versions and remembers, for one run, the newest version offered.
 * LeVersao drops a byte-order mark, then the surrounding blanks, then reads digits into the
 * current part until a dot closes it. DeveOferecer only asks; RegistraOferta must follow each
 * offer shown, or the same version is offered again.
 */
#include "support/Versao.h"

namespace conciliacao {

namespace {

bool EhEspaco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Nine digits always fit the part's 32 bits; a longer group is not a
// version anybody publishes.
constexpr std::size_t kMaxDigitos = 9;

}  // namespace

std::string TVersao::Texto() const {
  std::string s;
  for (std::size_t i = 0; i < Partes.size(); ++i) {
    if (i) s += '.';
    s += std::to_string(Partes[i]);
  }
  return s;
}

std::optional<TVersao> LeVersao(std::string_view texto) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // The mark is dropped before the blanks, so blanks in front of it leave it in place and the text
  // is refused.
  if (texto.substr(0, kBom.size()) == kBom) texto.remove_prefix(kBom.size());
  while (!texto.empty() && EhEspaco(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && EhEspaco(texto.back())) texto.remove_suffix(1);

  TVersao v;
  std::size_t parte = 0;
  std::size_t digitos = 0;
  std::uint32_t valor = 0;
  for (const char c : texto) {
    if (c >= '0' && c <= '9') {
      if (++digitos > kMaxDigitos) return std::nullopt;
      valor = valor * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c == '.') {
      // Refuses an empty group (".1", "1..2") and any dot after the third part.
      if (digitos == 0 || parte + 1 >= v.Partes.size()) return std::nullopt;
      v.Partes[parte++] = valor;
      valor = 0;
      digitos = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digitos == 0 || parte != v.Partes.size() - 1) return std::nullopt;
  v.Partes[parte] = valor;
  return v;
}

bool TOfertasAtualizacao::DeveOferecer(const TVersao& publicada, const TVersao& atual) const {
  if (!(publicada > atual)) return false;
  return !ultima_oferecida_ || publicada > *ultima_oferecida_;
}

void TOfertasAtualizacao::RegistraOferta(const TVersao& versao) {
  // Keeps the highest version, so recording an older one never lowers the bar.
  if (!ultima_oferecida_ || versao > *ultima_oferecida_) ultima_oferecida_ = versao;
}

}  // namespace conciliacao
