/*
 * Decides where the INI file and the logs live. Everything goes beside the program when a test
 * file can be created in its folder, else under the user's XDG folders. LocaisDoPrograma feeds the
 * running program's folder and name into LocaisArquivos. PreparaIniGravacao must run before the
 * first write to the user's INI file: it makes the folder and copies the INI file read so far.
 */
#include "support/LocaisArquivos.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/uBibliot.h"

namespace conciliacao {

namespace {

namespace fs = std::filesystem;

// Appends '/' when the path does not end in one; an empty path becomes "/".
std::string ComBarra(std::string pasta) {
  if (pasta.empty() || pasta.back() != '/') pasta += '/';
  return pasta;
}

std::string PastaPessoal(const TLeAmbiente& ambiente) {
  // HOME counts only when it is set and not empty; the password database comes next, then "/".
  if (const char* home = ambiente("HOME"); home && *home) return home;
  // Services and "su" without a login may leave HOME unset.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// $variavel when it holds an absolute path, else ~/<padrao>; ends in "/".
std::string PastaXdg(const TLeAmbiente& ambiente, const char* variavel, const char* padrao) {
  // Only a value starting with '/' is taken. With XDG_CONFIG_HOME unset and HOME "/h", the result
  // is "/h/.config/".
  if (const char* valor = ambiente(variavel); valor && valor[0] == '/') return ComBarra(valor);
  return ComBarra(ComBarra(PastaPessoal(ambiente)) + padrao);
}

bool Existe(const std::string& arquivo) {
  std::error_code ec;
  // The error_code form makes a path that cannot be examined count as absent instead of throwing.
  return fs::is_regular_file(arquivo, ec);
}

}  // namespace

TLocaisArquivos LocaisArquivos(const std::string& pastaPrograma, const std::string& nomeIni,
                               bool pastaGravavel, const TLeAmbiente& ambiente) {
  // An empty function falls back to the process environment through getenv.
  const TLeAmbiente le = ambiente ? ambiente : TLeAmbiente([](const char* n) { return std::getenv(n); });
  TLocaisArquivos locais;
  const std::string aoLado = ComBarra(pastaPrograma) + nomeIni;
  if (pastaGravavel) {
    locais.IniLeitura = locais.IniGravacao = aoLado;
    locais.PastaLogs = ComBarra(pastaPrograma);
    locais.AoLadoDoPrograma = true;
    return locais;
  }
  locais.IniGravacao = PastaXdg(le, "XDG_CONFIG_HOME", ".config") + "conciliacao/conciliacao.ini";
  locais.PastaLogs = PastaXdg(le, "XDG_DATA_HOME", ".local/share") + "conciliacao/";
  // The INI file beside the program is read only while the user's own file does not exist.
  locais.IniLeitura = (!Existe(locais.IniGravacao) && Existe(aoLado)) ? aoLado : locais.IniGravacao;
  return locais;
}

bool PastaGravavel(const std::string& pasta) {
  // access(W_OK) answers from the permission bits, which root ignores and a
  // read-only mount or a full disk override: only creating a file tells.
  std::string modelo = ComBarra(pasta) + ".conciliacao-teste-XXXXXX";
  // mkstemp needs a writable, NUL-ended buffer whose XXXXXX it replaces. The file it creates is
  // closed and removed at once.
  std::vector<char> nome(modelo.begin(), modelo.end());
  nome.push_back('\0');
  const int fd = ::mkstemp(nome.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(nome.data());
  return true;
}

TLocaisArquivos LocaisDoPrograma() {
  std::error_code ec;
  // The program name comes from the /proc/self/exe link; when that cannot be read, it is
  // "conciliacao".
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const std::string nome = ec ? std::string("conciliacao") : exe.filename().string();
  const std::string pasta = DiretorioAplicacao();
  return LocaisArquivos(pasta, nome + ".ini", PastaGravavel(pasta));
}

std::string PastaRecursos(const std::string& pastaPrograma) {
  const std::string pasta = ComBarra(pastaPrograma);
  if (!FindPathIgnoringCase(pasta, "Imagens").empty()) return pasta;
  std::error_code ec;
  // ComBarra left a trailing '/', so the first parent_path only drops it: "/usr/bin/" gives
  // "/usr/bin", then "/usr", and so "/usr/share/conciliacao".
  const fs::path instalada = fs::path(pasta).parent_path().parent_path() / "share" / "conciliacao";
  if (fs::is_directory(instalada, ec)) return ComBarra(instalada.lexically_normal().string());
  return pasta;
}

void PreparaIniGravacao(const TLocaisArquivos& locais) {
  // Returns at once when the user's file exists, so an existing file is never overwritten by a
  // copy.
  if (Existe(locais.IniGravacao)) return;
  std::error_code ec;
  fs::create_directories(fs::path(locais.IniGravacao).parent_path(), ec);
  // The copy is made only when the folder could be made and a different INI file exists.
  // skip_existing leaves alone a file that appeared meanwhile, and an error in either step raises.
  if (!ec && locais.IniLeitura != locais.IniGravacao && Existe(locais.IniLeitura))
    fs::copy_file(locais.IniLeitura, locais.IniGravacao, fs::copy_options::skip_existing, ec);
  if (ec) {
    throw std::runtime_error("Não foi possível criar o arquivo \"" + locais.IniGravacao +
                             "\": " + ec.message());
  }
}

}  // namespace conciliacao
