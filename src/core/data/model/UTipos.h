// Enumerations shared by the command objects, the dataset helpers and the
// controllers, with the words the serialised command object carries.
#pragma once

#include <array>
#include <string_view>

namespace conciliacao {

enum class TOperador {
  toIgual, toMaiorQue, toMenorQue, toDiferente, toMaiorOuIgual, toMenorOuIgual,
  toOr, toAnd, toLike, toIn
};

enum class TTipoComando { tcSelect, tcInsert, tcUpdate, tcDelete };

enum class TTipoCampo { tpcString, tpcInteger, tpcDouble, tpcData };

// Text of each operator in the serialised form, by ordinal value.
inline constexpr std::array<std::string_view, 10> kOperadorPalavras = {
    "=", ">", "<", "<>", ">=", "<=", "or", "and", "like", "in"};

// Text of each column kind in the serialised form, by ordinal value.
inline constexpr std::array<std::string_view, 4> kTipoCampoPalavras = {
    "tpcString", "tpcInteger", "tpcDouble", "tpcData"};

}  // namespace conciliacao
