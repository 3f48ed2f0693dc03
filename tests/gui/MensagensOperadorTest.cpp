/*
 * Checks that MensagemOperador turns known error texts from the lower layers into Portuguese
 * guidance and returns any other text unchanged. Some known forms map to a fixed constant such as
 * kSemConexao. Others keep a path or a date taken from the input.
 */
#include <gtest/gtest.h>

#include "support/MensagensOperador.h"

namespace conciliacao::gui {
namespace {

// Texts from the lower layers become Portuguese that says what to do; any
// other text (already the operator's) passes unchanged.
TEST(MensagensOperador, KnownErrorsBecomePortugueseWithWhatToDo) {
  // Each case pairs an input (de) with the expected output (para). The last two are a Portuguese
  // text and an English text close to a known form, and both must pass through as they are.
  const struct {
    const char* de;
    const char* para;
  } casos[] = {
      {"Dataset cdsCor_Contas is closed", kSemConexao},
      {"Connection cannot be nil.  Make sure the connection has been opened.", kSemConexao},
      {"Invalid argument to date encode",
       "Data inválida (dia, mês ou ano fora do calendário): confira as datas do arquivo e "
       "carregue-o de novo"},
      {"Unable to write to /sem/pasta/conciliacao.ini",
       "Não foi possível gravar o arquivo /sem/pasta/conciliacao.ini: confira se a pasta existe e "
       "permite gravação"},
      {"'31/02/2024' is not a valid date", "'31/02/2024' não é uma data válida: use o formato dd/mm/aaaa"},
      {"Invalid data packet: no fields",
       "O servidor respondeu em formato inesperado: confira se o servidor é da mesma versão do "
       "programa"},
      {"Não foi possível conectar ao servidor 127.0.0.1:211: conexão recusada ou endereço inalcançável",
       "Não foi possível conectar ao servidor 127.0.0.1:211: conexão recusada ou endereço inalcançável"},
      {"The dataset cdsX is closed now", "The dataset cdsX is closed now"},
  };
  // Streaming c.de names the failing input, since every case runs inside this one test.
  for (const auto& c : casos) EXPECT_EQ(MensagemOperador(c.de), c.para) << c.de;
}

}  // namespace
}  // namespace conciliacao::gui
