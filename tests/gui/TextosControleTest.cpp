/*
 * Checks the Portuguese control texts. AjustesPortugues lists 148 settings over 147 entries.
 * AplicaTextosPortugues writes them into a per-entry table, which TextoControle, TextoDefinido and
 * TextoOriginal read back. Applying the table again restores every entry. The grid's filter
 * operators and value list take their wording from the same table.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/uResorceStringsPortugues.h"
#include "widgets/TDataGrid.h"
#include "gui/AmbienteGui.h"

namespace conciliacao::gui {
namespace {

using E = TextoEntrada;

TEST(TextosControle, FillsEveryEntryInOrderWithOneEntrySetTwice) {
  const auto& ajustes = AjustesPortugues();
  // There are 148 settings for 147 distinct entries, because one entry appears twice.
  ASSERT_EQ(ajustes.size(), 148u);
  std::set<E> distintas;
  for (const auto& a : ajustes) distintas.insert(a.Entrada);
  EXPECT_EQ(distintas.size(), 147u);
  // Quantidade equals the number of entries, so the loop at the end can cover 0 to Quantidade - 1.
  EXPECT_EQ(static_cast<int>(E::Quantidade), 147);
  // Settings 95 and 98 are the date editor's "Today": the second one wins.
  EXPECT_EQ(ajustes[94].Entrada, E::DataHoje);
  EXPECT_EQ(ajustes[97].Entrada, E::DataHoje);
  EXPECT_STREQ(ajustes[0].Portugues, "E");
  EXPECT_STREQ(ajustes[147].Portugues, "(Não Brancos)");
}

TEST(TextosControle, ReadsThePortugueseTextOfEachEntryAfterApplying) {
  AplicaTextosPortugues();
  // Applying twice must leave the same table, so applying the table is idempotent.
  AplicaTextosPortugues();  // a second run leaves the same table
  const struct {
    E entrada;
    const char* esperado;
  } casos[] = {
      {E::OpIgual, "igual"},
      {E::OpNaoContem, "não contém"},
      {E::DataHoje, "hoje"},
      {E::PeriodoHoje, "Hoje"},
      {E::CondE, "E"},
      {E::DlgE, "AND"},
      {E::CaixaVerdadeiro, "Verdadeiro"},
      {E::LogicoFalso, "Falso"},
      {E::CaixaIndefinido, ""},
      {E::CondIncluiGrupo, "Inclui &Group0"},
      {E::DlgSalvarComo, "&Savar como..."},
      {E::OpPassado, "is past"},
      {E::ListaTudo, "Tudo"},
      {E::ListaPersonalizar, "(Modificar..)"},
      {E::GradeFaltaComponente,
       "Faltando um componente!\r\nPor favor adicione um componente de %s ao formulário"},
  };
  for (const auto& c : casos) {
    // Each failure is labelled with the entry's original wording.
    SCOPED_TRACE(TextoOriginal(c.entrada));
    // TextoDefinido is true even where the text is empty, as for CaixaIndefinido, so it reports
    // whether an entry was set rather than checking its text.
    EXPECT_TRUE(TextoDefinido(c.entrada));
    EXPECT_EQ(TextoControle(c.entrada), c.esperado);
  }
  for (int i = 0; i < static_cast<int>(E::Quantidade); ++i)
    EXPECT_TRUE(TextoDefinido(static_cast<E>(i))) << TextoOriginal(static_cast<E>(i));
}

TEST(TextosControle, EntriesSharingAWordingAreReplacedIndependently) {
  AplicaTextosPortugues();
  // The two entries share one original wording, yet changing one leaves the other as it was.
  EXPECT_STREQ(TextoOriginal(E::CondE), TextoOriginal(E::DlgE));
  DefineTextoControle(E::DlgE, "outro");
  EXPECT_EQ(TextoControle(E::CondE), "E");
  EXPECT_EQ(TextoControle(E::DlgE), "outro");
  // Applying again restores the table value over the custom text.
  AplicaTextosPortugues();
  EXPECT_EQ(TextoControle(E::DlgE), "AND");
}

TEST(TextosControle, TheGridFilterRowShowsTheTableTexts) {
  teste::Aplicacao();
  AplicaTextosPortugues();
  EXPECT_EQ(TextoOperador(TOperadorFiltro::Igual), "igual");
  EXPECT_EQ(TextoOperador(TOperadorFiltro::NaoContem), "não contém");
  EXPECT_EQ(TextoOperador(TOperadorFiltro::ComecaCom), "começa com");
  TDataGrid grade;
  grade.SetColunas({{"c", "Campo", "Campo", 80, TTipoEditor::Texto, "", false, {}}});
  const QStringList lista = grade.ListaValores(0);
  ASSERT_GE(lista.size(), 3);
  EXPECT_EQ(lista[0], "Tudo");
  EXPECT_EQ(lista[1], "(Brancos)");
  // The first three values offered in a column's filter list come from the table.
  EXPECT_EQ(lista[2], "(Não Brancos)");
}

}  // namespace
}  // namespace conciliacao::gui
