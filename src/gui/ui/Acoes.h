// How the windows make their commands.
#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>

class QAction;

namespace conciliacao::gui {

// A window's command: an action owned by `janela`, named `nome` (the name the
// tests and the control-text table find it by), showing `glifo` and the UTF-8
// caption `titulo`, enabled or not. Triggering it calls `executa`.
QAction* NovaAcao(QWidget* janela, const char* nome, const QIcon& glifo, const char* titulo,
                  bool habilitada, std::function<void()> executa);

// The same with one of the window's handlers, run inside `guarda` (Protegido,
// or a window's own guard around it), so an error a handler raises is shown in
// a box and never escapes the event loop.
template <class Janela, class Guarda>
QAction* NovaAcao(Janela* janela, const char* nome, const QIcon& glifo, const char* titulo,
                  bool habilitada, void (Janela::*tratador)(), Guarda guarda) {
  return NovaAcao(static_cast<QWidget*>(janela), nome, glifo, titulo, habilitada,
                  [janela, tratador, guarda] { guarda([janela, tratador] { (janela->*tratador)(); }); });
}

}  // namespace conciliacao::gui
