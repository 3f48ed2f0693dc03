// The Portuguese texts of our grid, filter and editor controls.
//
// The controls never show a hard-coded word for these entries: they ask
// TextoControle(entry), which answers the replacement set for the entry, or
// the entry's own English wording when none was set. Several entries share a
// wording ("AND", "True", "Today") and are replaced independently, so the
// table is keyed by entry, never by wording.
//
// One table for the whole process; used only from the user-interface thread.
// Controls built before the texts change follow them through
// AvisoTextosControle().
#pragma once

#include <QObject>
#include <string>
#include <vector>

namespace conciliacao::gui {

enum class TextoEntrada {
  // Filter condition editor.
  CondE, CondOu, CondNaoE, CondNaoOu, CondFiltro, CondIncluiCondicao, CondIncluiGrupo,
  CondRemoveLinha, CondApagaTodos, CondDicaIncluir, CondAplicaSeA, CondRaiz, CondVazio,
  // Filter dialogs.
  DlgErroMontagem, DlgFiltroPersonalizado, DlgValorInvalido, DlgUsar, DlgUmCaractere,
  DlgVariosCaracteres, DlgE, DlgOu, DlgMostrarLinhas, DlgConstrutor, DlgSemTitulo,
  DlgDicaAbrir, DlgDicaSalvar, DlgSalvarComo, DlgAbrir, DlgAplicar, DlgOk, DlgCancelar,
  DlgExtensao, DlgFiltroArquivos,
  // Grid.
  GradeNiveisRecursivos, GradeConfirme, GradeExcluirRegistro, GradeExcluirSelecionados,
  GradeDicaLinhaFiltro, GradeDicaNovaLinha, GradeFiltroVazio, GradeConfiguracao,
  GradeColunas, GradeAgrupar, GradeConfigurar, GradeFaixas, GradeFaltaComponente,
  GradeNaoExiste, GradeComponenteNaoExiste, GradeErroImportar, GradeVisaoNaoExiste,
  GradeNivelNaoExiste, GradeArquivoExportacao, GradeDescricaoLookup,
  // Date ranges of the grid.
  PeriodoOntem, PeriodoHoje, PeriodoAmanha, PeriodoUltimos30Dias, PeriodoUltimos14Dias,
  PeriodoUltimos7Dias, PeriodoProximos7Dias, PeriodoProximos14Dias, PeriodoProximos30Dias,
  PeriodoUltimasDuasSemanas, PeriodoUltimaSemana, PeriodoEstaSemana, PeriodoProximaSemana,
  PeriodoProximasDuasSemanas, PeriodoUltimoMes, PeriodoEsteMes, PeriodoProximoMes,
  PeriodoUltimoAno, PeriodoEsteAno, PeriodoProximoAno, PeriodoPassado, PeriodoFuturo,
  // Editors.
  CaixaVerdadeiro, CaixaIndefinido, CaixaFalso, CaixaIndefinidoTexto, LogicoVerdadeiro,
  LogicoFalso, EditorOk, EditorCancelar, EditorFechar, EditorMemoMaiusculo,
  EditorMemoMinusculo, EditorFiguraMaiusculo, EditorFiguraMinusculo, EditorRecortar,
  EditorCopiar, EditorColar, EditorExcluir, EditorCarregar, EditorSalvarComo, DataHoje,
  DataApagar, DataInvalida,
  // Filter operators and value lists.
  OpIgual, OpDiferente, OpMenor, OpMenorIgual, OpMaior, OpMaiorIgual, OpParece, OpNaoParece,
  OpEntre, OpNaoEntre, OpEm, OpNaoEm, OpOntem, OpHoje, OpAmanha, OpUltimos7Dias,
  OpUltimaSemana, OpUltimos14Dias, OpUltimasDuasSemanas, OpUltimos30Dias, OpUltimoMes,
  OpUltimoAno, OpPassado, OpEstaSemana, OpEsteMes, OpEsteAno, OpProximos7Dias,
  OpProximaSemana, OpProximos14Dias, OpProximasDuasSemanas, OpProximos30Dias, OpProximoMes,
  OpProximoAno, OpFuturo, OpE, OpOu, OpNao, OpBranco, OpEBranco, OpNaoEBranco, OpComecaCom,
  OpNaoComecaCom, OpTerminaCom, OpNaoTerminaCom, OpContem, OpNaoContem, ListaTudo,
  ListaPersonalizar, ListaBrancos, ListaNaoBrancos,
  Quantidade  // number of entries, not an entry
};

// One setting made by AplicaTextosPortugues.
struct TextoAjuste {
  TextoEntrada Entrada;
  const char* Portugues;
};

// The entry's own (English) wording: what a control shows with no replacement.
const char* TextoOriginal(TextoEntrada entrada);

// What a control shows for `entrada` now.
std::string TextoControle(TextoEntrada entrada);

// Replaces the text of one entry (overwrites an earlier replacement).
void DefineTextoControle(TextoEntrada entrada, const std::string& texto);

// Whether the entry has a replacement.
bool TextoDefinido(TextoEntrada entrada);

// The settings AplicaTextosPortugues makes, in the order it makes them.
const std::vector<TextoAjuste>& AjustesPortugues();

// Puts the Portuguese texts into the table. Running it again changes nothing.
void AplicaTextosPortugues();

// Announces every change of the table (one announcement per
// AplicaTextosPortugues), so controls re-read their texts.
class TAvisoTextos : public QObject {
  Q_OBJECT
 signals:
  void Mudaram();

 private:
  friend TAvisoTextos& AvisoTextosControle();
  TAvisoTextos() = default;
};
TAvisoTextos& AvisoTextosControle();

}  // namespace conciliacao::gui
