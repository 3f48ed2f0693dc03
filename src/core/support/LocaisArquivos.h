// Where the desktop client keeps the files it writes: its INI file and its
// dated logs.
//
// A copied folder (the program and its pictures unpacked somewhere the user
// owns) keeps them beside the program, as it always did. An installed
// program lives in a folder its users cannot write (/usr/bin), so there they
// go to the user's own folders, following the XDG base-directory rules:
//   $XDG_CONFIG_HOME/conciliacao/conciliacao.ini (~/.config/... by default)
//   $XDG_DATA_HOME/conciliacao/                  (~/.local/share/... by default)
// An INI file that an administrator left beside an installed program is the
// default every user reads until the user's own file exists; the first
// change a user saves starts the user's file from a copy of it.
#pragma once

#include <functional>
#include <string>

namespace conciliacao {

struct TLocaisArquivos {
  // The INI file to read: the user's file when it exists, else the one beside
  // the program when that exists, else the user's file (still to be made).
  std::string IniLeitura;
  // The INI file that changes are written to.
  std::string IniGravacao;
  // The folder that gets the "Logs" folder of dated log files; ends in "/".
  std::string PastaLogs;
  // True when everything stays beside the program.
  bool AoLadoDoPrograma = false;
};

// Reads an environment variable; null when it is not set.
using TLeAmbiente = std::function<const char*(const char*)>;

// Decides the places for a program in `pastaPrograma` whose INI file beside
// it is `nomeIni` ("conciliacao.ini"). `pastaGravavel` is the answer of
// PastaGravavel(pastaPrograma); `ambiente` gives HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME (the process environment when empty). Relative XDG values are
// ignored, as the XDG rules say. Only the existence of the two INI files is
// looked at on disk; nothing is created.
TLocaisArquivos LocaisArquivos(const std::string& pastaPrograma, const std::string& nomeIni,
                               bool pastaGravavel, const TLeAmbiente& ambiente = {});

// True when a file can be created in `pasta` right now. Tried for real (a
// file is created and removed again), so it holds for any user, root
// included, whatever the permission bits, a read-only mount or a full disk.
bool PastaGravavel(const std::string& pasta);

// The places of the running program (DiretorioAplicacao(), its name + ".ini").
TLocaisArquivos LocaisDoPrograma();

// The folder that holds the program's read-only files ("Imagens"): the
// program's own folder when "Imagens" is there (a copied folder), else
// <prefix>/share/conciliacao/ of an installed program (/usr/bin ->
// /usr/share/conciliacao/) when that exists, else the program's folder.
std::string PastaRecursos(const std::string& pastaPrograma);

// Makes sure `locais.IniGravacao` exists before a change is written to it:
// when it is missing and differs from IniLeitura, its folder is created and
// it starts as a copy of IniLeitura (or empty). Raises std::runtime_error
// naming the file when that fails.
void PreparaIniGravacao(const TLocaisArquivos& locais);

}  // namespace conciliacao
