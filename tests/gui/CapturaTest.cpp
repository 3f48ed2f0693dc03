// Pictures of the windows for the documentation, taken only when asked:
//   CONCILIACAO_CAPTURA=<folder> xvfb-run ./test_gui --gtest_filter='Captura.*'
#include <gtest/gtest.h>

#include <QDir>
#include <QProgressBar>
#include <functional>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/uConciliacao.h"
#include "app/uSplash.h"
#include "reconciliation/uImportar.h"
#include "gui/AmbienteGui.h"
#include "log/uClassesUtil.h"
#include "support/Regional.h"
#include "ui/uMensagensQuor.h"

namespace conciliacao::gui {
namespace {

// Returns an empty string when CONCILIACAO_CAPTURA is unset, and every test below skips on that
// empty result, so a normal test run takes no pictures.
QString PastaCaptura() {
  const char* pasta = std::getenv("CONCILIACAO_CAPTURA");
  return pasta ? QString::fromLocal8Bit(pasta) : QString();
}

// Runs a local event loop until a single-shot timer quits it, so pending paints and layouts are
// processed before a widget is grabbed.
void Espera(int ms) {
  QEventLoop laco;
  QTimer::singleShot(ms, &laco, &QEventLoop::quit);
  laco.exec();
}

TEST(Captura, MainWindowWithAStatement) {
  // Skips before any widget is built, so an unset folder leaves the screenshots out of an ordinary
  // run.
  if (PastaCaptura().isEmpty()) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  // The application object must exist before the window is constructed below.
  teste::Aplicacao();
  QDir().mkpath(PastaCaptura());
  TfrmConciliacao::DefinePausaSplash(0);
  TfrmConciliacao janela;

  // The header dataset is created and given exactly one record, using the Append, set fields, Post
  // sequence.
  TClientDataSet& cab = janela.cdsOFXCabeca;
  cab.CreateDataSet();
  cab.Append();
  cab.FieldByName("BankID").SetValue(Variant("341"));
  cab.FieldByName("AccountID").SetValue(Variant("45012-7"));
  cab.FieldByName("AccountType").SetValue(Variant("CHECKING"));
  cab.FieldByName("InitialBalance").SetValue(Variant(18452.37));
  cab.FieldByName("FinalBalance").SetValue(Variant(21307.92));
  cab.FieldByName("DtStart").SetValue(Variant::FromDate(EncodeDate(2024, 3, 1)));
  cab.FieldByName("DtEnd").SetValue(Variant::FromDate(EncodeDate(2024, 3, 31)));
  cab.Post();

  TClientDataSet& det = janela.cdsOFXDetalhe;
  det.CreateDataSet();
  // Each entry becomes one detail record; the sign of valor matches its tipo, with credits
  // positive and debits negative.
  const struct {
    const char* tipo;
    int dia;
    double valor;
    const char* id;
    const char* doc;
    const char* desc;
  } linhas[] = {
      {"CREDIT", 1, 4850.00, "20240301001", "000101", "TED RECEBIDA CLIENTE ALFA"},
      {"DEBIT", 1, -32.90, "20240301002", "000000", "TARIFA PACOTE SERVICOS"},
      {"DEBIT", 4, -1250.00, "20240304001", "004512", "PAGAMENTO BOLETO FORNECEDOR"},
      {"DEBIT", 5, -879.45, "20240305001", "004513", "SISPAG TRIBUTOS DARF"},
      {"CREDIT", 7, 2300.00, "20240307001", "000102", "DEP CHEQUE COMPENSADO"},
      {"DEBIT", 8, -12.50, "20240308001", "000000", "TARIFA DOC/TED"},
      {"DEBIT", 11, -3400.00, "20240311001", "000771", "FOLHA PAGAMENTO"},
      {"CREDIT", 14, 1980.00, "20240314001", "000103", "PIX RECEBIDO BETA LTDA"},
      {"DEBIT", 15, -156.30, "20240315001", "004514", "CONTA ENERGIA ELETRICA"},
      {"DEBIT", 18, -89.90, "20240318001", "004515", "TELEFONIA E INTERNET"},
      {"CREDIT", 21, 745.60, "20240321001", "000104", "RENDIMENTO APLICACAO"},
      {"DEBIT", 25, -1200.00, "20240325001", "004516", "ALUGUEL SALA COMERCIAL"},
  };
  for (const auto& l : linhas) {
    det.Append();
    det.FieldByName("MovType").SetValue(Variant(l.tipo));
    det.FieldByName("MovDate").SetValue(Variant::FromDate(EncodeDate(2024, 3, l.dia)));
    det.FieldByName("Value").SetValue(Variant(l.valor));
    det.FieldByName("ID").SetValue(Variant(l.id));
    det.FieldByName("Document").SetValue(Variant(l.doc));
    det.FieldByName("Desc").SetValue(Variant(l.desc));
    det.Post();
  }
  // Returns the cursor to the first movement, so the grid opens on the top row rather than on the
  // last record appended.
  det.First();

  janela.show();
  // Writes a mix of success, plain, separator and error log lines, so one picture shows each kind
  // of log entry.
  Log->Texto().Ok("Conectado");
  Log->Texto().Simples("Carregando Dados ...");
  Log->Texto().Ok("Dados Carregados");
  Log->Linha();
  Log->Texto().Erro("Servidor desconectado");
  janela.MostraDiretorio("VENDAS\\2024");
  // The wait lets the window paint its data and log before grab renders it.
  Espera(300);
  // save returns false when the file cannot be written, and that fails the test instead of
  // silently leaving the picture out.
  ASSERT_TRUE(janela.grab().save(PastaCaptura() + "/janela-principal.png"));
}

TEST(Captura, SplashAndMessages) {
  if (PastaCaptura().isEmpty()) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  teste::Aplicacao();
  {
    TfrmSplash splash;
    splash.SetTitulo("Conciliação");
    splash.SetImagem("conciliacao.png");
    splash.show();
    // A nonzero value makes the picture show a partly filled bar.
    splash.cxProgBar->setValue(4);
    Espera(200);
    ASSERT_TRUE(splash.grab().save(PastaCaptura() + "/splash.png"));
  }
  const struct {
    const char* arquivo;
    std::function<void()> abre;
  } casos[] = {
      {"mensagem-erro.png", [] { TMensagens::MSG_Erro("Arquivo Inválido"); }},
      {"mensagem-confirma.png",
       [] {
         TMensagens::MSG_Conf_Geral(
             "O Valor da seleção está diferente\r\ndo valor do registro\r\n\r\nConciliar mesmo assim ?",
             0);
       }},
  };
  for (const auto& c : casos) {
    const QString arquivo = PastaCaptura() + "/" + c.arquivo;
    // The timer is armed before the box opens so that it fires inside the box's modal event loop,
    // grabs whatever modal widget is active, and ends it with done(2), which lets c.abre() return.
    QTimer::singleShot(300, [arquivo] {
      QWidget* w = QApplication::activeModalWidget();
      // With no modal widget, nothing is grabbed or closed.
      if (!w) return;
      w->grab().save(arquivo);
      static_cast<QDialog*>(w)->done(2);
    });
    c.abre();
  }
}

// "Importar" with a small ledger file whose third row has a day that does
// not exist: the preview shows it in red with why. No server is needed.
TEST(Captura, ImportDialogWithARefusedRow) {
  if (PastaCaptura().isEmpty()) GTEST_SKIP() << "CONCILIACAO_CAPTURA not set";
  teste::Aplicacao();
  QDir().mkpath(PastaCaptura());
  // The file goes in the system temporary folder and is removed after the picture is taken.
  const auto arquivo = std::filesystem::temp_directory_path() / "razao-marco.csv";
  // Binary mode writes each "\n" unchanged, so the parser sees the same line endings on every
  // platform; fields are separated by ';' and amounts use ',' for decimals.
  std::ofstream(arquivo, std::ios::binary)
      << "Data;Histórico;Documento;Valor;Plano de contas;Centro de custo\n"
         "01/03/2024;Depósito cliente Alfa;000101;4.850,00;1.1.02.001;001\n"
         "04/03/2024;Pagamento boleto fornecedor;004512;-1.250,00;2.1.01.003;002\n"
         "31/02/2024;Tarifa pacote serviços;000000;-32,90;3.1.01.001;001\n"
         "05/03/2024;Tributos DARF;004513;-879,45;3.1.04.002;001\n"
         "07/03/2024;Cheque compensado;000102;2.300,00;1.1.02.001;003\n"
         "11/03/2024;Folha de pagamento;000771;-3.400,00;3.1.02.001;002\n"
         "14/03/2024;PIX recebido Beta Ltda;000103;1.980,00;1.1.02.001;001\n"
         "15/03/2024;Conta de energia;004514;-156,30;3.1.03.004;002\n";
  // No parent widget is given, so the dialog is a top-level window of its own.
  TfrmImportar dialogo(nullptr, "0003");
  dialogo.SetArquivo(QString::fromStdString(arquivo.string()));
  dialogo.show();
  // The wait lets the dialog read the file and paint its preview before the grab.
  Espera(300);
  ASSERT_TRUE(dialogo.grab().save(PastaCaptura() + "/importar.png"));
  std::filesystem::remove(arquivo);
}

}  // namespace
}  // namespace conciliacao::gui
