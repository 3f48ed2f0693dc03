/*
 * Makes a window's command as a QAction parented to the window, which owns it, whose trigger runs
 * the callable while the window exists.
 */
#include "ui/Acoes.h"

#include <QAction>

namespace conciliacao::gui {

QAction* NovaAcao(QWidget* janela, const char* nome, const QIcon& glifo, const char* titulo,
                  bool habilitada, std::function<void()> executa) {
  auto* a = new QAction(glifo, QString::fromUtf8(titulo), janela);
  a->setObjectName(nome);
  a->setEnabled(habilitada);
  QObject::connect(a, &QAction::triggered, janela, std::move(executa));
  return a;
}

}  // namespace conciliacao::gui
