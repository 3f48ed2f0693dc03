/*
 * Folds the statement blocks a reader found into accounts, picks those of the wanted account, and
 * sets the reader's header and balances from them, working in whole cents. EscolheDeclaracoes
 * gives the flags that AplicaCabecalho takes. TIdsDistintos notes id hashes, sorts them once to
 * find repeats, then renames later transactions that reuse an id.
 */
#include "statement/Declaracoes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "support/Text.h"

namespace conciliacao::leitura {

namespace {

// Absent and blank ids both give an empty key, so such statements share a group.
std::string Chave(const std::optional<std::string>& s) { return s ? Trim(*s) : std::string(); }

}  // namespace

std::vector<char> EscolheDeclaracoes(const std::vector<TDeclaracao>& declaracoes, TOFXReader& reader) {
  std::vector<int> grupo(declaracoes.size(), -1);
  std::vector<std::pair<std::string, std::string>> chaves;
  reader.Contas.clear();
  for (size_t i = 0; i < declaracoes.size(); ++i) {
    const TDeclaracao& d = declaracoes[i];
    const std::pair<std::string, std::string> chave{Chave(d.BankID), Chave(d.AccountID)};
    // A linear search keeps groups in order of first appearance, and group g is always
    // reader.Contas[g].
    size_t g = 0;
    while (g < chaves.size() && chaves[g] != chave) ++g;
    if (g == chaves.size()) {
      chaves.push_back(chave);
      reader.Contas.push_back({d.BankID.value_or(""), d.AccountID.value_or(""), d.AccountType.value_or(""), 0});
    }
    TContaExtrato& conta = reader.Contas[g];
    if (d.AccountType && conta.AccountType.empty()) conta.AccountType = *d.AccountType;
    conta.Linhas += d.Linhas;
    grupo[i] = static_cast<int>(g);
  }
  // With reader.Conta set, the first group whose trimmed account id equals it is chosen; with no
  // match, or no statements, -1 leaves nothing chosen.
  int escolhido = reader.Contas.empty() ? -1 : 0;
  const std::string conta = Trim(reader.Conta);
  if (!conta.empty()) {
    escolhido = -1;
    for (size_t g = 0; g < chaves.size() && escolhido < 0; ++g)
      if (chaves[g].second == conta) escolhido = static_cast<int>(g);
  }
  std::vector<char> escolhidas(declaracoes.size(), 0);
  for (size_t i = 0; i < declaracoes.size(); ++i) escolhidas[i] = grupo[i] == escolhido;
  return escolhidas;
}

int64_t AplicaCabecalho(const std::vector<TDeclaracao>& declaracoes, const std::vector<char>& escolhidas,
                        TOFXReader& reader, bool saldo_inicial_dado) {
  int64_t soma = 0;
  bool primeiro = true;
  std::optional<int64_t> inicial, final_, disponivel;
  for (size_t i = 0; i < declaracoes.size(); ++i) {
    if (!escolhidas[i]) continue;
    const TDeclaracao& d = declaracoes[i];
    if (d.BankID) reader.BankID = *d.BankID;
    if (d.AccountID) reader.AccountID = *d.AccountID;
    if (d.AccountType) reader.AccountType = *d.AccountType;
    // A later statement's DtStart is used only while the reader's is still 0.
    if (d.DtStart && (primeiro || reader.DtStart == 0)) reader.DtStart = *d.DtStart;
    if (d.DtEnd) reader.DtEnd = *d.DtEnd;
    // The opening balance comes from the first chosen statement alone, even when it gives none.
    if (primeiro) inicial = d.SaldoInicial;
    if (d.SaldoFinal) final_ = d.SaldoFinal;
    if (d.Disponivel) disponivel = d.Disponivel;
    soma += d.Soma;
    primeiro = false;
  }
  reader.AvailableBalance.reset();
  if (disponivel) reader.AvailableBalance = DeCentavos(*disponivel);
  reader.HasBalance = false;
  reader.InitialBalance = reader.FinalBalance = 0;
  if (saldo_inicial_dado) {
    if (inicial && final_) {
      reader.HasBalance = true;
      reader.InitialBalance = DeCentavos(*inicial);
      reader.FinalBalance = DeCentavos(*final_);
    }
  } else if (final_) {
    reader.HasBalance = true;
    reader.FinalBalance = DeCentavos(*final_);
    // Example: a closing balance of 100000 cents and lines summing 25000 give an opening balance
    // of 750,00.
    reader.InitialBalance = DeCentavos(*final_ - soma);
  }
  return soma;
}

int64_t Centavos(double value) { return std::llround(value * 100); }

double DeCentavos(int64_t cents) { return static_cast<double>(cents) / 100; }

std::string TextoCentavos(int64_t cents) {
  const bool negativo = cents < 0;
  // Negated in unsigned arithmetic, so the most negative int64 does not overflow.
  uint64_t resto = negativo ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  const unsigned fracao = static_cast<unsigned>(resto % 100);
  std::string inteiro = std::to_string(resto / 100);
  // Example: 1234567 cents gives "12345", a dot inserted at 2, then "12.345,67".
  for (int i = static_cast<int>(inteiro.size()) - 3; i > 0; i -= 3) inteiro.insert(static_cast<size_t>(i), ".");
  return (negativo ? "-" : "") + inteiro + "," + (fracao < 10 ? "0" : "") + std::to_string(fracao);
}

uint64_t TIdsDistintos::Hash(std::string_view id) { return std::hash<std::string_view>()(id); }

void TIdsDistintos::Prepara() {
  // Sorted by their bytes, 16 bits at a time: a statement's ids in a few
  // linear passes, where a comparison sort would take several times longer.
  std::vector<uint64_t> outro(anotados_.size());
  // Least significant 16 bits first; each pass is a stable counting sort whose counts are shifted
  // by one, so their running sum gives each bucket's start. After four passes, equal hashes sit
  // side by side.
  for (int deslocamento = 0; deslocamento < 64; deslocamento += 16) {
    std::vector<uint32_t> contagem(65537, 0);
    for (uint64_t h : anotados_) ++contagem[((h >> deslocamento) & 0xFFFF) + 1];
    for (size_t i = 1; i < contagem.size(); ++i) contagem[i] += contagem[i - 1];
    for (uint64_t h : anotados_) outro[contagem[(h >> deslocamento) & 0xFFFF]++] = h;
    anotados_.swap(outro);
  }
  for (size_t i = 1; i < anotados_.size(); ++i)
    if (anotados_[i] == anotados_[i - 1]) repetidos_.insert(anotados_[i]);
  anotados_ = {};
  preparado_ = true;
}

bool TIdsDistintos::Aplica(TOFXItem& item, std::string* original) {
  if (item.ID.empty()) return false;
  // After Prepara, an id whose hash was noted only once is left as it is; before Prepara, every id
  // goes on.
  if (preparado_ && (repetidos_.empty() || !repetidos_.count(Hash(item.ID)))) return false;
  // A transaction is told from another by all it shows; the hash stands for
  // those fields (two different ones sharing a hash is beyond chance here).
  const auto texto = [](const std::string& t) { return std::hash<std::string_view>()(t); };
  uint64_t h = texto(item.MovType);
  auto mistura = [&h](uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
  mistura(std::hash<double>()(item.MovDate));
  mistura(static_cast<uint64_t>(Centavos(item.Value)));
  mistura(texto(item.Document));
  mistura(texto(item.Desc));
  // Each repeated id lists its distinct transaction fingerprints in first-seen order; the first
  // keeps the id, and the n-th gets #n, so "ABC" for a third distinct transaction becomes "ABC#3".
  std::vector<uint64_t>& transacoes = transacoes_[item.ID];
  size_t n = 0;
  while (n < transacoes.size() && transacoes[n] != h) ++n;
  if (n == transacoes.size()) transacoes.push_back(h);
  if (n == 0) return false;
  if (original) *original = item.ID;
  // The window keeps 20 characters of a line's id: a long FITID gives way
  // to the suffix, so that the line stays apart there too.
  const std::string sufixo = "#" + std::to_string(n + 1);
  constexpr size_t kTamanhoId = 20;
  // Example: a 20-character id taking "#2" is cut to 18 characters, then suffixed back to 20.
  if (Utf8Length(item.ID) + sufixo.size() > kTamanhoId) item.ID = Utf8Left(item.ID, kTamanhoId - sufixo.size());
  item.ID += sufixo;
  return true;
}

std::string TextoDeLinhas(const std::vector<int>& linhas, const std::string& o_que) {
  const size_t n = linhas.size();
  std::string texto = std::to_string(n) + (n == 1 ? " linha " : " linhas ") + o_que + ": ";
  // Example: lines {2, 6, 9, 11} with "x" give "4 linhas x: 3, 7, 10, ...".
  for (size_t i = 0; i < n && i < 3; ++i) texto += (i ? ", " : "") + std::to_string(linhas[i] + 1);
  if (n > 3) texto += ", ...";
  return texto;
}

}  // namespace conciliacao::leitura
