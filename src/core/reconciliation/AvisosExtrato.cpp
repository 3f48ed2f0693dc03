#include "reconciliation/AvisosExtrato.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "log/uClassesUtil.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao {

namespace {

// Lines are shown as the grid counts them (from 1), at most a few of them.
constexpr size_t kLinhasMostradas = 3;

bool MesmaTransacao(const TOFXItem& a, const TOFXItem& b) {
  return a.MovType == b.MovType && a.MovDate == b.MovDate && a.Value == b.Value &&
         a.Document == b.Document && a.Desc == b.Desc;
}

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
  const int total = reader.Count();
  std::map<std::string, std::vector<int>> por_id, por_id_cortado;
  std::vector<int> sem_id, fora;
  for (int i = 0; i < total; ++i) {
    const TOFXItem& item = reader.Get(i);
    if (LinhaInformativa(item.Value)) {
    } else if (Trim(item.ID).empty()) {
      sem_id.push_back(i);
    } else {
      // Ids made distinct on load (FITID#2) still tell of the repetition.
      por_id[reader.FitidArquivo(i)].push_back(i);
      por_id_cortado[Utf8Left(item.ID, kTamanhoIdLinha)].push_back(i);
    }
    // A period without dates (0) bounds nothing.
    if (item.MovDate != 0 && ((reader.DtStart != 0 && item.MovDate < std::floor(reader.DtStart)) ||
                              (reader.DtEnd != 0 && item.MovDate > std::floor(reader.DtEnd))))
      fora.push_back(i);
  }

  std::vector<int> repetidos, cortados;
  for (const auto& [id, linhas] : por_id) {
    if (linhas.size() < 2) continue;
    bool diferentes = false;
    for (size_t k = 1; k < linhas.size() && !diferentes; ++k)
      diferentes = !MesmaTransacao(reader.Get(linhas[0]),
                                   reader.Get(linhas[k]));
    if (diferentes) repetidos.insert(repetidos.end(), linhas.begin(), linhas.end());
  }
  for (const auto& [corte, linhas] : por_id_cortado) {
    // Only ids that differ in full and meet once cut.
    std::map<std::string, int> inteiros;
    for (int l : linhas) inteiros[reader.Get(l).ID] = l;
    if (inteiros.size() < 2) continue;
    for (int l : linhas) cortados.push_back(l);
  }
  std::sort(repetidos.begin(), repetidos.end());
  std::sort(cortados.begin(), cortados.end());

  auto id = [&](int l) { return reader.Get(l).ID; };
  auto data = [&](int l) { return DateToStr(reader.Get(l).MovDate); };
  std::vector<TAvisoExtrato> avisos;
  if (!repetidos.empty())
    avisos.push_back(Aviso(TTipoAviso::FitidRepetido, repetidos,
                           "com o mesmo FITID de outra transação", id));
  if (!sem_id.empty())
    avisos.push_back(Aviso(TTipoAviso::SemFitid, sem_id, "sem FITID", nullptr));
  if (!cortados.empty())
    avisos.push_back(Aviso(TTipoAviso::FitidCortado, cortados,
                           "com FITID igual a outro nos primeiros 20 caracteres", id));
  if (!fora.empty())
    avisos.push_back(Aviso(TTipoAviso::ForaDoPeriodo, fora, "com data fora do período do extrato", data));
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
