// What the program's windows share of their look: the font they are laid
// out for and the tool bars' style.
#pragma once

#include <QFont>
#include <QString>

namespace conciliacao::gui {

// Tahoma at 11 pixels, the size every window is laid out for.
QFont Tahoma(bool negrito = false);

// The blue gradient tool bar with its buttons, hover, pressed, disabled and
// separator looks.
QString EstiloBarraFerramentas();

}  // namespace conciliacao::gui
