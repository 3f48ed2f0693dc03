#include "ui/Protegido.h"

#include <iostream>
#include <utility>

#include "data/proxy/DBXConnection.h"
#include "support/MensagensOperador.h"

namespace conciliacao::gui {

namespace {
TTratadorSemConexao& TratadorSemConexao() {
  static TTratadorSemConexao tratador;
  return tratador;
}
TTratadorExcecao& Tratador() {
  static TTratadorExcecao tratador;
  return tratador;
}
}  // namespace

void DefineTratadorExcecao(TTratadorExcecao tratador) { Tratador() = std::move(tratador); }

std::string MensagemDaExcecao(std::exception_ptr erro) {
  try {
    std::rethrow_exception(erro);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Erro desconhecido";
  }
}

void DefineTratadorSemConexao(TTratadorSemConexao tratador) { TratadorSemConexao() = std::move(tratador); }

void TrataExcecaoAtual() {
  const std::exception_ptr erro = std::current_exception();
  const std::string mensagem = MensagemOperador(MensagemDaExcecao(erro));
  bool registrado = false;
  if (Tratador()) {
    try {
      Tratador()(mensagem);
      registrado = true;
    } catch (...) {
      // The handler itself failed (no log yet or any more): fall through.
    }
  }
  if (!registrado) std::cerr << "Erro   : " << mensagem << std::endl;
  if (!TratadorSemConexao()) return;
  std::string motivo;
  try {
    std::rethrow_exception(erro);
  } catch (const EConnectionError& e) {
    motivo = e.Reason();
  } catch (...) {
    return;
  }
  // Taken out while the box is up: a second failure behind it goes to the
  // log only, not into a pile of boxes.
  TTratadorSemConexao tratador = std::move(TratadorSemConexao());
  TratadorSemConexao() = nullptr;
  try {
    tratador(motivo);
  } catch (...) {
  }
  if (!TratadorSemConexao()) TratadorSemConexao() = std::move(tratador);
}

void Protegido(const std::function<void()>& acao) {
  try {
    acao();
  } catch (...) {
    TrataExcecaoAtual();
  }
}

}  // namespace conciliacao::gui
