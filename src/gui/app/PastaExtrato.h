// The folder the file dialog of "Carregar arquivo" opens in: where the last
// statement was taken from, kept in the connection INI file (section
// "EXTRATO", key "pasta") so it survives the program.
#pragma once

#include <QString>

namespace conciliacao::gui {

inline constexpr const char* kSecaoExtrato = "EXTRATO";

// The folder kept, when it still exists; else the user's home folder.
QString PastaUltimoExtrato();

// Keeps the folder of `arquivo`. Raises the INI file's error when it cannot
// be written.
void GuardaPastaExtrato(const QString& arquivo);

}  // namespace conciliacao::gui
