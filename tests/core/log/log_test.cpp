/*
 * Checks the framed text log: a TLog writes each line both to a sink (the in-memory pane here, a
 * stream in the last test) and to its own text copy, read through LtLog. Message lines go through
 * the Texto() writer, which pads or wraps them inside a frame whose inner width is one less than
 * MaxLargura. Rules, blank lines, headers and footers are written by TLog itself. Only message
 * lines trim the pane and copy to MaxAltura, and they do it before adding. Inserir saves the copy
 * to a dated file, and a global Log pointer lets free helpers write when one is set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "log/LogSinks.h"
#include "log/uClassesUtil.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace conciliacao {
namespace {

// Builds n copies of c, for the padding and rules the expected lines need.
std::string Rep(int n, char c) { return std::string(n, c); }

class LogTest : public ::testing::Test {
 protected:
  // The log writes into pane, so pane is declared first and is therefore constructed before the
  // log that uses it.
  MemoryLogSink pane;
  TLog log{pane};

  // The last line of the pane and of the copy.
  std::string PaneLast() const { return pane.Lines().back().Text(); }
  // The copy holds the same lines as the pane, except that rules can look different in each (see
  // LineShapes).
  std::string CopyLast() const { return log.LtLog().back(); }
};

// Constructing the log is enough to configure the pane, and the setters pass straight through to
// it.
TEST_F(LogTest, CreationSetsUpThePane) {
  EXPECT_TRUE(pane.Configured());
  EXPECT_EQ(pane.DefaultColor(), kCorDesktop);
  EXPECT_EQ(pane.FontSize(), 11);
  EXPECT_EQ(log.MaxAltura(), 100);
  EXPECT_EQ(log.MaxLargura(), 80);
  log.SetFontSize(14);
  log.SetCorPadrao(0x123456);
  EXPECT_EQ(pane.FontSize(), 14);
  EXPECT_EQ(pane.DefaultColor(), 0x123456u);
}

TEST_F(LogTest, LineShapes) {
  const std::string longo = Rep(85, 'x');
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string pane;  // the one line written, as the pane shows it
    std::string copy;  // the line in the copy; empty: the same as in the pane
  };
  // The inner width is 79 because MaxLargura is 80; "Carregando Dados ..." has 20 characters and
  // so gets 59 blanks of padding.
  const std::string rule = Rep(79, '-');
  // Centring puts half the spare room on the left, rounded half to even: "ab" leaves 77, so 38 go
  // left and 39 right; 74 characters leave 5, so 2 go left; 72 leave 7, so 4 go left. An
  // 85-character text with no blank breaks hard and leaves 6 on its last line, but centred it is
  // never cut, giving an 87-character line. Ok appends " com sucesso" even when the text already
  // ends with it.
  const Case cases[] = {
      {"Linha", [&] { log.Linha(); }, "+" + rule + "+", "|" + rule + "|"},
      {"Espaco", [&] { log.Espaco(); }, "|" + Rep(79, ' ') + "|", "|" + Rep(79, ' ') + "|"},
      {"Branco", [&] { log.Branco(); }, "", ""},
      {"Simples", [&] { log.Texto().Simples("Carregando Dados ..."); },
       "|Carregando Dados ..." + Rep(59, ' ') + "|", ""},
      {"Simples vazio", [&] { log.Texto().Simples(""); }, "|" + Rep(79, ' ') + "|", ""},
      {"Simples acentos", [&] { log.Texto().Simples("Conciliação"); },
       "|Conciliação" + Rep(68, ' ') + "|", ""},
      {"Simples longo (its last line)", [&] { log.Texto().Simples(longo); },
       "|" + Rep(6, 'x') + Rep(73, ' ') + "|", ""},
      {"Centralizado 3", [&] { log.Texto().Centralizado("abc"); },
       "|" + Rep(38, ' ') + "abc" + Rep(38, ' ') + "|", ""},
      {"Centralizado 2 (ties to even)", [&] { log.Texto().Centralizado("ab"); },
       "|" + Rep(38, ' ') + "ab" + Rep(39, ' ') + "|", ""},
      {"Centralizado 74 (d = 5)", [&] { log.Texto().Centralizado(Rep(74, 'y')); },
       "|  " + Rep(74, 'y') + "   |", ""},
      {"Centralizado 72 (d = 7)", [&] { log.Texto().Centralizado(Rep(72, 'y')); },
       "|    " + Rep(72, 'y') + "   |", ""},
      {"Centralizado longo", [&] { log.Texto().Centralizado(longo); }, "|" + longo + "|", ""},
      {"Erro", [&] { log.Texto().Erro("Servidor desconectado"); },
       "|Erro   : Servidor desconectado " + Rep(48, ' ') + "|", ""},
      {"Atencao", [&] { log.Texto().Atencao("Desconectado"); },
       "|Atenção: Desconectado " + Rep(57, ' ') + "|", ""},
      {"Ok", [&] { log.Texto().Ok("Conectado"); },
       "|Ok     : Conectado com sucesso " + Rep(48, ' ') + "|", ""},
      {"Ok twice", [&] { log.Texto().Ok("Salvo com sucesso"); },
       "|Ok     : Salvo com sucesso com sucesso " + Rep(40, ' ') + "|", ""},
      {"Erro longo (its last line)", [&] { log.Texto().Erro(longo); },
       "|" + Rep(9, ' ') + Rep(16, 'x') + " " + Rep(53, ' ') + "|", ""},
      {"NumeroRegistros", [&] { log.SetNumeroRegistros(7); }, "Número de registros: 7", ""},
  };
  // Each case appends one line, so the last line of pane and copy is the one just written; an
  // empty expected copy means the copy must equal the pane text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    EXPECT_EQ(PaneLast(), c.pane);
    EXPECT_EQ(CopyLast(), c.copy.empty() ? c.pane : c.copy);
  }
}

// A pane line is made of pieces: the opening bar in the default colour, then the prefixed text
// with its trailing blank in the message colour, then the padding and closing bar back in the
// default colour.
TEST_F(LogTest, ColouredLinesColourOnlyTheText) {
  log.Texto().Erro("falhou");
  log.Texto().Atencao("cuidado");
  log.Texto().Ok("Conectado");
  const TColor padrao = kCorDesktop;
  const TColor cores[] = {0x0000FF, 0x4080FF, 0x008000};
  const char* textos[] = {"Erro   : falhou ", "Atenção: cuidado ", "Ok     : Conectado com sucesso "};
  ASSERT_EQ(pane.LineCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(textos[i]);
    const auto& pieces = pane.Lines()[i].Pieces;
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], (MemoryLogSink::Piece{"|", padrao}));
    EXPECT_EQ(pieces[1], (MemoryLogSink::Piece{textos[i], cores[i]}));
    EXPECT_EQ(pieces[2].Color, padrao);
  }
}

// A message wider than the frame goes on over more framed lines, broken
// after a blank, in its colour, the next lines under the text.
TEST_F(LogTest, LongMessagesWrapInsideTheFrame) {
  const std::string motivo =
      "Sem conexão com o servidor 127.0.0.1:211: conexão recusada. Verifique o servidor ou a Conexão.";
  log.Texto().Erro(motivo);
  const std::vector<std::string> expected = {
      "|Erro   : Sem conexão com o servidor 127.0.0.1:211: conexão recusada. Verifique |",
      "|         o servidor ou a Conexão. " + Rep(45, ' ') + "|"};
  // Exactly two lines, each 81 characters counted as UTF-8 characters rather than bytes, since
  // "conexão" holds a multibyte letter.
  ASSERT_EQ(log.LtLog().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(log.LtLog()[i], expected[i]);
    EXPECT_EQ(Utf8Length(log.LtLog()[i]), 81u);
    EXPECT_EQ(pane.Lines()[i].Pieces[1].Color, 0x0000FFu);
  }
  // A plain message has no prefix, so its second line starts at the frame with no indent; 40 a's
  // fit in 79, but 40 + 1 + 45 do not, so the break falls on the blank.
  log.Texto().Simples(Rep(40, 'a') + " " + Rep(45, 'b'));
  EXPECT_EQ(log.LtLog()[2], "|" + Rep(40, 'a') + Rep(39, ' ') + "|");
  EXPECT_EQ(log.LtLog()[3], "|" + Rep(45, 'b') + Rep(34, ' ') + "|");
}

TEST_F(LogTest, ColoridoJoinsPiecesAndNeedsAColourForEachText) {
  // Texts are joined by single blanks with one trailing blank ("a bc " is 5 characters, leaving 74
  // of padding). A third colour beyond the two texts is ignored, but fewer colours than texts
  // throws.
  log.Texto().Colorido({"a", "bc"}, {1, 2, 3});
  EXPECT_EQ(CopyLast(), "|a bc " + Rep(74, ' ') + "|");
  EXPECT_THROW(log.Texto().Colorido({"a", "b"}, {1}), std::invalid_argument);
}

TEST_F(LogTest, SublinhadoUnderlinesTheTextLength) {
  log.Texto().Sublinhado("Título");
  ASSERT_EQ(log.LtLog().size(), 2u);
  // The underline counts characters, not bytes: "Título" gets six dashes.
  EXPECT_EQ(log.LtLog()[0], "|Título" + Rep(73, ' ') + "|");
  EXPECT_EQ(log.LtLog()[1], "|------" + Rep(73, ' ') + "|");
  EXPECT_EQ(pane.Texts(), std::vector<std::string>(log.LtLog().begin(), log.LtLog().end()));
}

TEST_F(LogTest, CabecalhoFramesTheCentredTitle) {
  log.Cabecalho("Conciliação", true);
  const std::string rule = "|" + Rep(79, '-') + "|";
  // With the notice the header has five lines: a blank, a rule, the title centred in 79 (11
  // characters leave 68, so 34 on each side), the 47-character notice with 16 on each side, and a
  // rule.
  const std::vector<std::string> expected = {
      "", rule, "|" + Rep(34, ' ') + "Conciliação" + Rep(34, ' ') + "|",
      "|" + Rep(16, ' ') + "Aguarde essa operação pode levar alguns minutos" + Rep(16, ' ') + "|",
      rule};
  EXPECT_EQ(std::vector<std::string>(log.LtLog().begin(), log.LtLog().end()), expected);
  // Clear empties the copy and the pane alike, so the second header is counted alone; without the
  // notice it takes four lines.
  log.Clear();
  log.Cabecalho("X", false);
  EXPECT_EQ(log.LtLog().size(), 4u);
  EXPECT_EQ(pane.LineCount(), 4);
}

TEST_F(LogTest, RodapeZeroFillsTheCountAndNeverCutsIt) {
  // The count is zero-filled to four digits and the time is shown as hh:mm:ss, followed by a rule
  // and a blank line.
  log.Rodape(37, EncodeTime(0, 1, 5));
  EXPECT_EQ(log.LtLog()[0], "|Número de registros: 0037 - Tempo gasto: 00:01:05" + Rep(30, ' ') + "|");
  EXPECT_EQ(Utf8Length(log.LtLog()[0]), 81u);
  EXPECT_EQ(log.LtLog()[1], "|" + Rep(79, '-') + "|");
  EXPECT_EQ(log.LtLog()[2], "");

  log.Rodape(12345, EncodeTime(23, 59, 59));
  EXPECT_EQ(log.LtLog()[3], "|Número de registros: 12345 - Tempo gasto: 23:59:59" + Rep(29, ' ') + "|");
  EXPECT_EQ(Utf8Length(log.LtLog()[3]), 81u);  // the padding gives way to the fifth digit
}

TEST_F(LogTest, MessageLinesTrimPaneAndCopyToTheLastHundred) {
  for (int i = 1; i <= 100; ++i) log.Texto().Simples("linha " + std::to_string(i));
  log.Texto().Simples("linha 101");  // trims first: still 100 before adding
  EXPECT_EQ(pane.LineCount(), 101);
  EXPECT_EQ(log.LtLog().size(), 101u);

  // Erro trims as well: the 101 lines are cut to the last 100, dropping "linha 1", before "linha
  // 102" is added.
  log.Texto().Erro("linha 102");
  EXPECT_EQ(pane.LineCount(), 101);
  EXPECT_EQ(log.LtLog().size(), 101u);
  EXPECT_EQ(pane.TextAt(0).substr(0, 8), "|linha 2");
  EXPECT_EQ(log.LtLog().front().substr(0, 8), "|linha 2");

  // Rules and the other shapes only add; the next message line trims them.
  for (int i = 0; i < 100; ++i) log.Linha();
  EXPECT_EQ(pane.LineCount(), 201);
  // Before this call the pane holds 101 messages and then 100 rules; trimming keeps the last 100,
  // which are all rules, so the pane now starts with the "+" form of a rule.
  log.Texto().Simples("depois");
  EXPECT_EQ(pane.LineCount(), 101);
  EXPECT_EQ(log.LtLog().size(), 101u);
  EXPECT_EQ(pane.TextAt(0), "+" + Rep(79, '-') + "+");
}

TEST_F(LogTest, TextoKeepsTheSettingsItWasCreatedWith) {
  log.SetCorPadrao(0xABCDEF);
  log.SetMaxLargura(40);
  log.Texto().Ok("x");
  // The writer from Texto() keeps the colour and width the log had when it was made, so after
  // SetMaxLargura(40) its line is still 81 characters wide.
  EXPECT_EQ(pane.Lines().back().Pieces.front().Color, kCorDesktop);
  EXPECT_EQ(Utf8Length(CopyLast()), 81u);
  log.Linha();  // the log's own shapes follow its width
  // A width of 40 gives 39 inner dashes, just as 80 gives 79.
  EXPECT_EQ(CopyLast(), "|" + Rep(39, '-') + "|");
}

class LogFileTest : public LogTest {
 protected:
  void SetUp() override {
    // Each test gets its own folder under the temporary directory, named by process id and test
    // name so that concurrent runs do not collide. Anything left from an earlier run is removed
    // first, and TearDown deletes the folder.
    folder = std::filesystem::temp_directory_path() /
             ("log_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  static std::string Read(const std::string& path) {
    // Opened in binary mode so that the CRLF endings are compared exactly as written.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path folder;
};

TEST_F(LogFileTest, InserirWritesTheCopyAsDatedWindowsText) {
  log.Linha();
  log.Texto().Atencao("Desconectado");
  log.Branco();
  const TDateTime when = EncodeDate(2011, 1, 31) + EncodeTime(9, 5, 7);
  // Inserir writes the copy to a Logs subfolder, names the file ddmmyyyyhhmmss from when, ends
  // every line (the empty one too) with CRLF and returns the full path; the copy itself is kept.
  const std::string name = log.Inserir(folder.string(), when);
  EXPECT_EQ(name, (folder / "Logs" / "31012011090507.txt").string());
  const std::string expected = "|" + Rep(79, '-') + "|\r\n" + "|Aten\xE7\xE3o: Desconectado " +
                               Rep(57, ' ') + "|\r\n" + "\r\n";
  EXPECT_EQ(Read(name), expected);
  EXPECT_EQ(log.LtLog().size(), 3u);

  // Same second: the second save replaces the first file.
  log.Clear();
  log.Texto().Simples("só esta");
  // A trailing slash on the folder gives the same path, and a save within the same second
  // overwrites the earlier file.
  EXPECT_EQ(log.Inserir(folder.string() + "/", when), name);
  EXPECT_EQ(Read(name), "|s\xF3 esta" + Rep(72, ' ') + "|\r\n");
}

TEST_F(LogFileTest, InserirReportsAFileThatCannotBeWritten) {
  log.Texto().Simples("x");
  // A plain file where the Logs folder should be.
  std::ofstream(folder / "Logs") << "not a folder";
  // A plain file named Logs blocks the folder, so the write fails with runtime_error and the copy
  // is left intact.
  EXPECT_THROW(log.Inserir(folder.string(), EncodeDate(2011, 1, 1)), std::runtime_error);
  EXPECT_EQ(log.LtLog().size(), 1u);
}

TEST(LogGlobal, HelpersDoNothingWithoutALogAndWriteWithOne) {
  // Log is a global that starts null; while it is null the helpers write nothing and do not throw.
  ASSERT_EQ(Log, nullptr);
  LogSimples("ninguém escuta");
  LogErro("nem aqui");
  LogLinha();

  std::ostringstream out;
  StreamLogSink sink(out);
  TLog log(sink);
  // While Log points at this log the helpers write through it; the stream sink ends each line with
  // a newline and shows rules in the "+" form.
  Log = &log;
  LogOk("Conectado");
  LogLinha();
  // Reset so that later tests again find Log null.
  Log = nullptr;
  EXPECT_EQ(out.str(), "|Ok     : Conectado com sucesso " + Rep(48, ' ') + "|\n+" + Rep(79, '-') +
                           "+\n");
  EXPECT_EQ(sink.LineCount(), 2);
}

}  // namespace
}  // namespace conciliacao
