#include "app/TAplicacao.h"

#include <QFont>
#include <iostream>

namespace conciliacao::gui {

namespace {
TTratadorExcecao& Tratador() {
  static TTratadorExcecao tratador;
  return tratador;
}
}  // namespace

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) { ConfiguraFontes(); }

bool TAplicacao::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    TrataExcecaoAtual();
    return true;
  }
}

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

void TrataExcecaoAtual() {
  const std::string mensagem = MensagemDaExcecao(std::current_exception());
  if (Tratador()) {
    try {
      Tratador()(mensagem);
      return;
    } catch (...) {
      // The handler itself failed (no log yet or any more): fall through.
    }
  }
  std::cerr << "Erro   : " << mensagem << std::endl;
}

void Protegido(const std::function<void()>& acao) {
  try {
    acao();
  } catch (...) {
    TrataExcecaoAtual();
  }
}

void ConfiguraFontes() {
  QFont::insertSubstitutions("Tahoma", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
  QFont::insertSubstitutions("Times New Roman", {"Liberation Serif", "DejaVu Serif"});
}

}  // namespace conciliacao::gui
