// "Histórico": the server's record of changes to one statement line and its
// entries, newest last, in a read-only table (who, from which workstation,
// when, what and from what to what).
#pragma once

#include <string>
#include <vector>

#include "reconciliation/Historico.h"

class QWidget;

namespace conciliacao::gui {

// Shows `historico` in a modal dialog titled after the line `linha`.
void MostraHistorico(QWidget* parent, const std::string& linha, const std::vector<TAlteracao>& historico);

}  // namespace conciliacao::gui
