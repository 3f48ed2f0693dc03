// The program's run: the main window, then the data module, then the
// message loop; the data module goes last.
#pragma once

#include <QApplication>

namespace conciliacao::gui {

int ExecutaPrograma(QApplication& app);

}  // namespace conciliacao::gui
