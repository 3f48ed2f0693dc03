// What the server answers for as stored on SQLite: the file it opened and no
// other, a new database only where one was meant to be, and a read-only one
// that says so instead of failing each write with the database's words.
#include <sys/stat.h>
#include <unistd.h>

#include "ServerHarness.h"
#include "ServerProgram.h"
#include "data/model/UModel.h"
#include "data/sql/uObjSQL.h"

namespace conciliacao::server::testing {
namespace {

json Registration() {
  auto registration = CreateObject("TCOR_REG_OFX");
  registration->SetPropertyValue("Codigo_do_Banco", "237");
  registration->SetPropertyValue("Ocorrencia", "TARIFA PACOTE SERVICOS");
  registration->SetPropertyValue("Codigo_Plano_Conta", "3.1.01.001");
  return json::parse(TClasseBase::ObjectToJSON(registration.get()));
}

Answer Insert(int port) {
  return PostRaw(port, "/datasnap/rest/TServerMethods1/Cor_Reg_OFX_Inserir",
                 json{{"_parameters", json::array({Registration()})}}.dump());
}

Answer Update(int port) {
  return PostRaw(port, "/datasnap/rest/TServerMethods1/Cor_Reg_OFX_Atualizar",
                 json{{"_parameters", json::array({Registration(), 1})}}.dump());
}

Answer ReadRegistrations(int port) {
  auto command = std::make_unique<TObjSQL>(TTipoComando::tcSelect);
  command->Comando().AddTabela("COR_REG_OFX");
  return PostRaw(port, "/datasnap/rest/TServerMethods1/GetDados",
                 json{{"_parameters", json::array({Serializa(std::move(command))})}}.dump());
}

std::string ErrorOf(const Answer& answer) {
  return answer.body.is_object() && answer.body.contains("error") ? answer.body["error"].get<std::string>() : "";
}

// A write that would land in a file nobody will open again is refused, and
// every later one too, until the server starts again on what is there.
TEST(StoredFileTest, WritesAreRefusedOnceTheFileIsRemovedOrReplaced) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases = {
      {"removed", [](const fs::path& file) { fs::remove(file); }},
      {"replaced by a copy moved over it",
       [](const fs::path& file) {
         const fs::path copy = file.string() + ".copia";
         fs::copy_file(file, copy);
         fs::rename(copy, file);
       }},
      // The journal holds the writes not yet copied into the file: without
      // it they are gone at the next start, however they were answered.
      {"its journal removed",
       [](const fs::path& file) {
         fs::remove(file.string() + "-wal");
         fs::remove(file.string() + "-shm");
       }},
      {"its journal replaced by a copy moved over it",
       [](const fs::path& file) {
         const fs::path wal = file.string() + "-wal", copy = file.string() + "-wal.copia";
         fs::copy_file(wal, copy);
         fs::rename(copy, wal);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDatabase scratch("sqlite");
    const fs::path file = scratch.Folder() / "dados.db";
    {
      RunningServer server(scratch.Url());
      ASSERT_EQ(Insert(server.Port()).status, 200);
      c.change(file);
      for (int i = 0; i < 2; ++i) {
        for (const Answer& refused : {Insert(server.Port()), Update(server.Port())}) {
          EXPECT_EQ(refused.status, 503) << refused.body.dump();
          EXPECT_NE(ErrorOf(refused).find("apagado ou substituído"), std::string::npos) << refused.body.dump();
        }
      }
      EXPECT_NE(server.LogText().find("Cor_Reg_OFX_Inserir 503"), std::string::npos) << server.LogText();
      EXPECT_NE(server.LogText().find("reiniciado"), std::string::npos) << server.LogText();
    }
    // Started again, the server takes the file that is there now.
    RunningServer restarted(scratch.Url());
    EXPECT_EQ(Insert(restarted.Port()).status, 200);
  }
}

// A write answered as stored is on the disk: every connection of the server
// commits with the journal flushed (synchronous=FULL, 2), not only written
// (NORMAL, 1), which a power cut could undo.
TEST(StoredFileTest, CommitsWaitForTheDisk) {
  ScratchDatabase scratch("sqlite");
  auto database = OpenDatabase(scratch.Url());
  for (int i = 0; i < 2; ++i) {
    auto connection = database->Connect();
    auto rows = connection->Query("PRAGMA synchronous");
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Integer(0), 2);
  }
}

// A missing file becomes a new database only in a folder that exists, and
// the start-up says so; a mistyped path is an error.
TEST(StoredFileTest, ANewDatabaseIsCreatedOnlyInAFolderThatExistsAndSaysSo) {
  ScratchDatabase scratch("sqlite");
  const auto errors = scratch.Folder() / "servidor.log";
  const std::string missing_folder = (scratch.Folder() / "volume" / "conciliacao.db").string();
  EXPECT_EQ(Program({"--db", "sqlite:" + missing_folder, "--port", "0"}, errors).Wait(10), 1);
  EXPECT_NE(ReadFile(errors).find("a pasta " + (scratch.Folder() / "volume").string() + " do banco não existe"),
            std::string::npos)
      << ReadFile(errors);
  EXPECT_FALSE(std::filesystem::exists(scratch.Folder() / "volume"));

  const std::string file = (scratch.Folder() / "dados.db").string();
  for (bool fresh : {true, false}) {
    Program program({"--db", "sqlite:" + file, "--port", "0"}, errors);
    ASSERT_GT(ListeningPort(errors), 0) << ReadFile(errors);
    EXPECT_EQ(ReadFile(errors).find("banco novo criado em " + file) != std::string::npos, fresh)
        << ReadFile(errors);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10), 0);
  }
}

// A database the server may only read is served for reading, with a warning
// at start, and each write is refused saying why.
TEST(StoredFileTest, AReadOnlyDatabaseStartsWithAWarningAndRefusesWrites) {
  ScratchDatabase scratch("sqlite");
  {
    RunningServer server(scratch.Url());
    ASSERT_EQ(Insert(server.Port()).status, 200);
  }
  const auto file = scratch.Folder() / "dados.db";
  ::chmod(file.c_str(), 0444);
  // The superuser writes whatever the permissions say: the server then runs
  // as the unprivileged user, in a folder where SQLite may keep its index of
  // the journal, as it may beside any database it reads.
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is needed as root";
    launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ::chmod(scratch.Folder().c_str(), 0777);
  }
  const auto errors = scratch.Folder() / "servidor.log";
  Program program({"--db", scratch.Url(), "--port", "0"}, errors, launcher);
  const int port = ListeningPort(errors);
  ASSERT_GT(port, 0) << ReadFile(errors);
  EXPECT_NE(ReadFile(errors).find("ATENÇÃO: o banco " + file.string() + " está só para leitura"), std::string::npos)
      << ReadFile(errors);

  const Answer read = ReadRegistrations(port);
  EXPECT_EQ(read.status, 200) << read.body.dump();
  for (const Answer& refused : {Insert(port), Update(port)}) {
    EXPECT_EQ(refused.status, 503) << refused.body.dump();
    EXPECT_NE(ErrorOf(refused).find("está só para leitura"), std::string::npos) << refused.body.dump();
  }
}

}  // namespace
}  // namespace conciliacao::server::testing
