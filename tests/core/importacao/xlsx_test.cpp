// Workbooks read into the table a CSV gives: each cell as Excel shows it,
// and damaged or hostile files refused with a message.
#include <gtest/gtest.h>

#include "importacao/Importacao.h"
#include "importacao/Xlsx.h"
#include "support/PlanilhaXlsx.h"

namespace conciliacao::importacao {
namespace {

std::string Campo(const Planilha& p, size_t linha, size_t coluna) {
  if (linha >= p.linhas.size() || coluna >= p.linhas[linha].campos.size()) return "<nada>";
  return p.linhas[linha].campos[coluna];
}

// Every kind of cell, as a spreadsheet program writes it: one case a row,
// its expected text in column A, the cell in column B.
TEST(Xlsx, CellsReadAsExcelShowsThem) {
  teste::LivroXlsx livro;
  lxw_worksheet* ws = workbook_add_worksheet(livro.wb, "Razão");
  lxw_format* embutido = workbook_add_format(livro.wb);
  format_set_num_format_index(embutido, 14);
  lxw_format* proprio = workbook_add_format(livro.wb);
  format_set_num_format(proprio, "dd/mm/yyyy");
  lxw_format* extenso = workbook_add_format(livro.wb);
  format_set_num_format(extenso, "[$-416]d \"de\" mmmm \"de\" yyyy;@");
  lxw_format* dinheiro = workbook_add_format(livro.wb);
  format_set_num_format(dinheiro, "\"R$\" #,##0.00;[Red]-\"R$\" #,##0.00");
  lxw_format* hora = workbook_add_format(livro.wb);
  format_set_num_format(hora, "hh:mm");
  lxw_format* negrito = workbook_add_format(livro.wb);
  format_set_bold(negrito);

  worksheet_write_string(ws, 0, 0, "esperado", nullptr);
  worksheet_write_string(ws, 0, 1, "célula", nullptr);
  lxw_row_t r = 1;
  auto caso = [&](const char* esperado) {
    worksheet_write_string(ws, r, 0, esperado, nullptr);
    return r++;
  };
  worksheet_write_number(ws, caso("1234.5"), 1, 1234.5, nullptr);
  worksheet_write_number(ws, caso("42"), 1, 42, nullptr);
  worksheet_write_number(ws, caso("-64.9"), 1, -64.9, dinheiro);
  worksheet_write_number(ws, caso("100000000000000000000"), 1, 1e20, nullptr);
  worksheet_write_number(ws, caso("0.0001"), 1, 0.0001, nullptr);
  worksheet_write_formula_num(ws, caso("0.3"), 1, "=0.1+0.2", nullptr, 0.1 + 0.2);
  worksheet_write_formula_str(ws, caso("AB"), 1, "=\"A\"&\"B\"", nullptr, "AB");
  worksheet_write_number(ws, caso("02/03/2024"), 1, 45353, embutido);
  worksheet_write_number(ws, caso("02/03/2024"), 1, 45353.75, proprio);  // the hour does not count
  worksheet_write_number(ws, caso("02/03/2024"), 1, 45353, extenso);
  lxw_datetime dia = {2026, 11, 3, 0, 0, 0};
  worksheet_write_datetime(ws, caso("03/11/2026"), 1, &dia, proprio);
  worksheet_write_number(ws, caso("28/02/1900"), 1, 59, embutido);
  worksheet_write_number(ws, caso("29/02/1900"), 1, 60, embutido);  // the day Excel counts but never was
  worksheet_write_number(ws, caso("01/03/1900"), 1, 61, embutido);
  worksheet_write_number(ws, caso("0.5"), 1, 0.5, hora);
  worksheet_write_boolean(ws, caso("VERDADEIRO"), 1, 1, nullptr);
  worksheet_write_boolean(ws, caso("FALSO"), 1, 0, nullptr);
  worksheet_write_string(ws, caso("Depósito \"à vista\" & <cia>"), 1, "Depósito \"à vista\" & <cia>", nullptr);
  lxw_rich_string_tuple a = {negrito, const_cast<char*>("Tarifa ")}, b = {nullptr, const_cast<char*>("bancária")};
  lxw_rich_string_tuple* rico[] = {&a, &b, nullptr};
  worksheet_write_rich_string(ws, caso("Tarifa bancária"), 1, rico, nullptr);
  const lxw_row_t faltando = caso("");  // column B never written
  worksheet_write_string(ws, faltando, 2, "depois da que falta", nullptr);
  worksheet_write_string(ws, r + 3, 1, "depois de linhas em branco", nullptr);

  const Planilha p = LerXlsx(livro.Bytes());
  ASSERT_EQ(p.cabecalho, (std::vector<std::string>{"esperado", "célula"}));
  for (size_t i = 0; i + 1 < p.linhas.size(); ++i) {
    EXPECT_EQ(p.linhas[i].linha, static_cast<int>(i) + 2);
    EXPECT_EQ(Campo(p, i, 1), Campo(p, i, 0)) << "linha " << p.linhas[i].linha;
  }
  EXPECT_EQ(Campo(p, faltando - 1, 2), "depois da que falta");
  ASSERT_EQ(p.linhas.back().linha, static_cast<int>(r) + 4);  // the sheet's row, blank rows skipped
  EXPECT_EQ(Campo(p, p.linhas.size() - 1, 1), "depois de linhas em branco");
  // What the import makes of them: an amount, a date, and the day that never was.
  EXPECT_EQ(LerCentavos(Campo(p, 2, 1)), -6490);
  EXPECT_EQ(LerData(Campo(p, 7, 1)), "2024-03-02");
  EXPECT_EQ(LerData(Campo(p, 12, 1)), std::nullopt);
}

// Parts only a hand-made or foreign writer produces: inline strings, shared
// strings with runs and their phonetic reading, 1904 dates, cells placed by
// reference, the header below blank rows, the sheet picked by name.
TEST(Xlsx, WorkbookPartsByHandAndSheetsByName) {
  teste::XlsxAMao x;
  x.propriedades = "<workbookPr date1904=\"1\"/>";
  x.sst = "<si><t>Código</t></si>"
          "<si><r><t>Histó</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">rico </t></r>"
          "<rPh sb=\"0\" eb=\"1\"><t>ヨミ</t></rPh></si>";
  x.estilos = "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
              "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yy\"/></numFmts>"
              "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
              "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
  x.planilhas = {
      {"Capa", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>capa</t></is></c></row>"},
      {"Lançamentos",
       "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c><c r=\"C3\" t=\"s\"><v>1</v></c></row>"
       "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><r><t>00</t></r><r><t>1</t></r></is></c>"
       "<c r=\"B4\" s=\"1\"><v>43891</v></c><c r=\"C4\" s=\"0\"><v>43891</v></c></row>"
       "<row r=\"6\"><c r=\"B6\" t=\"d\"><v>2026-11-03T00:00:00</v></c></row>"
       // Out of order, one cell twice, and a cell with only a style.
       "<row r=\"7\"><c r=\"C7\"><v>1</v></c><c r=\"A7\"><v>2</v></c><c r=\"B7\" t=\"s\" s=\"1\"/>"
       "<c r=\"C7\"><v>3</v></c></row>"},
  };
  const std::string bytes = x.Bytes();
  EXPECT_EQ(NomesDasPlanilhas(bytes), (std::vector<std::string>{"Capa", "Lançamentos"}));
  EXPECT_EQ(LerXlsx(bytes).cabecalho, std::vector<std::string>{"capa"});  // the first sheet by default
  const Planilha p = LerXlsx(bytes, "lancamentos");  // case and accents ignored
  EXPECT_EQ(p.cabecalho, (std::vector<std::string>{"Código", "", "Histórico "}));
  ASSERT_EQ(p.linhas.size(), 3u);
  EXPECT_EQ(p.linhas[0].linha, 4);
  EXPECT_EQ(p.linhas[0].campos, (std::vector<std::string>{"001", "02/03/2024", "43891"}));
  EXPECT_EQ(p.linhas[1].linha, 6);
  EXPECT_EQ(p.linhas[1].campos, (std::vector<std::string>{"", "03/11/2026"}));
  EXPECT_EQ(p.linhas[2].campos, (std::vector<std::string>{"2", "", "3"}));

  const auto todas = LerTodasXlsx(bytes);
  ASSERT_EQ(todas.size(), 2u);
  EXPECT_EQ(todas[1].nome, "Lançamentos");
  EXPECT_EQ(todas[1].planilha.linhas.size(), 3u);

  try {
    LerXlsx(bytes, "Plano");
    FAIL() << "sem a planilha";
  } catch (const ArquivoIlegivel& e) {
    EXPECT_STREQ(e.what(), "não há planilha \"Plano\" no arquivo; as planilhas são: Capa, Lançamentos");
  }
}

// Files that are not a workbook, or a damaged or hostile one: each refused
// with its reason, never read half-way.
TEST(Xlsx, DamagedAndHostileFilesAreRefused) {
  auto folha = [](std::string dados, std::string sst = "") {
    teste::XlsxAMao x;
    x.planilhas = {{"Dados", std::move(dados)}};
    x.sst = std::move(sst);
    return x;
  };
  const std::string boa = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>";
  // A sheet that unpacks to much more than it takes: a small zip bomb for
  // small limits.
  const std::string bomba = boa + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + std::string(3 << 20, 'x') +
                            "</t></is></c></row>";
  LimitesXlsx pequenos;
  pequenos.bytesPorParte = 1 << 20;
  LimitesXlsx poucasCelulas;
  poucasCelulas.celulas = 10;
  std::string muitas;
  for (int i = 1; i <= 20; ++i) muitas += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
  LimitesXlsx totalPequeno;
  totalPequeno.bytesTotais = 2 << 20;
  // Each part below the limit, the texts and the sheet together above it.
  teste::XlsxAMao duas = folha(std::string(3 << 19, ' ') + boa, "<si><t>" + std::string(3 << 19, 'x') + "</t></si>");

  const std::string soZip = teste::ZipDe({{"leiame.txt", "oi"}});
  const std::string boaBytes = folha(boa).Bytes();
  struct Caso {
    const char* nome;
    std::string bytes;
    LimitesXlsx limites;
    const char* trecho;
  } casos[] = {
      {"parte grande demais", folha(bomba).Bytes(), pequenos, "descompactada passa de 1 MB"},
      {"total grande demais", duas.Bytes(), totalPequeno, "descompactada passa de 2 MB"},
      {"células demais", folha(muitas).Bytes(), poucasCelulas, "a planilha tem mais de 10 células: grande demais"},
      {"linha além do Excel", folha("<row r=\"1048577\"><c><v>1</v></c></row>").Bytes(), {}, "linha inválida"},
      {"coluna além do Excel", folha("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>").Bytes(), {},
       "referência de célula inválida \"XFE1\""},
      {"XML malformado", folha("<row r=\"1\"><c r=\"A1\"><v>1</c></row>").Bytes(), {}, "XML inválido na linha 1"},
      {"DOCTYPE", folha(boa).Bytes(), {}, "declaração DOCTYPE recusada"},
      {"texto compartilhado que não existe", folha("<row><c t=\"s\"><v>1</v></c></row>", "<si><t>a</t></si>").Bytes(),
       {}, "a célula A1 cita o texto compartilhado 1, que não existe"},
      {"ZIP que não é XLSX", soZip, {}, "é um ZIP mas não é uma planilha XLSX"},
      {"ZIP cortado", boaBytes.substr(0, boaBytes.size() / 2), {}, "o ZIP está danificado ou incompleto"},
  };
  // The DTD goes into the sheet's part, with an entity that would read a
  // file of this machine.
  {
    auto partes = folha(boa).Partes();
    for (auto& [nome, conteudo] : partes)
      if (nome == "xl/worksheets/sheet1.xml")
        conteudo = "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                   "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&x;</t></is></c></row></sheetData></worksheet>";
    casos[6].bytes = teste::ZipDe(partes);
  }
  for (const Caso& c : casos) {
    try {
      LerXlsx(c.bytes, "", c.limites);
      ADD_FAILURE() << c.nome << ": lido";
    } catch (const ArquivoIlegivel& e) {
      EXPECT_NE(std::string(e.what()).find(c.trecho), std::string::npos) << c.nome << ": " << e.what();
    }
  }
  EXPECT_EQ(LerXlsx(boaBytes, "", pequenos).cabecalho, std::vector<std::string>{"a"});

  // Not a workbook at all: decided by the content, not the name.
  try {
    LerPlanilha(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(512, '\0'));
    ADD_FAILURE() << ".xls lido";
  } catch (const ArquivoIlegivel& e) {
    EXPECT_NE(std::string(e.what()).find("Excel 97-2003 (.xls)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(LerPlanilha("Data;Valor\n01/02/2026;1,00\n").linhas.size(), 1u);
  EXPECT_EQ(LerPlanilha(boaBytes).cabecalho, std::vector<std::string>{"a"});
  EXPECT_THROW(LerPlanilha("Data;Valor\n", "Razão"), ArquivoIlegivel);
}

}  // namespace
}  // namespace conciliacao::importacao
