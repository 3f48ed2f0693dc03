#include "app/Programa.h"

#include <QTimer>
#include <memory>

#include "app/uConciliacao.h"
#include "app/uDMConciliacao.h"

namespace conciliacao::gui {

int ExecutaPrograma(QApplication& app) {
  // The window is released here, after the loop, and not on its closing: the
  // operator may close it while its first showing is still waiting on the
  // server, and that showing must not go on over a destroyed window.
  auto janela = std::make_unique<TfrmConciliacao>();
  auto dados = std::make_unique<TDm_Conciliacao>();
  // The first showing runs inside the message loop, so a close during it
  // still ends the loop.
  QTimer::singleShot(0, janela.get(), [&janela] { janela->show(); });
  const int resultado = app.exec();
  janela.reset();
  dados.reset();
  return resultado;
}

}  // namespace conciliacao::gui
