/*
 * Judges statement lines against the ledger dataset using only lookups that leave its cursor
 * alone: Contains, CountEqual and ValueAt. It maps each state to a grid colour and a legend text,
 * and walks the statement to find the next line still needing work. EstadoDaLinhaDoExtrato is the
 * entry point for display. EstadoDaLinha is also called on its own, where a line is already known
 * to move money.
 */
#include "reconciliation/EstadoConciliacao.h"

#include "statement/OFXReader.h"
#include "support/Regional.h"

namespace conciliacao {

// Example: a debit line of -30 reads back as -30, becomes 300000 in currency units, has its sign
// reversed, and comes out as 30, the amount an entry must hold.
double ValorProcurado(double line_value) {
  // Through the text form, as the amount is shown, so that a binary
  // neighbour of a value (0.1 + 0.2) matches the entry typed as 0,3.
  const double shown = StrToFloat(FloatToStr(line_value));
  return FromCurrency(-ToCurrency(shown));
}

TEstadoLinha EstadoDaLinha(const TClientDataSet& lancamentos, const std::string& id, double value) {
  if (!lancamentos.Active()) return TEstadoLinha::ValorNaoEncontrado;
  // The id test needs the code field. Without that field no line can be reconciled, and the line
  // falls through to the value test.
  if (!id.empty() && lancamentos.FindField(kCampoCodigoTransacao) &&
      lancamentos.Contains(kCampoCodigoTransacao, Variant(id)))
    return TEstadoLinha::Conciliado;
  // Without a "Valor" field no amount can match, so the line counts as not found.
  if (!lancamentos.FindField(kCampoValor)) return TEstadoLinha::ValorNaoEncontrado;
  const Variant procurado(ValorProcurado(value));
  // Only an entry still free to take the line counts: one that carries
  // another line's id would turn the line blue and then not be offered.
  if (!lancamentos.FindField(kCampoCodigoTransacao)) {
    if (lancamentos.Contains(kCampoValor, procurado)) return TEstadoLinha::ValorEncontrado;
  } else if (lancamentos.CountEqual(kCampoValor, procurado, kCampoCodigoTransacao, Variant()) > 0 ||
             lancamentos.CountEqual(kCampoValor, procurado, kCampoCodigoTransacao, Variant(std::string())) > 0) {
    return TEstadoLinha::ValorEncontrado;
  }
  return TEstadoLinha::ValorNaoEncontrado;
}

TEstadoLinha EstadoDaLinhaDoExtrato(const TClientDataSet& lancamentos, const std::string& id, double value,
                                    std::string_view desc) {
  if (LinhaInformativa(value, desc)) return TEstadoLinha::Informativo;
  return EstadoDaLinha(lancamentos, id, value);
}

int LinhaNaoConciliada(const TClientDataSet& linhas, const TClientDataSet& lancamentos, int atual,
                       int direcao) {
  // A closed lines dataset or a zero direction has nothing to search. Without the ID or Value
  // field no row can be judged.
  if (!linhas.Active() || direcao == 0) return -1;
  const TField* id = linhas.FindField("ID");
  const TField* valor = linhas.FindField("Value");
  const TField* descricao = linhas.FindField("Desc");
  if (!id || !valor) return -1;
  const int total = linhas.RecordCount();
  // The step is always one row whatever the size of direcao, so +5 behaves as +1. The search
  // starts next to atual and stops at either end without wrapping: atual 3 with direcao -1 checks
  // rows 2, 1, 0 and then returns -1.
  for (int i = atual + (direcao > 0 ? 1 : -1); i >= 0 && i < total; i += direcao > 0 ? 1 : -1) {
    const Variant v_id = linhas.ValueAt(i, id->Index());
    const Variant v_valor = linhas.ValueAt(i, valor->Index());
    const Variant v_desc = descricao ? linhas.ValueAt(i, descricao->Index()) : Variant();
    // Null fields are read as an empty id, a zero amount and an empty text before the line is
    // judged.
    const TEstadoLinha estado = EstadoDaLinhaDoExtrato(lancamentos, v_id.IsNull() ? std::string() : v_id.AsString(),
                                                       v_valor.IsNull() ? 0.0 : v_valor.AsFloat(),
                                                       v_desc.IsNull() ? std::string() : v_desc.AsString());
    if (estado != TEstadoLinha::Conciliado && estado != TEstadoLinha::Informativo) return i;
  }
  return -1;
}

TColor CorDoEstado(TEstadoLinha estado) {
  // ValorNaoEncontrado, and any value outside the enum, fall out of the switch to the maroon
  // default.
  switch (estado) {
    case TEstadoLinha::Conciliado:
      return 0x008000;  // clGreen
    case TEstadoLinha::ValorEncontrado:
      return 0xFF0000;  // clBlue
    case TEstadoLinha::Informativo:
      return 0x808080;  // clGray
    case TEstadoLinha::ValorNaoEncontrado:
      break;
  }
  return 0x000080;  // clMaroon
}

const char* TextoDoEstado(TEstadoLinha estado) {
  // As with the colour, the not-found text is the default after the switch.
  switch (estado) {
    case TEstadoLinha::Conciliado:
      return "Já conciliado";
    case TEstadoLinha::ValorEncontrado:
      return "Valor encontrado";
    case TEstadoLinha::Informativo:
      return "Informativo";
    case TEstadoLinha::ValorNaoEncontrado:
      break;
  }
  return "Valor não encontrado";
}

}  // namespace conciliacao
