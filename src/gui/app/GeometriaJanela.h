// The main window's size and place between runs, kept in the connection INI
// file (section "JANELA": x, y, largura, altura, maximizada).
#pragma once

class QWidget;

namespace conciliacao::gui {

inline constexpr const char* kSecaoJanela = "JANELA";

// Puts `janela` where it was last closed. False, leaving it alone, when
// nothing was kept or the kept place lies off every screen (a monitor taken
// away), so the caller centres it.
bool RestauraGeometria(QWidget& janela);

// Keeps the size and place of `janela` (its normal geometry when
// maximised). Raises the INI file's error when it cannot be written.
void GuardaGeometria(const QWidget& janela);

}  // namespace conciliacao::gui
