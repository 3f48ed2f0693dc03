#include "app/TAplicacao.h"

#include "ui/Protegido.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <iostream>
#include <memory>

namespace conciliacao::gui {

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  ConfiguraFontes();
  CarregaTraducoesQt(*this);
}

bool TAplicacao::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    TrataExcecaoAtual();
    return true;
  }
}

void ConfiguraFontes() {
  // The windows are laid out for Tahoma: a wider stand-in cuts texts such as
  // the account number. Debian's Wine fonts carry a metric-compatible Tahoma
  // outside the system's font folders, so it is loaded from there. Only the
  // regular face: Wine's bold one leaves a blank after every slash
  // ("01/ 03/ 2024" in the bold grid), so bold is drawn from the regular.
  if (!QFontDatabase::families().contains("Tahoma", Qt::CaseInsensitive)) {
    const QStringList pastas = {QCoreApplication::applicationDirPath() + "/fonts",
                                "/usr/share/wine/fonts", "/usr/share/fonts/truetype/wine"};
    for (const QString& pasta : pastas) {
      const QString arquivo = pasta + "/tahoma.ttf";
      if (QFile::exists(arquivo) && QFontDatabase::addApplicationFont(arquivo) >= 0) break;
    }
  }
  QFont::insertSubstitutions("Tahoma", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
  QFont::insertSubstitutions("Times New Roman", {"Liberation Serif", "DejaVu Serif"});
}

bool CarregaTraducoesQt(QCoreApplication& app) {
  // The standard dialogs and buttons (file dialog, "Cancelar", "Abrir")
  // speak the program's language, whatever the machine's.
  const QLocale portugues(QLocale::Portuguese, QLocale::Brazil);
  QLocale::setDefault(portugues);
  auto traducao = std::make_unique<QTranslator>();
  if (traducao->load(portugues, "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      app.installTranslator(traducao.get())) {
    traducao.release()->setParent(&app);  // the application owns it from here
    return true;
  }
  std::cerr << "Atenção: traduções do Qt para o português não encontradas"
               " (pacote qt6-translations-l10n); os diálogos padrão ficam em inglês" << std::endl;
  return false;
}

}  // namespace conciliacao::gui
