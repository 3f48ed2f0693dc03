/*
 * Tests TPainelLog, a read-only bold Courier New panel fed either through TLog or directly. Log
 * lines are framed between bars and padded to 81 characters, each piece keeps its colour, and the
 * panel keeps at most 101 lines. Also checks CorDeTColor and TColorDeCor, which convert between an
 * integer colour with red in the low byte and QColor.
 */
#include <gtest/gtest.h>

#include <QScrollBar>

#include "gui/AmbienteGui.h"
#include "log/uClassesUtil.h"
#include "ui/TPainelLog.h"

namespace conciliacao::gui {
namespace {

class PainelLog : public ::testing::Test {
 protected:
  void SetUp() override { teste::Aplicacao(); }
};

TEST(Cores, ConvertsTheRedLowByteForm) {
  // The low byte A6 is red 166, then CA is green 202 and F0 is blue 240.
  EXPECT_EQ(CorDeTColor(0xF0CAA6), QColor(166, 202, 240));
  EXPECT_EQ(CorDeTColor(0x00D328), QColor(40, 211, 0));
  EXPECT_EQ(CorDeTColor(0x4080FF), QColor(255, 128, 64));
  // In reverse, red 36 (0x24) goes to the low byte and blue 150 (0x96) to the high one.
  EXPECT_EQ(TColorDeCor(QColor(36, 166, 150)), 0x96A624u);
}

TEST_F(PainelLog, ShowsTheLogsLinesWithTheirColours) {
  TPainelLog painel;
  TLog log(painel);
  EXPECT_TRUE(painel.isReadOnly());
  EXPECT_EQ(painel.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(painel.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(painel.font().bold());
  EXPECT_EQ(painel.font().family(), "Courier New");

  log.Texto().Erro("Servidor desconectado");
  log.Texto().Ok("Conectado");
  log.Texto().Atencao("Desconectado");
  log.Texto().Simples("Carregando Dados ...");
  log.Linha();

  const QStringList linhas = painel.Linhas();
  ASSERT_EQ(linhas.size(), 5);
  // "Erro   : " pads the kind to the width of "Atenção: ", and with the two bars every line is 81
  // characters.
  EXPECT_EQ(linhas[0], "|Erro   : Servidor desconectado " + QString(48, ' ') + "|");
  EXPECT_EQ(linhas[1].left(32), "|Ok     : Conectado com sucesso ");
  EXPECT_EQ(linhas[2].left(23), "|Atenção: Desconectado ");
  EXPECT_EQ(linhas[3], "|Carregando Dados ..." + QString(59, ' ') + "|");
  EXPECT_EQ(linhas[4], "+" + QString(79, '-') + "+");
  for (const QString& l : linhas) EXPECT_EQ(l.size(), 81);

  EXPECT_EQ(painel.CorEm(0, 1), QColor(255, 0, 0));
  EXPECT_EQ(painel.CorEm(0, 30), QColor(255, 0, 0));
  // The colour covers the text only; the closing bar at column 80 is black.
  EXPECT_EQ(painel.CorEm(0, 80), QColor(0, 0, 0));
  EXPECT_EQ(painel.CorEm(1, 1), QColor(0, 128, 0));
  EXPECT_EQ(painel.CorEm(2, 1), QColor(255, 128, 64));
  EXPECT_EQ(painel.CorEm(3, 1), QColor(0, 0, 0));
}

TEST_F(PainelLog, KeepsTheLastHundredLinesLikeTheLineCopy) {
  TPainelLog painel;
  TLog log(painel);
  for (int i = 0; i < 150; ++i) log.Texto().Simples("linha " + std::to_string(i));
  // The writer trims to 100 before adding its own line.
  EXPECT_EQ(painel.LineCount(), 101);
  EXPECT_EQ(static_cast<int>(log.LtLog().size()), 101);
  // Of 150 lines, only numbers 49 to 149 remain, 101 in all.
  EXPECT_TRUE(painel.Linhas().front().startsWith("|linha 49 "));
  EXPECT_TRUE(painel.Linhas().back().startsWith("|linha 149 "));
  log.Clear();
  EXPECT_EQ(painel.LineCount(), 0);
}

TEST_F(PainelLog, AppendBuildsOneLineFromPiecesAndBreaks) {
  TPainelLog painel;
  painel.Append("ab", 0x0000FF);
  // A piece without a line break stays pending, so no line is counted until the break arrives.
  EXPECT_EQ(painel.LineCount(), 0);
  painel.Append("cd\r\n", 0x008000);
  painel.AppendLine("ef");
  EXPECT_EQ(painel.Linhas(), (QStringList{"abcd", "ef"}));
  // Append takes the red-low-byte integer, so 0x0000FF shows as red.
  EXPECT_EQ(painel.CorEm(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(painel.CorEm(0, 3), QColor(0, 128, 0));
  painel.DeleteFirstLine();
  EXPECT_EQ(painel.Linhas(), QStringList{"ef"});
}

}  // namespace
}  // namespace conciliacao::gui
