/*
 * Reads the kept folder from ArquivoIni, falling back to the home folder when it is unset or gone,
 * and writes through ArquivoIniGravacao.
 */
#include "app/PastaExtrato.h"

#include <QDir>
#include <QFileInfo>

#include "app/uDMConciliacao.h"
#include "support/IniFile.h"

namespace conciliacao::gui {

QString PastaUltimoExtrato() {
  const TIniFile ini(ArquivoIni());
  const QString pasta = QString::fromStdString(ini.ReadString(kSecaoExtrato, "pasta", ""));
  if (!pasta.isEmpty() && QFileInfo(pasta).isDir()) return pasta;
  return QDir::homePath();
}

void GuardaPastaExtrato(const QString& arquivo) {
  const QString pasta = QFileInfo(arquivo).absolutePath();
  TIniFile ini(ArquivoIniGravacao());
  // An unchanged folder is not written again.
  if (QString::fromStdString(ini.ReadString(kSecaoExtrato, "pasta", "")) == pasta) return;
  ini.WriteString(kSecaoExtrato, "pasta", pasta.toStdString());
}

}  // namespace conciliacao::gui
