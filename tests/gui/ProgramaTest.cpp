#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Programa.h"
#include "app/uConciliacao.h"
#include "app/uDMConciliacao.h"
#include "gui/AmbienteGui.h"
#include "log/uClassesUtil.h"

namespace conciliacao::gui {
namespace {

// The operator closes the window while the splash is still up (a slow or
// absent server): the program must end, not go on running with no window.
TEST(Programa, ClosingTheWindowDuringStartUpEndsTheProgram) {
  QApplication& app = teste::Aplicacao();
  QTemporaryDir pasta;
  ASSERT_TRUE(pasta.isValid());
  const QString ini = QDir(pasta.path()).filePath("conciliacao.ini");
  {
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[CONEXAO]\r\nhostname=127.0.0.1\r\nporta=1\r\n");
  }
  DefineArquivoIni(ini.toStdString());
  TfrmConciliacao::DefinePausaSplash(600);

  bool fechou = false;
  QTimer::singleShot(150, [&] {
    if (frmConciliacao) {
      fechou = true;
      frmConciliacao->close();
    }
  });
  bool preso = false;
  QTimer vigia;
  vigia.setSingleShot(true);
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    preso = true;
    app.quit();
  });
  vigia.start(5000);
  QElapsedTimer relogio;
  relogio.start();
  ExecutaPrograma(app);
  vigia.stop();

  EXPECT_TRUE(fechou);
  EXPECT_FALSE(preso) << "still running " << relogio.elapsed() << " ms after the window closed";
  EXPECT_EQ(frmConciliacao, nullptr);
  EXPECT_EQ(Dm_Conciliacao, nullptr);
  EXPECT_EQ(Log, nullptr);
  DefineArquivoIni(teste::IniDoTeste());
  TfrmConciliacao::DefinePausaSplash(0);
}

}  // namespace
}  // namespace conciliacao::gui
