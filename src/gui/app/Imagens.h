// The picture files read from disk: the folder "Imagens" beside the program
// (its letter case does not matter), or in /usr/share/conciliacao of an
// installed program. Every picture is optional.
#pragma once

#include <string>

namespace conciliacao::gui {

// The folder that holds "Imagens"; PastaRecursos of the application folder
// unless set.
// Tests point it elsewhere; an empty text restores the default.
void DefinePastaBase(const std::string& pasta);
std::string PastaBase();

// Full name of picture `nome` inside the picture folder, or "" when the
// folder or the file is missing.
std::string ArquivoImagem(const std::string& nome);

}  // namespace conciliacao::gui
