// The statement copied into the main window's two datasets and read back.
#include <gtest/gtest.h>

#include "reconciliation/DadosExtrato.h"
#include "support/ExtratoPequeno.h"
#include "support/Regional.h"

using namespace conciliacao;

// Runs three statements through the same pair of datasets in turn, so each case also checks that a
// new copy replaces the previous one: the header always ends with one record, and the lines
// dataset holds exactly the reader's lines.
TEST(CopiaExtrato, EachStatementReplacesTheLastAndReadsBackAsTheReaderHasIt) {
  TClientDataSet cabeca;
  TClientDataSet linhas;
  cabeca.Name = "cdsOFXCabeca";
  linhas.Name = "cdsOFXDetalhe";
  // The names are set first because the field names come from them. For example, "cdsOFXDetalhe"
  // plus "Desc" gives "cdsOFXDetalheDesc".
  DefineCamposExtrato(cabeca, linhas);
  EXPECT_EQ(linhas.FieldByName("Desc").ComponentName, "cdsOFXDetalheDesc");

  // Per fill: rows that arrived one by one, and the changes heard at once
  // after the lines' dataset was made anew.
  int linhas_avisadas = 0;
  int mudancas = 0;
  linhas.AddListener([&](TDataEvent e, TField*) {
    if (e == TDataEvent::deRecordChange) ++linhas_avisadas;
    // A layout change restarts the count. After a fill, mudancas therefore counts only the
    // whole-dataset notices sent since the lines dataset was last rebuilt.
    if (e == TDataEvent::deLayoutChange) mudancas = 0;
    if (e == TDataEvent::deDataSetChange) ++mudancas;
  });

  const struct {
    const char* nome;
    std::vector<teste::LinhaOfx> linhas;
    bool saldo;
  } casos[] = {
      {"two lines with a balance",
       {{"20240305", "-12.90", "L1", "TARIFA PACOTE", "123"}, {"20240310", "1500.00", "L2", "PIX RECEBIDO"}},
       true},
      {"no balance: empty boxes, not 0,00", {{"20240301", "0", "L9", "SALDO ANTERIOR"}}, false},
      {"a statement without lines", {}, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    auto reader = teste::LeExtratoPequeno(caso.linhas);
    ASSERT_TRUE(reader);
    reader->HasBalance = caso.saldo;
    // The zero amounts in the second case must still leave both header balances null. That shows
    // the nulls follow HasBalance, not the value.
    reader->InitialBalance = caso.saldo ? 1000.0 : 0;
    reader->FinalBalance = caso.saldo ? 2487.10 : 0;
    // The listener is shared by all cases, so this count is reset for each case. mudancas needs no
    // reset here, because the rebuild resets it.
    linhas_avisadas = 0;

    CopiaExtrato(*reader, cabeca, linhas);

    ASSERT_EQ(cabeca.RecordCount(), 1);
    EXPECT_EQ(cabeca.FieldByName("BankID").AsString(), "237");
    EXPECT_EQ(cabeca.FieldByName("AccountID").AsString(), "12345-6");
    EXPECT_EQ(cabeca.FieldByName("AccountType").AsString(), "CHECKING");
    EXPECT_EQ(cabeca.FieldByName("DtStart").AsDateTime(), EncodeDate(2024, 3, 1));
    EXPECT_EQ(cabeca.FieldByName("DtEnd").AsDateTime(), EncodeDate(2024, 3, 31));
    EXPECT_EQ(cabeca.FieldByName("InitialBalance").IsNull(), !caso.saldo);
    EXPECT_EQ(cabeca.FieldByName("FinalBalance").IsNull(), !caso.saldo);
    if (caso.saldo) {
      // The display uses dot thousands and a comma for decimals, so 2487.10 shows as "2.487,10".
      EXPECT_EQ(cabeca.FieldByName("InitialBalance").DisplayText(), "1.000,00");
      EXPECT_EQ(cabeca.FieldByName("FinalBalance").DisplayText(), "2.487,10");
    }

    // No record-change notices plus exactly one dataset change means the lines were not announced
    // one by one.
    EXPECT_EQ(linhas_avisadas, 0);
    EXPECT_EQ(mudancas, 1);
    ASSERT_TRUE(linhas.Active());
    ASSERT_EQ(linhas.RecordCount(), reader->Count());
    // After a fill the cursor rests on record 1, or on 0 when the statement has no lines.
    EXPECT_EQ(linhas.RecNo(), reader->Count() > 0 ? 1 : 0);
    for (int i = 0; i < reader->Count(); ++i) {
      SCOPED_TRACE(i);
      // RecNo counts from 1 while the reader counts from 0, so reader line i is record i + 1.
      linhas.SetRecNo(i + 1);
      const TOFXItem& lido = reader->Get(i);
      const TOFXItem linha = LinhaAtualDoExtrato(linhas);
      EXPECT_EQ(linha.MovType, lido.MovType);
      EXPECT_EQ(linha.MovDate, lido.MovDate);
      EXPECT_EQ(linha.Value, lido.Value);
      EXPECT_EQ(linha.ID, lido.ID);
      EXPECT_EQ(linha.Document, lido.Document);
      EXPECT_EQ(linha.Desc, lido.Desc);
    }
  }
}

TEST(CopiaExtrato, TheBankBoxShowsTheNumberTheAccountWasFoundBy) {
  // Itaú writes BANKID 0341: the box showed its first three digits, "034".
  TClientDataSet cabeca;
  TClientDataSet linhas;
  DefineCamposExtrato(cabeca, linhas);
  auto reader = teste::LeExtratoPequeno({{"20240305", "-12.90", "L1", "TARIFA PACOTE"}});
  ASSERT_TRUE(reader);
  reader->BankID = "0341";
  CopiaExtrato(*reader, cabeca, linhas);
  // The expected value is the four digits without the leading zero, not the first three
  // characters.
  EXPECT_EQ(cabeca.FieldByName("BankID").AsString(), "341");
}
