// What the operator reads for an error that reached the window without a
// message of its own. The lower layers speak the language of their
// operations ("Dataset cdsCor_Contas is closed"); the operator needs to know,
// in Portuguese, what went wrong and what to do about it.
#pragma once

#include <string>

namespace conciliacao::gui {

inline constexpr const char* kSemConexao = "Sem conexão com o servidor: use Conexão para conectar";

// The Portuguese message for a known error text; any other text unchanged.
std::string MensagemOperador(const std::string& mensagem);

}  // namespace conciliacao::gui
