// The application object: it catches what escapes an event handler and
// sends it where Protegido sends its errors (ui/Protegido.h, included here
// for the windows of app/).
#pragma once

#include <QApplication>

#include "ui/Protegido.h"

namespace conciliacao::gui {

class TAplicacao : public QApplication {
 public:
  TAplicacao(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Maps the Windows font names the windows are designed with to the
// metric-compatible fonts installed here, loading Tahoma where the system
// keeps it apart.
void ConfiguraFontes();

// Installs Qt's own Portuguese (Brazil) texts for the standard dialogs and
// makes Portuguese (Brazil) the default locale. False when the translations
// are not installed (the dialogs then stay in English, and it is said once on
// the standard error stream).
bool CarregaTraducoesQt(QCoreApplication& app);

}  // namespace conciliacao::gui
