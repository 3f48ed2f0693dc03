// What the program's windows share of their look: the font they are laid
// out for and the tool bars' style.
#pragma once

#include <QFont>
#include <QString>

class QColor;
class QLabel;
class QToolBar;
class QWidget;

namespace conciliacao::gui {

// Tahoma at 11 pixels, the size every window is laid out for.
QFont Tahoma(bool negrito = false);

// The blue gradient tool bar with its buttons, hover, pressed, disabled and
// separator looks.
QString EstiloBarraFerramentas();

// A dialog's command bar ("dxBarMenu"): 24 pixels high, 16-pixel glyphs with
// the caption beside them, in the tool bars' style.
QToolBar* BarraDialogo(QWidget* pai);

// A label of a drawn window (splash, update notice): `texto` in `fonte` at
// `px` pixels and colour `cor`, its top left corner at (x, y) of `pai`,
// sized to its text. `nome` is its object name.
QLabel* Rotulo(QWidget* pai, const char* nome, const QString& texto, int x, int y,
               const char* fonte, int px, bool negrito, const QColor& cor);

}  // namespace conciliacao::gui
