#include "app/GeometriaJanela.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <string>

#include "app/uDMConciliacao.h"
#include "support/IniFile.h"

namespace conciliacao::gui {

namespace {

int Inteiro(const TIniFile& ini, const char* chave) {
  try {
    return std::stoi(ini.ReadString(kSecaoJanela, chave, "0"));
  } catch (const std::exception&) {
    return 0;  // a value edited by hand into something else: as if not kept
  }
}

}  // namespace

bool RestauraGeometria(QWidget& janela) {
  const TIniFile ini(ArquivoIni());
  const int largura = Inteiro(ini, "largura");
  const int altura = Inteiro(ini, "altura");
  if (largura <= 0 || altura <= 0) return false;
  const QRect kept(Inteiro(ini, "x"), Inteiro(ini, "y"),
                   std::max(largura, janela.minimumWidth()), std::max(altura, janela.minimumHeight()));
  // At least the title bar's corner must land on a screen the operator sees.
  bool visivel = false;
  for (const QScreen* tela : QGuiApplication::screens())
    if (tela->availableGeometry().intersects(QRect(kept.topLeft(), QSize(100, 30)))) visivel = true;
  if (!visivel) return false;
  janela.resize(kept.size());
  janela.move(kept.topLeft());
  if (Inteiro(ini, "maximizada") == 1)
    janela.setWindowState(janela.windowState() | Qt::WindowMaximized);
  return true;
}

void GuardaGeometria(const QWidget& janela) {
  const QRect g = janela.isMaximized() ? janela.normalGeometry() : janela.geometry();
  // The frame's corner, where move() puts it back.
  const QPoint canto = janela.isMaximized() ? g.topLeft() : janela.frameGeometry().topLeft();
  TIniFile ini(ArquivoIniGravacao());
  ini.WriteString(kSecaoJanela, "x", std::to_string(canto.x()));
  ini.WriteString(kSecaoJanela, "y", std::to_string(canto.y()));
  ini.WriteString(kSecaoJanela, "largura", std::to_string(g.width()));
  ini.WriteString(kSecaoJanela, "altura", std::to_string(g.height()));
  ini.WriteString(kSecaoJanela, "maximizada", std::to_string(janela.isMaximized() ? 1 : 0));
}

}  // namespace conciliacao::gui
