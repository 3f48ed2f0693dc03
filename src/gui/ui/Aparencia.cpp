/*
 * Builds the look the windows share: the 11-pixel Tahoma font, the tool bar style sheet, a
 * dialog's command bar and the positioned labels of drawn windows. The bar gets all its looks from
 * the style sheet, so its buttons' hover, pressed and disabled states follow that sheet rather
 * than the platform style.
 */
#include "ui/Aparencia.h"

#include <QLabel>
#include <QToolBar>

namespace conciliacao::gui {

QFont Tahoma(bool negrito) {
  QFont f("Tahoma");
  // Pixel size, not points, so the text keeps the size the windows are laid out for whatever the
  // screen's resolution setting.
  f.setPixelSize(11);
  f.setBold(negrito);
  return f;
}

QString EstiloBarraFerramentas() {
  return "QToolBar { border: none; border-bottom: 1px solid #6593cf; spacing: 2px;"
         " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ddecfe, stop:1 #81a9e2); }"
         "QToolButton { padding: 1px 3px; border: 1px solid transparent; border-radius: 2px;"
         " font-family: Tahoma; font-size: 11px; }"
         "QToolButton:hover { border-color: #000080;"
         " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff5cc, stop:1 #ffdb75); }"
         "QToolButton:pressed { background: #fe9a4e; }"
         "QToolButton:disabled { color: #7d8ea8; }"
         "QToolBar::separator { width: 2px; margin: 3px 3px;"
         " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #6a8ccb, stop:0.5 #6a8ccb,"
         " stop:0.51 #ffffff, stop:1 #ffffff); }";
}

QToolBar* BarraDialogo(QWidget* pai) {
  auto* barra = new QToolBar("Menu", pai);
  barra->setObjectName("dxBarMenu");
  barra->setFixedHeight(24);
  barra->setIconSize(QSize(16, 16));
  barra->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  barra->setStyleSheet(EstiloBarraFerramentas());
  return barra;
}

QLabel* Rotulo(QWidget* pai, const char* nome, const QString& texto, int x, int y,
               const char* fonte, int px, bool negrito, const QColor& cor) {
  auto* l = new QLabel(texto, pai);
  l->setObjectName(nome);
  QFont f(fonte);
  f.setPixelSize(px);
  f.setBold(negrito);
  l->setFont(f);
  // A QLabel draws its text in the palette's WindowText role, so setting that role is what colours
  // the text.
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, cor);
  l->setPalette(p);
  l->move(x, y);
  // Called after the font is set, so the label fits its text in that font; the move above is kept,
  // only the size changes.
  l->adjustSize();
  return l;
}

}  // namespace conciliacao::gui
