/*
 * Suggests free ledger entries for each unreconciled statement line. Entries without a bank
 * transaction code are gathered once and indexed twice: by direction and amount for single
 * matches, and by direction and day for groups. Every line–entry pair of equal amount within the
 * day window is scored, sorted best first and taken greedily, so each line and each entry is used
 * once. Lines that found no entry of their amount then get a bounded search for small groups that
 * add up exactly.
 */
#include "reconciliation/Sugestoes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "reconciliation/EstadoConciliacao.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao {

namespace {

// A free ledger entry as the matching needs it: its number, its whole day, its cheque number and
// the words of its two description fields.
struct Entrada {
  int Numero;
  int Dia;
  std::string Documento;
  std::set<std::string> Palavras;
  Currency Valor = 0;
};

// The bounds of the search for groups that add up, per line: how many
// entries (the nearest in time) it looks at and how many at most in a group
// (the steps it may take are an option).
constexpr size_t kCandidatosGrupo = 24;
constexpr size_t kMaiorGrupo = 4;

// Depth-first search for exactly `tamanho` candidates summing to `alvo`, keeping the set with the
// smallest summed day distance; on a tie the first set found stays. It holds references, so the
// given vectors must outlive it.
struct BuscaGrupo {
  BuscaGrupo(const std::vector<Entrada>& e, const std::vector<size_t>& c, const std::vector<int>& d,
             Currency a, size_t t, long l)
      : entradas(e), candidatos(c), dias(d), alvo(a), tamanho(t), limite_passos(l) {}

  const std::vector<Entrada>& entradas;
  const std::vector<size_t>& candidatos;  // nearest first
  const std::vector<int>& dias;           // |days| of each candidate
  Currency alvo;
  size_t tamanho;
  long limite_passos;
  long passos = 0;
  bool limite = false;
  std::vector<size_t> atual, melhor;
  int dias_atual = 0, dias_melhor = 0;

  void Procura(size_t de, Currency soma) {
    if (limite) return;
    // Every call counts one step, leaves included; once the bound is passed the flag unwinds every
    // pending level, and whatever `melhor` holds by then is still used by the caller.
    if (++passos > limite_passos) {
      limite = true;
      return;
    }
    // Example: alvo 30,00, candidates 10,00 (1 day), 20,00 (2), 15,00 (0), 15,00 (0), tamanho 2:
    // {0,1} is found first with 3 days, then {2,3} with 0 replaces it.
    if (atual.size() == tamanho) {
      if (soma == alvo && (melhor.empty() || dias_atual < dias_melhor)) {
        melhor = atual;
        dias_melhor = dias_atual;
      }
      return;
    }
    for (size_t i = de; i < candidatos.size(); ++i) {
      atual.push_back(i);
      dias_atual += dias[i];
      Procura(i + 1, soma + entradas[candidatos[i]].Valor);
      dias_atual -= dias[i];
      atual.pop_back();
      if (limite) return;
    }
  }
};

struct Par {
  int Linha;
  size_t Entrada;  // index into the entries
  int Dias;        // entry's day minus the line's
  bool Documento;
  int Palavras;
};

// Words of three letters or more, in capitals: the bank writes "TARIFA
// PACOTE", the ledger "Tarifa pacote fev".
std::set<std::string> Palavras(const std::string& texto) {
  std::set<std::string> r;
  std::string atual;
  auto fecha = [&] {
    if (atual.size() >= 3) r.insert(atual);
    atual.clear();
  };
  for (unsigned char c : texto) {
    // Bytes from 0x80 up count as letters, so a multi-byte UTF-8 character does not split a word.
    if (std::isalnum(c) || c >= 0x80) atual += static_cast<char>(std::toupper(c));
    else fecha();
  }
  fecha();
  return r;
}

// "000457" and "457" are the same cheque.
std::string SemZerosAEsquerda(std::string t) {
  t = Trim(t);
  const size_t p = t.find_first_not_of('0');
  // All zeros or blank give an empty text, which the caller never counts as the same document.
  return p == std::string::npos ? std::string() : t.substr(p);
}

std::string Texto(const TClientDataSet& ds, int linha, const TField* campo) {
  if (!campo) return {};
  const Variant v = ds.ValueAt(linha, campo->Index());
  return v.IsNull() ? std::string() : v.AsString();
}

// Better first: nearer in time, then the same document, then more words.
bool Melhor(const Par& a, const Par& b) {
  // Line and entry close the tuple so the order is total and the greedy pick comes out the same on
  // every run.
  return std::make_tuple(std::abs(a.Dias), !a.Documento, -a.Palavras, a.Linha, a.Entrada) <
         std::make_tuple(std::abs(b.Dias), !b.Documento, -b.Palavras, b.Linha, b.Entrada);
}

// Example: Dias -2 with a matching document gives "mesmo valor, 2 dias antes, documento igual"; a
// positive Dias means the entry is dated after the line.
std::string Motivo(const Par& p) {
  std::string m = "mesmo valor, ";
  if (p.Dias == 0) m += "mesma data";
  else
    m += std::to_string(std::abs(p.Dias)) + (std::abs(p.Dias) == 1 ? " dia " : " dias ") +
         (p.Dias > 0 ? "depois" : "antes");
  if (p.Documento) m += ", documento igual";
  if (p.Palavras > 0)
    m += ", " + std::to_string(p.Palavras) + (p.Palavras == 1 ? " palavra em comum" : " palavras em comum");
  return m;
}

}  // namespace

std::vector<TSugestao> SugereUmParaUm(const TOFXReader& reader, const TClientDataSet& lancamentos,
                                      const TOpcoesSugestao& opcoes) {
  std::vector<TSugestao> sugestoes;
  // An inactive dataset, or one lacking number, direction, amount or date, gives no suggestions;
  // cheque and descriptions may be absent.
  if (!lancamentos.Active()) return sugestoes;
  const TField* numero = lancamentos.FindField("Numero_do_Lancamento");
  const TField* tipo = lancamentos.FindField("Tipo_Movimento");
  const TField* valor = lancamentos.FindField("Valor");
  const TField* data = lancamentos.FindField("Data");
  const TField* codigo = lancamentos.FindField(kCampoCodigoTransacao);
  if (!numero || !tipo || !valor || !data) return sugestoes;
  const TField* cheque = lancamentos.FindField("Numero_do_Cheque");
  const TField* historico = lancamentos.FindField("Descricao_do_Historico");
  const TField* descricao = lancamentos.FindField("Descricao_do_Lancamento");

  // The entries still free, by direction and amount.
  std::vector<Entrada> entradas;
  std::map<std::pair<std::string, Currency>, std::vector<size_t>> por_valor;
  std::map<std::pair<std::string, int>, std::vector<size_t>> por_dia;
  const int total = lancamentos.RecordCount();
  for (int i = 0; i < total; ++i) {
    if (!Texto(lancamentos, i, codigo).empty()) continue;
    const Variant n = lancamentos.ValueAt(i, numero->Index());
    const Variant v = lancamentos.ValueAt(i, valor->Index());
    const Variant d = lancamentos.ValueAt(i, data->Index());
    if (n.IsNull() || v.IsNull() || d.IsNull()) continue;
    entradas.push_back({static_cast<int>(n.AsInteger()), static_cast<int>(std::floor(d.AsDateTime())),
                        Texto(lancamentos, i, cheque),
                        Palavras(Texto(lancamentos, i, historico) + " " + Texto(lancamentos, i, descricao)),
                        ToCurrency(v.AsFloat())});
    // Both maps key on the entry's Tipo_Movimento text; lines look up only "E" or "S", so entries
    // of any other type are never found.
    por_valor[{Texto(lancamentos, i, tipo), ToCurrency(v.AsFloat())}].push_back(entradas.size() - 1);
    por_dia[{Texto(lancamentos, i, tipo), entradas.back().Dia}].push_back(entradas.size() - 1);
  }

  // Every pair of a line not reconciled and an entry it could be.
  std::vector<Par> pares;
  // Per line, how many entries of its amount fell in the window; a sole one on the same day earns
  // "alta".
  std::vector<int> candidatos(reader.Count(), 0);
  std::vector<bool> conciliada(reader.Count());
  for (int l = 0; l < reader.Count(); ++l) {
    const TOFXItem& item = reader.Get(l);
    // A line of information is never reconciled: nothing is suggested for it.
    conciliada[l] = LinhaInformativa(item) ||
                    EstadoDaLinha(lancamentos, item.ID, item.Value) == TEstadoLinha::Conciliado;
    if (conciliada[l]) continue;
    const auto it = por_valor.find({item.Value > 0 ? "E" : "S", ToCurrency(ValorProcurado(item.Value))});
    if (it == por_valor.end()) continue;
    const int dia = static_cast<int>(std::floor(item.MovDate));
    const std::set<std::string> palavras = Palavras(item.Desc);
    for (size_t e : it->second) {
      const Entrada& en = entradas[e];
      const int dias = en.Dia - dia;
      if (std::abs(dias) > opcoes.JanelaDias) continue;
      int comuns = 0;
      for (const auto& p : palavras) comuns += en.Palavras.count(p) ? 1 : 0;
      // Cheque numbers compare without leading zeros, and a line with no document never matches on
      // it.
      const std::string doc = SemZerosAEsquerda(item.Document);
      const bool documento = !doc.empty() && doc == SemZerosAEsquerda(en.Documento);
      pares.push_back({l, e, dias, documento, comuns});
      ++candidatos[l];
    }
  }

  // Best pairs first across the whole statement; each line and each entry once.
  std::sort(pares.begin(), pares.end(), Melhor);
  std::vector<bool> linha_usada(reader.Count(), false), entrada_usada(entradas.size(), false);
  // A pair is skipped once a better pair took its line or its entry, so a line can end without a
  // suggestion although it had candidates.
  for (const Par& p : pares) {
    if (linha_usada[p.Linha] || entrada_usada[p.Entrada]) continue;
    linha_usada[p.Linha] = entrada_usada[p.Entrada] = true;
    TSugestao s;
    s.Linha = p.Linha;
    s.Lancamentos = {entradas[p.Entrada].Numero};
    s.Motivo = Motivo(p);
    // "alta" needs a sole candidate on the same day; a day off, the same document or a shared word
    // gives "média", anything else "baixa".
    if (candidatos[p.Linha] == 1 && p.Dias == 0) s.Confianca = "alta";
    else if (std::abs(p.Dias) <= 1 || p.Documento || p.Palavras > 0) s.Confianca = "média";
    else s.Confianca = "baixa";
    sugestoes.push_back(std::move(s));
  }
  // Lines without an entry of their amount: a few entries of their
  // direction and days that add up to it exactly, fewest first, then the
  // nearest in time; in line order, each entry once.
  for (int l = 0; l < reader.Count(); ++l) {
    // A line that had any entry of its amount gets no group, even when that entry went to a
    // better-matching line.
    if (candidatos[l] > 0 || linha_usada[l] || conciliada[l]) continue;
    const TOFXItem& item = reader.Get(l);
    const std::string tipo_linha = item.Value > 0 ? "E" : "S";
    const int dia = static_cast<int>(std::floor(item.MovDate));
    std::vector<size_t> perto;
    std::vector<int> dias;
    // Collects nearby free entries ring by ring (same day, then one day before, one after, two
    // before and so on) until 24 are found or the window ends; `dias` keeps each distance without
    // sign.
    for (int d = 0; d <= opcoes.JanelaDias && perto.size() < kCandidatosGrupo; ++d) {
      for (int lado : {-1, 1}) {
        if (d == 0 && lado == 1) continue;
        const auto it = por_dia.find({tipo_linha, dia + lado * d});
        if (it == por_dia.end()) continue;
        for (size_t e : it->second) {
          if (entrada_usada[e] || perto.size() >= kCandidatosGrupo) continue;
          perto.push_back(e);
          dias.push_back(d);
        }
      }
    }
    if (perto.size() < 2) continue;
    const Currency alvo = ToCurrency(ValorProcurado(item.Value));
    bool limite = false;
    // Sizes grow from two, so the fewest entries win; the first size with a group is taken, and
    // its entries are marked used, so later lines cannot take them.
    for (size_t tamanho = 2; tamanho <= kMaiorGrupo && tamanho <= perto.size(); ++tamanho) {
      BuscaGrupo busca(entradas, perto, dias, alvo, tamanho, opcoes.PassosGrupo);
      busca.Procura(0, 0);
      limite = limite || busca.limite;
      if (busca.melhor.empty()) continue;
      TSugestao s;
      s.Linha = l;
      int maior = 0;
      for (size_t i : busca.melhor) {
        entrada_usada[perto[i]] = true;
        s.Lancamentos.push_back(entradas[perto[i]].Numero);
        maior = std::max(maior, dias[i]);
      }
      s.Confianca = maior == 0 ? "média" : "baixa";
      s.Motivo = "soma de " + std::to_string(tamanho) + " lançamentos, " +
                 (maior == 0 ? std::string("mesma data")
                             : "até " + std::to_string(maior) + (maior == 1 ? " dia" : " dias") + " de distância");
      sugestoes.push_back(std::move(s));
      // Once a group is suggested, a bound hit at a smaller size no longer calls for the
      // interruption notice.
      limite = false;
      break;
    }
    if (limite) {
      // Said, so that nobody takes "no suggestion" for "no such group".
      TSugestao s;
      s.Linha = l;
      s.Motivo = "busca de grupos interrompida no limite";
      sugestoes.push_back(std::move(s));
    }
  }
  std::sort(sugestoes.begin(), sugestoes.end(),
            [](const TSugestao& a, const TSugestao& b) { return a.Linha < b.Linha; });
  return sugestoes;
}

// Runs the whole suggestion with default options and keeps this line's entries; a line whose group
// search hit its bound yields an empty list too.
std::vector<int> SugeridosDaLinha(const TOFXReader& reader, const TClientDataSet& lancamentos, int linha) {
  std::vector<int> sugeridos;
  for (const TSugestao& s : SugereUmParaUm(reader, lancamentos))
    if (s.Linha == linha) sugeridos = s.Lancamentos;
  return sugeridos;
}

}  // namespace conciliacao
