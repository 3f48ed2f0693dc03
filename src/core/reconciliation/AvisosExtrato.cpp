#include "reconciliation/AvisosExtrato.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_set>

#include "log/uClassesUtil.h"
#include "statement/Declaracoes.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao {

using leitura::Centavos;
using leitura::TextoCentavos;

namespace {

// Lines are shown as the grid counts them (from 1), at most a few of them.
constexpr size_t kLinhasMostradas = 3;

TAvisoExtrato Aviso(TTipoAviso tipo, std::vector<int> linhas, const std::string& o_que,
                    const std::function<std::string(int)>& detalhe) {
  TAvisoExtrato a{tipo, std::move(linhas), {}};
  const size_t n = a.Linhas.size();
  std::string texto = std::to_string(n) + (n == 1 ? " linha " : " linhas ") + o_que + ": ";
  for (size_t i = 0; i < n && i < kLinhasMostradas; ++i) {
    if (i) texto += ", ";
    texto += std::to_string(a.Linhas[i] + 1);
    const std::string d = detalhe ? detalhe(a.Linhas[i]) : std::string();
    if (!d.empty()) texto += " (" + d + ")";
  }
  if (n > kLinhasMostradas) texto += ", ...";
  a.Texto = texto;
  return a;
}

}  // namespace

std::vector<TAvisoExtrato> AvisosDoExtrato(const TOFXReader& reader) {
  TAvisosEmCurso avisos(reader);
  for (int i = 0; i < reader.Count(); ++i) avisos.Linha(reader.Get(i), reader.FitidArquivo(i));
  return avisos.Avisos(reader);
}

TAvisosEmCurso::TAvisosEmCurso(const TOFXReader& reader)
    : inicio_(reader.DtStart),
      fim_(reader.DtEnd),
      tem_saldo_(reader.HasBalance),
      inicial_(Centavos(reader.InitialBalance)),
      final_(Centavos(reader.FinalBalance)) {
  // The header tells how many lines follow: room for them all at once.
  size_t linhas = 0;
  for (const TContaExtrato& c : reader.Contas)
    if (c.AccountID == reader.AccountID) linhas += static_cast<size_t>(std::max(c.Linhas, 0));
  movimentos_com_id_.reserve(linhas);
  ids_.reserve(linhas * 16);
}

void TAvisosEmCurso::Linha(const TOFXItem& item, std::string_view fitid_arquivo) {
  const int i = linhas_++;
  if (LinhaInformativa(item)) {
    // A balance line of zero tells no balance.
    if (item.Value != 0) {
      const int64_t valor = Centavos(item.Value);
      saldos_.push_back({i, valor, inicial_ + movimentos_, final_ - movimentos_});
    }
  } else {
    movimentos_ += Centavos(item.Value);
    if (std::all_of(item.ID.begin(), item.ID.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; })) {
      sem_id_.push_back(i);
    } else {
      // Ids made distinct on load (FITID#2) still tell of the repetition:
      // lines are grouped by the FITID as written. Within a group the ids
      // tell the transactions apart, as the reader gave every different
      // transaction of a FITID an id of its own and the very same
      // transaction the same id.
      const auto hash = [](std::string_view t) { return std::hash<std::string_view>()(t); };
      const std::string_view id = item.ID;
      const uint64_t inteiro = hash(id);
      const uint64_t fitid = fitid_arquivo == id ? inteiro : hash(fitid_arquivo);
      const uint64_t corte = id.size() <= kTamanhoIdLinha ? inteiro : hash(Utf8Left(item.ID, kTamanhoIdLinha));
      movimentos_com_id_.push_back({i, static_cast<uint32_t>(ids_.size()), fitid, corte, inteiro});
      ids_.append(id);
    }
  }
  // A period without dates (0) bounds nothing.
  if (item.MovDate != 0) {
    if (primeira_data_ == 0) primeira_data_ = item.MovDate;
    ultima_data_ = item.MovDate;
    if ((inicio_ != 0 && item.MovDate < std::floor(inicio_)) || (fim_ != 0 && item.MovDate > std::floor(fim_)))
      fora_.emplace_back(i, item.MovDate);
  }
}

std::vector<TAvisoExtrato> TAvisosEmCurso::Avisos(const TOFXReader& reader) const {
  // The lines sharing a key, found by sorting the keys with their lines.
  // The lines sharing a key, in file order. Keys seldom repeat: they are
  // first sorted alone to find the few that do, then only those lines are
  // grouped, so a statement of any size costs a few passes over its keys.
  auto grupos = [this](uint64_t Movimento::*chave, const auto& cada) {
    std::vector<uint64_t> chaves(movimentos_com_id_.size()), outras(movimentos_com_id_.size());
    for (size_t i = 0; i < chaves.size(); ++i) chaves[i] = movimentos_com_id_[i].*chave;
    for (int deslocamento = 0; deslocamento < 64; deslocamento += 16) {
      std::vector<uint32_t> contagem(65537, 0);
      for (uint64_t h : chaves) ++contagem[((h >> deslocamento) & 0xFFFF) + 1];
      for (size_t i = 1; i < contagem.size(); ++i) contagem[i] += contagem[i - 1];
      for (uint64_t h : chaves) outras[contagem[(h >> deslocamento) & 0xFFFF]++] = h;
      chaves.swap(outras);
    }
    std::unordered_set<uint64_t> repetidas;
    for (size_t i = 1; i < chaves.size(); ++i)
      if (chaves[i] == chaves[i - 1]) repetidas.insert(chaves[i]);
    if (repetidas.empty()) return;
    std::map<uint64_t, std::vector<const Movimento*>> por_chave;
    for (const Movimento& m : movimentos_com_id_)
      if (repetidas.count(m.*chave)) por_chave[m.*chave].push_back(&m);
    for (const auto& [k, linhas] : por_chave) cada(linhas.begin(), linhas.end());
  };
  std::vector<int> repetidos, cortados;
  grupos(&Movimento::Fitid, [&](auto de, auto ate) {
    bool diferentes = false;
    for (auto m = de + 1; m != ate && !diferentes; ++m) diferentes = (*m)->Id != (*de)->Id;
    if (diferentes)
      for (auto m = de; m != ate; ++m) repetidos.push_back((*m)->Linha);
  });
  // Only ids that differ in full and meet once cut.
  grupos(&Movimento::Corte, [&](auto de, auto ate) {
    bool diferentes = false;
    for (auto m = de + 1; m != ate && !diferentes; ++m) diferentes = (*m)->Id != (*de)->Id;
    if (diferentes)
      for (auto m = de; m != ate; ++m) cortados.push_back((*m)->Linha);
  });
  std::sort(repetidos.begin(), repetidos.end());
  std::sort(cortados.begin(), cortados.end());

  auto id = [this](int l) {
    const auto m = std::lower_bound(movimentos_com_id_.begin(), movimentos_com_id_.end(), l,
                                    [](const Movimento& a, int linha) { return a.Linha < linha; });
    if (m == movimentos_com_id_.end() || m->Linha != l) return std::string();
    const size_t fim = m + 1 != movimentos_com_id_.end() ? (m + 1)->Inicio : ids_.size();
    return ids_.substr(m->Inicio, fim - m->Inicio);
  };
  std::vector<TAvisoExtrato> avisos;
  if (!repetidos.empty())
    avisos.push_back(Aviso(TTipoAviso::FitidRepetido, repetidos,
                           "com o mesmo FITID de outra transação", id));
  if (!sem_id_.empty())
    avisos.push_back(Aviso(TTipoAviso::SemFitid, sem_id_, "sem FITID", nullptr));
  if (!cortados.empty())
    avisos.push_back(Aviso(TTipoAviso::FitidCortado, cortados,
                           "com FITID igual a outro nos primeiros 20 caracteres", id));
  if (!fora_.empty()) {
    std::vector<int> linhas;
    for (const auto& f : fora_) linhas.push_back(f.first);
    avisos.push_back(Aviso(TTipoAviso::ForaDoPeriodo, linhas, "com data fora do período do extrato", [this](int l) {
      for (const auto& f : fora_)
        if (f.first == l) return DateToStr(f.second);
      return std::string();
    }));
  }
  if (tem_saldo_ && !saldos_.empty()) {
    // A file listed newest first counts its balances from the closing one.
    const bool do_mais_novo = primeira_data_ > ultima_data_;
    std::vector<int> linhas;
    std::map<int, std::string> detalhes;
    for (const Saldo& s : saldos_) {
      const int64_t esperado = do_mais_novo ? s.Atras : s.Adiante;
      if (s.Valor == esperado) continue;
      linhas.push_back(s.Linha);
      detalhes[s.Linha] = TextoCentavos(s.Valor) + ", o saldo é " + TextoCentavos(esperado);
    }
    if (!linhas.empty())
      avisos.push_back(Aviso(TTipoAviso::LinhaDeSaldo, linhas,
                             linhas.size() == 1 ? "de saldo que não confere com o saldo dos lançamentos"
                                                : "de saldo que não conferem com o saldo dos lançamentos",
                             [&detalhes](int l) { return detalhes[l]; }));
  }
  for (const TAvisoLeitura& a : reader.Avisos) {
    TTipoAviso tipo = TTipoAviso::Saldo;
    if (a.Tipo == TAvisoLeitura::TTipo::ValorEmBranco) tipo = TTipoAviso::ValorEmBranco;
    if (a.Tipo == TAvisoLeitura::TTipo::SomaDoLote) tipo = TTipoAviso::SomaDoLote;
    avisos.push_back({tipo, a.Linhas, a.Texto});
  }
  return avisos;
}

void RegistraAvisos(const std::vector<TAvisoExtrato>& avisos) {
  for (const TAvisoExtrato& a : avisos) LogAtencao(a.Texto);
}

}  // namespace conciliacao
