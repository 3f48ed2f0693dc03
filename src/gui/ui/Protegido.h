// Where the errors that no handler caught end up.
//
// Qt does not let exceptions cross its event loop, so every action and event
// handler of our windows runs through Protegido (or through the application's
// notify(), for anything that still escapes), and the error goes to the
// handler the main window installs: it writes the message to the log as a red
// line, shows no dialog, and the program goes on.
//
// Here, below the windows, so that every dialog can guard its handlers
// without knowing the application object. Single-threaded: the handlers are
// installed and called on the user-interface thread.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace conciliacao::gui {

// The application-wide error handler (the main window's ApplicationEvents1Exception).
using TTratadorExcecao = std::function<void(const std::string& mensagem)>;
void DefineTratadorExcecao(TTratadorExcecao tratador);

// While an operator's command that needs the server runs, a lost or refused
// connection is also said in a message box, not only in the log behind the
// dialogs: this handler gets the cause alone ("conexão recusada"). Empty
// outside such a command (start-up, background checks).
using TTratadorSemConexao = std::function<void(const std::string& motivo)>;
void DefineTratadorSemConexao(TTratadorSemConexao tratador);

// Sends the error in flight to the handler (call from a catch block). With no
// handler installed the message goes to the standard error stream. A
// connection error then also goes to the no-connection handler, if set.
void TrataExcecaoAtual();

// The text of an error: what() for standard exceptions.
std::string MensagemDaExcecao(std::exception_ptr erro);

// Runs `acao`; an error it raises goes to the application's handler.
void Protegido(const std::function<void()>& acao);

}  // namespace conciliacao::gui
