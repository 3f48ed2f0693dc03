/*
 * Keeps the texts shown by the grid, filter and editor controls, one per TextoEntrada, in a table
 * that starts empty, so each entry falls back to its English original in kOriginais.
 * DefineTextoControle overrides one entry, and AplicaTextosPortugues loads the whole Portuguese
 * set from AjustesPortugues. Both then emit Mudaram on the single TAvisoTextos, so connected
 * controls can fetch their texts again through TextoControle. kOriginais is indexed by the
 * enumeration's value, so its order must follow the enumeration's.
 */
#include "support/uResorceStringsPortugues.h"

#include <array>
#include <optional>

namespace conciliacao::gui {

namespace {

// Quantidade is taken as the count of entries, so it must stay after the last real entry. Both
// arrays are sized by it, and every lookup index must be below it.
constexpr int kEntradas = static_cast<int>(TextoEntrada::Quantidade);

using E = TextoEntrada;

// The entries' own wording, in the order of the enumeration.
constexpr std::array<const char*, kEntradas> kOriginais = {
    "AND", "OR", "NOT AND", "NOT OR", "Filter", "Add &Condition", "Add &Group", "&Remove Row",
    "Clear &All", "press the button to add a new condition", "applies to the following conditions",
    "<root>", "<empty>",
    "Can't build filter from source", "Custom Filter", "Invalid value", "Use",
    "to represent any single character", "to represent any series of characters", "AND", "OR",
    "Show rows where:", "Filter builder", "untitled.flt", "Open an existing filter",
    "Save the active filter to file", "&Save As...", "&Open...", "&Apply", "OK", "Cancel", "flt",
    "Filters (*.flt)|*.flt",
    "You cannot create recursive levels", "Confirm", "Delete record?",
    "Delete all selected records?", "Click here to define a filter", "Click here to add a new row",
    "<Filter is Empty>", "Customization", "Columns",
    "Drag a column header here to group by that column", "Customize...", "Bands",
    "Missing an intermediary component!\r\nPlease add a %s component to the form.",
    "cxGrid does not exist", "Component does not exist", "Import error",
    "Grid view does not exist", "Active grid level does not exist",
    "Can't create the export output file",
    "ExtLookupComboBox|Represents an ultra-advanced lookup using the QuantumGrid as its drop "
    "down control",
    "Yesterday", "Today", "Tomorrow", "Last 30 days", "Last 14 days", "Last 7 days",
    "Next 7 days", "Next 14 days", "Next 30 days", "Last two weeks", "Last week", "This week",
    "Next week", "Next two weeks", "Last month", "This month", "Next month", "Last year",
    "This year", "Next year", "Past", "Future",
    "True", "", "False", "", "True", "False", "&OK", "&Cancel", "&Close", "(MEMO)", "(memo)",
    "(PICTURE)", "(picture)", "Cu&t", "&Copy", "&Paste", "&Delete", "&Load...", "Save &As...",
    "Today", "Clear", "Invalid Date",
    "equals", "does not equal", "is less than", "is less than or equal to", "is greater than",
    "is greater than or equal to", "like", "not like", "between", "not between", "in", "not in",
    "is yesterday", "is today", "is tomorrow", "is last 7 days", "is last week",
    "is last 14 days", "is last two weeks", "is last 30 days", "is last month", "is last year",
    "is past", "is this week", "is this month", "is this year", "is next 7 days",
    "is next week", "is next 14 days", "is next two weeks", "is next 30 days", "is next month",
    "is next year", "is future", "and", "or", "not", "blank", "is blank", "is not blank",
    "begins with", "does not begin with", "ends with", "does not end with", "contains",
    "does not contain", "(All)", "(Custom...)", "(Blanks)", "(NonBlanks)",
};

// A function-local static, built on the first call, with every entry empty until it is defined; an
// empty entry means the original text is used.
std::array<std::optional<std::string>, kEntradas>& Tabela() {
  static std::array<std::optional<std::string>, kEntradas> tabela;
  return tabela;
}

}  // namespace

const char* TextoOriginal(TextoEntrada entrada) {
  // at() throws std::out_of_range for an index of kEntradas or more, such as Quantidade itself.
  return kOriginais.at(static_cast<size_t>(entrada));
}

std::string TextoControle(TextoEntrada entrada) {
  const auto& valor = Tabela().at(static_cast<size_t>(entrada));
  // Returns the defined text when one was set, else the original wording.
  return valor ? *valor : std::string(TextoOriginal(entrada));
}

void DefineTextoControle(TextoEntrada entrada, const std::string& texto) {
  Tabela().at(static_cast<size_t>(entrada)) = texto;
  // Each call emits, so setting many entries one by one notifies that many times;
  // AplicaTextosPortugues sets them all and emits once.
  emit AvisoTextosControle().Mudaram();
}

bool TextoDefinido(TextoEntrada entrada) {
  // True once a text was set for the entry, even a text equal to the original.
  return Tabela().at(static_cast<size_t>(entrada)).has_value();
}

const std::vector<TextoAjuste>& AjustesPortugues() {
  // Pairs of entry and Portuguese text, built once. They change nothing until
  // AplicaTextosPortugues writes them into the table, and any entry not listed keeps its original
  // wording. Several texts equal the originals, yet applying them still marks those entries as
  // defined.
  static const std::vector<TextoAjuste> ajustes = {
      {E::CondE, "E"},
      {E::CondOu, "OU"},
      {E::CondNaoE, "NÃO E"},
      {E::CondNaoOu, "NÃO OU"},
      {E::CondFiltro, "Filtro"},
      {E::CondIncluiCondicao, "inclui &Condição"},
      {E::CondIncluiGrupo, "Inclui &Group0"},
      {E::CondRemoveLinha, "&Remove linha"},
      {E::CondApagaTodos, "Apaga &Todos"},
      {E::CondDicaIncluir, "Precione o botão <Incluir> p/ nova condição"},
      {E::CondAplicaSeA, "aplica-se às seguintes condições"},
      {E::CondRaiz, "<Raiz>"},
      {E::CondVazio, "<Vazio>"},
      {E::DlgErroMontagem, "Can't build filter from source"},
      {E::DlgFiltroPersonalizado, "Configurar Filtro"},
      {E::DlgValorInvalido, "Valor invalido"},
      {E::DlgUsar, "Usar"},
      {E::DlgUmCaractere, "to represent any single character"},
      {E::DlgVariosCaracteres, "to represent any series of characters"},
      {E::DlgE, "AND"},
      {E::DlgOu, "OR"},
      {E::DlgMostrarLinhas, "Criar filtro para:"},
      {E::DlgConstrutor, "Construtor de filtro"},
      {E::DlgSemTitulo, "untitled.flt"},
      {E::DlgDicaAbrir, "Open an existing filter"},
      {E::DlgDicaSalvar, "Save the active filter to file"},
      {E::DlgSalvarComo, "&Savar como..."},
      {E::DlgAbrir, "&Abrir..."},
      {E::DlgAplicar, "&Aplicar"},
      {E::DlgOk, "OK"},
      {E::DlgCancelar, "Cancelar"},
      {E::DlgExtensao, "flt"},
      {E::DlgFiltroArquivos, "Filters(*.flt)|*.flt"},
      {E::GradeNiveisRecursivos, "You cannot create recursive levels"},
      {E::GradeConfirme, "Confirme"},
      {E::GradeExcluirRegistro, "Delete registro?"},
      {E::GradeExcluirSelecionados, "Detele todos os registros selecionados?"},
      {E::GradeDicaLinhaFiltro, "Clique aqui para definir um filtro"},
      {E::GradeDicaNovaLinha, "Clique aqui para adicionar uma Coluna nova"},
      {E::GradeFiltroVazio, "<O filtro está vazio>"},
      {E::GradeConfiguracao, "Configuraçao"},
      {E::GradeColunas, "Colunas"},
      {E::GradeAgrupar, "Arraste o cabeçalho da coluna aqui para agrupar por ela"},
      {E::GradeConfigurar, "Configure..."},
      {E::GradeFaixas, "Faixas"},
      {E::GradeFaltaComponente,
       "Faltando um componente!\r\nPor favor adicione um componente de %s ao formulário"},
      {E::GradeNaoExiste, "Grade não existe"},
      {E::GradeComponenteNaoExiste, "Componente não existe"},
      {E::GradeErroImportar, "Erro ao importar"},
      {E::GradeVisaoNaoExiste, "Visualização da grade não existe"},
      {E::GradeNivelNaoExiste, "O nível ativo da grade não existe"},
      {E::GradeArquivoExportacao, "Não posso criar arquivo de exportação"},
      {E::GradeDescricaoLookup,
       "ExtLookupComboBox|Representa um lookup ultra-avançado que usa o QuantumGrid como base"},
      {E::PeriodoOntem, "Ontem"},
      {E::PeriodoHoje, "Hoje"},
      {E::PeriodoAmanha, "Amanhã"},
      {E::PeriodoUltimos30Dias, "Ultimos 30 dias"},
      {E::PeriodoUltimos14Dias, "Ultimos 14 dias"},
      {E::PeriodoUltimos7Dias, "Ultimos 07 dias"},
      {E::PeriodoProximos7Dias, "Proximos 07 dias"},
      {E::PeriodoProximos14Dias, "Proximos 14 dias"},
      {E::PeriodoProximos30Dias, "Proximos 30 dias"},
      {E::PeriodoUltimasDuasSemanas, "Ultimas 02 semanas"},
      {E::PeriodoUltimaSemana, "Ultima Semana"},
      {E::PeriodoEstaSemana, "Esta Semana"},
      {E::PeriodoProximaSemana, "Próxima Semana"},
      {E::PeriodoProximasDuasSemanas, "Próximas 02 Semanas"},
      {E::PeriodoUltimoMes, "Ultimo Mês"},
      {E::PeriodoEsteMes, "Este Mês"},
      {E::PeriodoProximoMes, "Próximo Mês"},
      {E::PeriodoUltimoAno, "Ultimo Ano"},
      {E::PeriodoEsteAno, "Este Ano"},
      {E::PeriodoProximoAno, "Próximo Ano"},
      {E::PeriodoPassado, "Passado"},
      {E::PeriodoFuturo, "Futuro"},
      {E::CaixaVerdadeiro, "Verdadeiro"},
      {E::CaixaIndefinido, ""},
      {E::CaixaFalso, "Falso"},
      {E::CaixaIndefinidoTexto, ""},
      {E::LogicoVerdadeiro, "Verdadeiro"},
      {E::LogicoFalso, "Falso"},
      {E::EditorOk, "&OK"},
      {E::EditorCancelar, "&Cancel"},
      {E::EditorFechar, "&Close"},
      {E::EditorMemoMaiusculo, "(MEMO)"},
      {E::EditorMemoMinusculo, "(memo)"},
      {E::EditorFiguraMaiusculo, "(PICTURE)"},
      {E::EditorFiguraMinusculo, "(picture)"},
      {E::EditorRecortar, "Cu&t"},
      {E::EditorCopiar, "&Copy"},
      {E::EditorColar, "&Paste"},
      {E::EditorExcluir, "&Delete"},
      {E::EditorCarregar, "&Load..."},
      {E::EditorSalvarComo, "Save &As..."},
      {E::DataHoje, "Hoje"},
      {E::DataApagar, "Apagar"},
      {E::DataInvalida, "Data Invalida"},
      {E::DataHoje, "hoje"},
      {E::OpIgual, "igual"},
      {E::OpDiferente, "não é igual"},
      {E::OpMenor, "é menor que"},
      {E::OpMenorIgual, "é menor que ou igual a"},
      {E::OpMaior, "é maior que"},
      {E::OpMaiorIgual, "é maior que ou igual a"},
      {E::OpParece, "parece"},
      {E::OpNaoParece, "não parece"},
      {E::OpEntre, "entre"},
      {E::OpNaoEntre, "não entre"},
      {E::OpEm, "em"},
      {E::OpNaoEm, "não em"},
      {E::OpOntem, "é ontem"},
      {E::OpHoje, "é hoje"},
      {E::OpAmanha, "é amanhã"},
      {E::OpUltimos7Dias, "últimos 7 dias"},
      {E::OpUltimaSemana, "última semana"},
      {E::OpUltimos14Dias, "últimos 14 dias"},
      {E::OpUltimasDuasSemanas, "últimas 2 semanas"},
      {E::OpUltimos30Dias, "últimos 30 dias"},
      {E::OpUltimoMes, "último mês"},
      {E::OpUltimoAno, "último ano"},
      {E::OpPassado, "is past"},
      {E::OpEstaSemana, "esta semana"},
      {E::OpEsteMes, "este mês"},
      {E::OpEsteAno, "este ano"},
      {E::OpProximos7Dias, "próximos 7 dias"},
      {E::OpProximaSemana, "próxima semana"},
      {E::OpProximos14Dias, "próximos 14 dias"},
      {E::OpProximasDuasSemanas, "próximas 2 semanas"},
      {E::OpProximos30Dias, "próximos 30 dias"},
      {E::OpProximoMes, "próximo mês"},
      {E::OpProximoAno, "próximo ano"},
      {E::OpFuturo, "é futuro"},
      {E::OpE, "e"},
      {E::OpOu, "ou"},
      {E::OpNao, "não"},
      {E::OpBranco, "branco"},
      {E::OpEBranco, "é branco"},
      {E::OpNaoEBranco, "não é branco"},
      {E::OpComecaCom, "começa com"},
      {E::OpNaoComecaCom, "não começa com"},
      {E::OpTerminaCom, "termina com"},
      {E::OpNaoTerminaCom, "não termina com"},
      {E::OpContem, "contém"},
      {E::OpNaoContem, "não contém"},
      {E::ListaTudo, "Tudo"},
      {E::ListaPersonalizar, "(Modificar..)"},
      {E::ListaBrancos, "(Brancos)"},
      {E::ListaNaoBrancos, "(Não Brancos)"},
  };
  return ajustes;
}

void AplicaTextosPortugues() {
  // Entries are written in list order, so when an entry appears more than once, the later text is
  // the one kept; the single notification comes after all are written.
  for (const auto& ajuste : AjustesPortugues())
    Tabela().at(static_cast<size_t>(ajuste.Entrada)) = std::string(ajuste.Portugues);
  emit AvisoTextosControle().Mudaram();
}

TAvisoTextos& AvisoTextosControle() {
  // Never destroyed: controls may disconnect from it during exit.
  static TAvisoTextos* aviso = new TAvisoTextos;
  return *aviso;
}

}  // namespace conciliacao::gui
