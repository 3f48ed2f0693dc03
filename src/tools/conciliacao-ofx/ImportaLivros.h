// The command line's import of a company's books and its opening balance:
// --importar, --importacoes, --desfazer-importacao, --saldo-inicial.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace conciliacao {

// The exit status when `args` ask for one of these operations; nullopt when
// they ask for something else.
std::optional<int> RunImportOperation(const std::vector<std::string>& args, FILE* out, FILE* err);

}  // namespace conciliacao
