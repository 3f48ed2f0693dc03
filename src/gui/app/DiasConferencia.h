// The day window "Conferir" opens on, as the operator last left the "Dias"
// box of the reconcile dialog: kept in the connection INI file (section
// "CONFERENCIA", key "dias") so it survives the program.
#pragma once

namespace conciliacao::gui {

int DiasConferenciaLembrados();

// Raises the INI file's error when it cannot be written.
void LembraDiasConferencia(int dias);

}  // namespace conciliacao::gui
