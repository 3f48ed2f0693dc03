// The server's record of changes to a statement's entries: who reconciled,
// undid or generated what, from which workstation, and when. The window's
// "Histórico" and the command line's --historico read it the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/Regional.h"

namespace conciliacao {

struct TAlteracao {
  std::string Momento;  // ISO 8601 with the server's offset
  std::string Operador;
  std::string Estacao;
  std::string Operacao;    // conciliar, desfazer, gerar, incluir, alterar
  std::string Lancamento;  // the entry's number
  std::string Campo;
  std::optional<std::string> Antes, Depois;
  std::string Linha;    // the statement line's id, when the client named it
  std::string Arquivo;  // the statement file's name, likewise
};

// The changes to the entries of account `conta` dated from `inicio` to
// `fim`, oldest first, asked of the server (the proxy ServerMethods).
// Raises EConnectionError / EServerError as the proxy does, and
// EConvertError when the answer is not a list of changes.
std::vector<TAlteracao> CarregaHistorico(const std::string& conta, TDateTime inicio, TDateTime fim);

// The changes of one statement line: those naming the line, and those of
// the entries in `lancamentos` (the entries that carry it, or were offered
// for it).
std::vector<TAlteracao> HistoricoDaLinha(const std::vector<TAlteracao>& historico, const std::string& linha,
                                         const std::vector<std::string>& lancamentos);

// "DD/MM/AAAA HH:MM:SS" of a moment, as the operator reads it.
std::string MomentoLegivel(const std::string& momento);

// The JSON list the command line prints: objects with Momento, Operador,
// Estacao, Operacao, Lancamento, Campo, Antes, Depois and Linha.
std::string HistoricoJson(const std::vector<TAlteracao>& historico);

}  // namespace conciliacao
