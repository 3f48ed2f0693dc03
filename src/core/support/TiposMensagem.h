// Kinds, buttons and results of the operator's message dialog, and the
// interface through which a question reaches whoever answers it: the dialog
// in the desktop client, the command line's options in a headless run, a
// test. Workflows of core ask "Confirma ...?" through it and never see a
// window.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace conciliacao {

enum class TTipoMensagem { MsAtencao = 0, MsErro = 1, MsInformacao = 2, MsConfirmacao = 3, MsSimples = 4 };

enum class TBotoesMensagem {
  BtSim = 0, BtNao, BtOk, BtCancelar, BtAborte, BtRepetir, BtIgnorar, BtTudo, BtTudoNao,
  BtTudoSim, BtAjuda
};
constexpr int kQuantidadeBotoes = 11;

// A set of buttons, bit n = member n.
class TMsgBotoes {
 public:
  constexpr TMsgBotoes() = default;
  constexpr TMsgBotoes(std::initializer_list<TBotoesMensagem> botoes) {
    for (auto b : botoes) mascara_ |= Bit(b);
  }
  static constexpr TMsgBotoes DaMascara(uint16_t mascara) {
    TMsgBotoes b;
    b.mascara_ = mascara & 0x07FF;
    return b;
  }
  constexpr bool Contem(TBotoesMensagem b) const { return (mascara_ & Bit(b)) != 0; }
  constexpr uint16_t Mascara() const { return mascara_; }
  constexpr bool operator==(const TMsgBotoes&) const = default;

 private:
  static constexpr uint16_t Bit(TBotoesMensagem b) {
    return static_cast<uint16_t>(1u << static_cast<int>(b));
  }
  uint16_t mascara_ = 0;
};

// The usual dialog results.
enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
  mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

// One message as the dialog would show it.
struct TPedidoMensagem {
  std::string Texto;
  TTipoMensagem Tipo = TTipoMensagem::MsSimples;
  TMsgBotoes Botoes;
  int Ajuda = 0;
  // Enter answers "Não" (the default button is Não, not Sim): for a
  // question whose yes is the unusual, risky answer.
  bool PadraoNao = false;
};

// Answers messages in place of the operator (tests, runs without a screen).
// While one is installed, no message window opens.
class IRespondeMensagens {
 public:
  virtual ~IRespondeMensagens() = default;
  // Returns the modal result the operator would have given.
  virtual int Responde(const TPedidoMensagem& pedido) = 0;
};

// Which answer a question gives to Enter.
enum class TRespostaPadrao { Sim, Nao };

// A yes/no question as the message dialog asks it (kind confirmation,
// buttons Sim and Não, help context 0): true only for the answer yes.
inline bool ConfirmaGeral(IRespondeMensagens& quem_responde, const std::string& texto,
                          TRespostaPadrao padrao = TRespostaPadrao::Sim) {
  TPedidoMensagem pedido;
  pedido.Texto = texto;
  pedido.Tipo = TTipoMensagem::MsConfirmacao;
  pedido.Botoes = TMsgBotoes{TBotoesMensagem::BtSim, TBotoesMensagem::BtNao};
  pedido.PadraoNao = padrao == TRespostaPadrao::Nao;
  return quem_responde.Responde(pedido) == mrYes;
}

}  // namespace conciliacao
