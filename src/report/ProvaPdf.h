// The month's bank reconciliation statement as the A4 PDF an accountant
// files. Written by the window's "Gerar PDF" and by conciliacao-ofx
// --fechamento --pdf, so both give the same document.
#pragma once

#include <string>

#include "reconciliation/Fechamento.h"

namespace conciliacao {

// Writes the proof to `arquivo`: company, bank and account, period, figures,
// both lists with their totals, who closed it and when (or "não fechado"),
// page numbers. Drawing text needs a Qt GUI application: when the program
// has none (the command line) one is made for the call, on the offscreen
// platform, so no display is needed. Raises std::runtime_error when the
// file cannot be written.
void EscreveProvaPdf(const TProvaFechamento& prova, const std::string& arquivo);

}  // namespace conciliacao
