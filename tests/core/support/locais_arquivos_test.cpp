/*
 * Tests how the program finds its settings file, log folder and resource folder. LocaisArquivos is
 * given a writable flag and an injected environment reader instead of the real environment. With a
 * writable program folder, everything sits beside the program. Otherwise the settings go under
 * XDG_CONFIG_HOME and the logs under XDG_DATA_HOME, each falling back to HOME. PreparaIniGravacao
 * must be called before the first write: it makes the user's folder and seeds the user's file from
 * the administrator's. PastaGravavel and PastaRecursos are probed against real folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/LocaisArquivos.h"

using namespace conciliacao;
namespace fs = std::filesystem;

namespace {

// Removes leftovers of an earlier run before creating the folder. The destructor gives the owner
// full rights back first, because one test makes the folder read-only. It passes an error_code so
// cleanup never throws from a destructor.
struct PastaTemporaria {
  fs::path caminho;
  explicit PastaTemporaria(const std::string& nome)
      : caminho(fs::temp_directory_path() / (nome + "-" + std::to_string(::getpid()))) {
    fs::remove_all(caminho);
    fs::create_directories(caminho);
  }
  ~PastaTemporaria() {
    std::error_code ec;
    fs::permissions(caminho, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(caminho, ec);
  }
  std::string operator/(const std::string& nome) const { return (caminho / nome).string(); }
};

// Creates the parent folders first, so a file can be dropped at nested paths such as
// "bin/conciliacao.ini".
void Grava(const std::string& arquivo, const std::string& texto) {
  fs::create_directories(fs::path(arquivo).parent_path());
  std::ofstream(arquivo, std::ios::binary) << texto;
}

std::string Le(const std::string& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The lambda owns the map by move, so the c_str pointers it returns stay valid as long as the
// reader lives. Names not in the map give nullptr, as an unset variable does.
TLeAmbiente Ambiente(std::map<std::string, std::string> valores) {
  return [valores = std::move(valores)](const char* nome) -> const char* {
    auto it = valores.find(nome);
    return it == valores.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace

// Writable means ini and logs beside the program. Otherwise the HOME/.config and HOME/.local/share
// defaults apply. Absolute XDG values replace them, and a trailing slash in XDG_DATA_HOME is not
// doubled. A relative or empty value falls back to HOME.
TEST(LocaisArquivos, FollowTheProgramFolderOrTheUsersXdgFolders) {
  PastaTemporaria base("locais-arquivos");
  const std::string programa = base / "programa";
  fs::create_directories(programa);
  const std::string casa = base / "casa";
  struct Caso {
    const char* nome;
    bool gravavel;
    std::map<std::string, std::string> ambiente;
    std::string ini, logs;
  } casos[] = {
      {"copied folder", true, {{"HOME", casa}}, programa + "/conciliacao.ini", programa + "/"},
      {"installed, XDG unset", false, {{"HOME", casa}},
       casa + "/.config/conciliacao/conciliacao.ini", casa + "/.local/share/conciliacao/"},
      {"installed, XDG set", false,
       {{"HOME", casa}, {"XDG_CONFIG_HOME", base / "cfg"}, {"XDG_DATA_HOME", base / "dados/"}},
       base / "cfg/conciliacao/conciliacao.ini", base / "dados/conciliacao/"},
      // The XDG rules say a relative value is to be ignored.
      {"installed, XDG relative", false,
       {{"HOME", casa}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}},
       casa + "/.config/conciliacao/conciliacao.ini", casa + "/.local/share/conciliacao/"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // With no administrator's file beside the program, the read and write paths are the same file.
    const TLocaisArquivos l = LocaisArquivos(programa, "conciliacao.ini", c.gravavel, Ambiente(c.ambiente));
    EXPECT_EQ(l.IniGravacao, c.ini);
    EXPECT_EQ(l.IniLeitura, c.ini);
    EXPECT_EQ(l.PastaLogs, c.logs);
    EXPECT_EQ(l.AoLadoDoPrograma, c.gravavel);
  }
}

// The program folder holds a settings file but is not writable. Reading uses that administrator's
// file, while writing is aimed at the user's own path.
TEST(LocaisArquivos, TheAdministratorsFileIsReadUntilTheUserSavesTheirOwn) {
  PastaTemporaria base("locais-admin");
  const std::string programa = base / "bin";
  Grava(programa + "/conciliacao.ini", "[CONEXAO]\r\nhostname=10.0.0.5\r\n");
  const TLeAmbiente ambiente = Ambiente({{"HOME", base / "casa"}});

  TLocaisArquivos l = LocaisArquivos(programa, "conciliacao.ini", false, ambiente);
  EXPECT_EQ(l.IniLeitura, programa + "/conciliacao.ini");
  EXPECT_EQ(l.IniGravacao, base / "casa/.config/conciliacao/conciliacao.ini");

  // The first change starts the user's file from the administrator's, so the
  // settings the user did not touch are kept; the administrator's stays.
  PreparaIniGravacao(l);
  EXPECT_EQ(Le(l.IniGravacao), "[CONEXAO]\r\nhostname=10.0.0.5\r\n");
  Grava(l.IniGravacao, "[CONEXAO]\r\nhostname=10.0.0.9\r\n");
  // A second call must not overwrite the user's file once it exists.
  PreparaIniGravacao(l);
  EXPECT_EQ(Le(l.IniGravacao), "[CONEXAO]\r\nhostname=10.0.0.9\r\n");
  EXPECT_EQ(Le(programa + "/conciliacao.ini"), "[CONEXAO]\r\nhostname=10.0.0.5\r\n");

  // Once the user's file exists, recomputing the locations points reading at it.
  l = LocaisArquivos(programa, "conciliacao.ini", false, ambiente);
  EXPECT_EQ(l.IniLeitura, l.IniGravacao);
}

// With no file anywhere, preparing only creates the folder and copies nothing.
TEST(LocaisArquivos, PreparingWithoutAnyFileMakesOnlyTheFolder) {
  PastaTemporaria base("locais-vazio");
  const TLocaisArquivos l =
      LocaisArquivos(base / "bin", "conciliacao.ini", false, Ambiente({{"HOME", base / "casa"}}));
  PreparaIniGravacao(l);
  EXPECT_TRUE(fs::is_directory(base / "casa/.config/conciliacao"));
  EXPECT_FALSE(fs::exists(l.IniGravacao));

  // A folder where the user's folder should be is refused by name.
  PastaTemporaria outra("locais-bloqueado");
  // A regular file named .config stops the folder from being created. The error is a runtime_error
  // whose message contains the write path.
  Grava(outra / "casa/.config", "um arquivo, não uma pasta");
  const TLocaisArquivos bloqueado =
      LocaisArquivos(outra / "bin", "conciliacao.ini", false, Ambiente({{"HOME", outra / "casa"}}));
  try {
    PreparaIniGravacao(bloqueado);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(bloqueado.IniGravacao), std::string::npos) << e.what();
  }
}

// PastaGravavel decides by creating and removing a trial file in the folder. A missing folder
// gives false, and so does /proc.
TEST(PastaGravavel, TriesACreationThatHoldsForRootToo) {
  PastaTemporaria base("pasta-gravavel");
  EXPECT_TRUE(PastaGravavel(base.caminho.string()));
  EXPECT_TRUE(fs::is_empty(base.caminho)) << "the trial file was left behind";
  EXPECT_FALSE(PastaGravavel(base / "nao-existe"));
  // Not even root creates files in /proc: permission bits would say yes.
  EXPECT_FALSE(PastaGravavel("/proc"));
  // Root ignores permission bits, so the read-only case is only checked for other users.
  if (::geteuid() != 0) {
    fs::permissions(base.caminho, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(PastaGravavel(base.caminho.string()));
  }
}

// A folder with "imagens" is returned as given, plus a trailing slash. A bare "usr/bin/" stays as
// it is until "../share/conciliacao/Imagens" exists. From then on, that share folder is chosen.
TEST(PastaRecursos, BesideTheProgramOrTheInstalledShareFolder) {
  PastaTemporaria base("pasta-recursos");
  fs::create_directories(base / "copia/imagens");
  EXPECT_EQ(PastaRecursos(base / "copia"), base / "copia/");
  fs::create_directories(base / "usr/bin");
  EXPECT_EQ(PastaRecursos(base / "usr/bin/"), base / "usr/bin/");
  fs::create_directories(base / "usr/share/conciliacao/Imagens");
  EXPECT_EQ(PastaRecursos(base / "usr/bin/"), base / "usr/share/conciliacao/");
}
