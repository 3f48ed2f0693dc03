/*
 * Tests TIniFile and the IP mask helpers against real files in a temporary folder. Each test
 * writes raw bytes to a file, or removes it, and then checks what ReadString returns, what
 * WriteString leaves on disk, and which exception a failed write raises. The mask tests are pure
 * string checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/IniFile.h"

using namespace conciliacao;

namespace {

// Groups every file under a folder named after the process id, so separate test processes do not
// share files. The folder is created if missing and never removed.
std::string TempFile(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The input mixes CRLF endings, blanks around key and value, a quoted value, a Windows-1252 byte
// and the same key in another section. The checks show that section and key lookup ignore case,
// blanks and quotes are stripped, the byte comes back as "Serviço", and only the requested section
// is searched.
TEST(IniFile, ReadsLikeWindowsProfiles) {
  auto path = TempFile("read.ini");
  std::ofstream(path, std::ios::binary)
      << "[outra]\r\nhostname=nao\r\n[Conexao]\r\n  HostName   =  \"10.0.0.5\" \r\nporta= 2110\r\n"
         "descricao=Servi\xe7o\r\n";
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("CONEXAO", "hostname", "127.0.0.1"), "10.0.0.5");
  EXPECT_EQ(ini.ReadString("conexao", "PORTA", "211"), "2110");
  EXPECT_EQ(ini.ReadString("CONEXAO", "descricao", ""), "Serviço");
  EXPECT_EQ(ini.ReadString("CONEXAO", "outra", "x"), "x");
  EXPECT_EQ(ini.ReadString("NADA", "hostname", "127.0.0.1"), "127.0.0.1");
}

// The file is removed first so the object starts with no file. The write with "HOSTNAME" replaces
// the existing key in place, name case included, and keeps it before "porta". The file is written
// with CRLF, and a fresh TIniFile reads the value back.
TEST(IniFile, MissingFileGivesDefaultsAndWritingCreatesIt) {
  auto path = TempFile("new.ini");
  std::filesystem::remove(path);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("CONEXAO", "porta", "211"), "211");
  ini.WriteString("CONEXAO", "hostname", "127.0.0.1");
  ini.WriteString("CONEXAO", "porta", "211");
  ini.WriteString("conexao", "HOSTNAME", "192.168.0.9");
  EXPECT_EQ(ReadAll(path), "[CONEXAO]\r\nHOSTNAME=192.168.0.9\r\nporta=211\r\n");
  EXPECT_EQ(TIniFile(path).ReadString("CONEXAO", "hostname", ""), "192.168.0.9");
}

// A 3000-character value is read back cut to 2047 characters. Writing into a folder that does not
// exist raises EIniFileException, whose message carries the full path.
TEST(IniFile, LongValuesAreCutAndUnwritableFilesRaise) {
  auto path = TempFile("long.ini");
  std::ofstream(path, std::ios::binary) << "[A]\nk=" << std::string(3000, 'x') << "\n";
  EXPECT_EQ(TIniFile(path).ReadString("A", "k", "").size(), 2047u);
  TIniFile bad("/nonexistent-folder/conciliacao.ini");
  try {
    bad.WriteString("CONEXAO", "porta", "211");
    FAIL() << "expected an error";
  } catch (const EIniFileException& e) {
    EXPECT_STREQ(e.what(), "Unable to write to /nonexistent-folder/conciliacao.ini");
  }
}

// RemoveMascaraIP drops the blanks in each group and always yields four groups, so "10 .1" becomes
// "10.1..". AplicaMascaraIP pads each group with blanks to three characters, and empty input stays
// empty.
TEST(MascaraIP, RemoveAndApply) {
  struct Case {
    const char* masked;
    const char* plain;
  } cases[] = {
      {"192.168.1  .10 ", "192.168.1.10"},
      {"   .   .   .   ", "..."},
      {"127.0  .0  .1  ", "127.0.0.1"},
      {"10 .1", "10.1.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.masked);
    EXPECT_EQ(RemoveMascaraIP(c.masked), c.plain);
  }
  EXPECT_EQ(AplicaMascaraIP("..."), "   .   .   .   ");
  EXPECT_EQ(AplicaMascaraIP("1.2.3.4"), "1  .2  .3  .4  ");
  EXPECT_EQ(AplicaMascaraIP(""), "");
}
