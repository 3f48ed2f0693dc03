// The desktop client against the real application server: a demo server on a
// free port, an INI file in a scratch folder pointing at it, and the main
// window with the data module, shown offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/TAplicacao.h"
#include "app/uConciliacao.h"
#include "app/uDMConciliacao.h"
#include "gui/AmbienteGui.h"
#include "support/DemoServer.h"
#include "ui/TPainelLog.h"
#include "ui/uMensagensQuor.h"
#include "widgets/TDataGrid.h"

namespace conciliacao::gui::teste {

// Keeps every message the client would have shown, answering OK.
class MensagensGuardadas : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem& pedido) override {
    Textos.push_back(pedido.Texto);
    Tipos.push_back(pedido.Tipo);
    return mrOk;
  }
  std::vector<std::string> Textos;
  std::vector<TTipoMensagem> Tipos;
};

// Yes to every question unless told otherwise, in order; OK to the other
// messages; keeps the texts.
class RespostasEmFila : public IRespondeMensagens {
 public:
  int Responde(const TPedidoMensagem& p) override {
    Textos.push_back(p.Texto);
    if (p.Tipo != TTipoMensagem::MsConfirmacao) return mrOk;
    bool sim = true;
    if (!Fila.empty()) {
      sim = Fila.front();
      Fila.pop_front();
    }
    return sim ? mrYes : mrNo;
  }
  std::vector<std::string> Textos;
  std::deque<bool> Fila;
};

// Triggers `comando`, which opens a modal dialog kept in `global`; once the
// dialog is up in its own loop runs `dentro` on it, then closes it if it is
// still open. Fails unless `dentro` ran and the global is cleared after.
template <typename Dialogo>
void NoDialogoAberto(QAction* comando, Dialogo* const& global, const std::function<void(Dialogo&)>& dentro) {
  bool rodou = false;
  QTimer espera;
  espera.setInterval(10);
  QObject::connect(&espera, &QTimer::timeout, [&] {
    if (!global || !global->isVisible() || rodou) return;
    rodou = true;
    espera.stop();
    Dialogo* d = global;
    try {
      dentro(*d);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    if (global == d && d->isVisible()) d->close();
  });
  espera.start();
  comando->trigger();
  espera.stop();
  EXPECT_TRUE(rodou);
  EXPECT_EQ(global, nullptr);
}

inline std::string LeArquivo(const std::filesystem::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void EscreveArquivo(const std::filesystem::path& arquivo, const std::string& texto) {
  std::ofstream out(arquivo, std::ios::binary);
  out << texto;
}

inline std::string Exemplo() {
  return std::string(CONCILIACAO_SOURCE_DIR) + "/examples/extrato-237-exemplo.ofx";
}

class ClienteComServidor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::teste::DemoServer::Existe()) GTEST_SKIP() << "conciliacao-server not built";
    Aplicacao();
    const std::string nome = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    servidor = std::make_unique<::teste::DemoServer>("cliente-" + nome);
    ini = servidor->Pasta() / "conciliacao.ini";
    DefineArquivoIni(ini.string());
    TfrmConciliacao::DefinePausaSplash(0);
    TMensagens::DefineRespondedor(&mensagens);
  }

  void TearDown() override {
    janela.reset();
    dados.reset();
    TMensagens::DefineRespondedor(nullptr);
    DefineArquivoIni(IniDoTeste());
    servidor.reset();
  }

  void IniApontaServidor() {
    EscreveArquivo(ini, "[CONEXAO]\r\nhostname=127.0.0.1\r\nporta=" +
                            std::to_string(servidor->Porta()) + "\r\n");
  }

  // Program start: the window, then the data module, then the first showing.
  void Inicia() {
    janela = std::make_unique<TfrmConciliacao>();
    dados = std::make_unique<TDm_Conciliacao>();
    janela->show();
    QApplication::processEvents();
  }

  QStringList Log() const { return janela->reLog->Linhas(); }
  int LinhasCom(const QString& trecho) const {
    int n = 0;
    for (const QString& l : Log())
      if (l.contains(trecho)) ++n;
    return n;
  }

  // The text colour of every statement line, as the grid paints it.
  std::vector<QColor> CoresLinhas() const {
    std::vector<QColor> cores;
    TDataSetModel* m = janela->gdConciliacao->Modelo();
    for (int r = 0; r < m->rowCount(); ++r)
      cores.push_back(m->data(m->index(r, 3), Qt::ForegroundRole).value<QColor>());
    return cores;
  }

  std::unique_ptr<::teste::DemoServer> servidor;
  std::filesystem::path ini;
  MensagensGuardadas mensagens;
  std::unique_ptr<TfrmConciliacao> janela;
  std::unique_ptr<TDm_Conciliacao> dados;
};

// A client started against the running server and connected: where most
// tests begin. A subclass that goes on in its own SetUp first checks that
// this one neither skipped nor failed.
class ClienteConectado : public ClienteComServidor {
 protected:
  void SetUp() override {
    ClienteComServidor::SetUp();
    if (IsSkipped()) return;
    IniApontaServidor();
    Inicia();
    ASSERT_TRUE(dados->DBDATASNAP.Connected());
  }
  bool Parou() const { return IsSkipped() || HasFatalFailure(); }
};

inline const QColor kVerde(0, 128, 0);
inline const QColor kAzul(0, 0, 255);
inline const QColor kMarrom(128, 0, 0);

}  // namespace conciliacao::gui::teste
