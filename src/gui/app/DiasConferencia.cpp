/*
 * Reads the day count through ArquivoIni and writes it through ArquivoIniGravacao; the section and
 * key handling lies in the two core helpers.
 */
#include "app/DiasConferencia.h"

#include "app/uDMConciliacao.h"
#include "reconciliation/ConfereLancamentos.h"
#include "support/IniFile.h"

namespace conciliacao::gui {

int DiasConferenciaLembrados() { return LeDiasConferencia(TIniFile(ArquivoIni())); }

void LembraDiasConferencia(int dias) {
  TIniFile ini(ArquivoIniGravacao());
  GuardaDiasConferencia(ini, dias);
}

}  // namespace conciliacao::gui
