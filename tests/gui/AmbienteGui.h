// One application object for all the GUI tests, created on first use.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/TAplicacao.h"
#include "app/uDMConciliacao.h"

namespace conciliacao::gui::teste {

// The INI file the windows read and write while a test names none of its
// own: one per test process in the temporary folder, so that a window shown
// by a test (which keeps its size and place on closing) never writes beside
// the program, where tests running beside it and the demo read theirs.
inline std::string IniDoTeste() {
  static const std::string arquivo = [] {
    const auto caminho = std::filesystem::temp_directory_path() /
                         ("conciliacao-teste-" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(caminho);
    std::atexit([] {
      std::error_code ignorado;
      std::filesystem::remove(IniDoTeste(), ignorado);
    });
    return caminho.string();
  }();
  return arquivo;
}

inline QApplication& Aplicacao() {
  static int argc = 1;
  static char nome[] = "test_gui";
  static char* argv[] = {nome, nullptr};
  static TAplicacao* app = [] {
    DefineArquivoIni(IniDoTeste());
    return new TAplicacao(argc, argv);
  }();
  return *app;
}

}  // namespace conciliacao::gui::teste

// Lets GoogleTest print Qt strings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
