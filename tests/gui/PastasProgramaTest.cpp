// Where the real client program keeps its INI file and logs, asked through
// "conciliacao --pastas" from a copy of the program in a folder it may write
// and in one it may not.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Le(const fs::path& arquivo) {
  std::ifstream f(arquivo);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Copia {
  fs::path base;
  fs::path programa;
  explicit Copia(const std::string& nome)
      : base(fs::temp_directory_path() / (nome + "-" + std::to_string(::getpid()))) {
    fs::remove_all(base);
    fs::create_directories(base / "bin");
    programa = base / "bin" / "conciliacao";
    fs::copy_file(fs::path(CONCILIACAO_BIN_DIR) / "conciliacao", programa);
    fs::permissions(base, fs::perms::all);  // the user "nobody" reaches the folders below
  }
  ~Copia() {
    std::error_code ec;
    fs::permissions(base / "bin", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base, ec);
  }
  // Runs "conciliacao --pastas" as `prefixo` (a user switch or nothing) with
  // the user's folders under base/casa.
  std::string Pastas(const std::string& prefixo) const {
    const fs::path saida = base / "saida";
    const std::string cmd = prefixo + "env HOME='" + (base / "casa").string() +
                            "' XDG_CONFIG_HOME= XDG_DATA_HOME='" + (base / "dados").string() +
                            "' CONCILIACAO_INI= '" + programa.string() + "' --pastas >'" +
                            saida.string() + "' 2>&1";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Le(saida);
    return Le(saida);
  }
};

TEST(PastasDoPrograma, AWritableFolderKeepsTheIniAndLogsBesideTheProgram) {
  if (!fs::exists(fs::path(CONCILIACAO_BIN_DIR) / "conciliacao")) GTEST_SKIP() << "client not built";
  Copia copia("pastas-gravavel");
  const std::string bin = (copia.base / "bin").string();
  EXPECT_EQ(copia.Pastas(""), "ini: " + bin + "/conciliacao.ini\n" +
                                  "ini gravado: " + bin + "/conciliacao.ini\n" +
                                  "logs: " + bin + "/Logs/\n" + "imagens: (não encontradas)\n");
}

TEST(PastasDoPrograma, AFolderItCannotWriteSendsThemToTheUsersFolders) {
  if (!fs::exists(fs::path(CONCILIACAO_BIN_DIR) / "conciliacao")) GTEST_SKIP() << "client not built";
  Copia copia("pastas-somente-leitura");
  // An administrator's default beside the installed program.
  std::ofstream(copia.base / "bin" / "conciliacao.ini") << "[CONEXAO]\nhostname=10.0.0.5\n";
  std::string prefixo;
  if (::geteuid() == 0) {
    // Root writes through any permission bits: the program runs as "nobody",
    // for whom a folder of root's with mode 0755 is closed.
    if (std::system("runuser -u nobody -- true 2>/dev/null") != 0) GTEST_SKIP() << "no user nobody";
    prefixo = "runuser -u nobody -- ";
  } else {
    fs::permissions(copia.base / "bin", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  }
  const std::string base = copia.base.string();
  EXPECT_EQ(copia.Pastas(prefixo), "ini: " + base + "/bin/conciliacao.ini\n" +
                                       "ini gravado: " + base + "/casa/.config/conciliacao/conciliacao.ini\n" +
                                       "logs: " + base + "/dados/conciliacao/Logs/\n" +
                                       "imagens: (não encontradas)\n");
}

}  // namespace
