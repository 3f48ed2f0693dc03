// One application object for all the GUI tests, created on first use.
#pragma once

#include <QApplication>
#include <QString>
#include <ostream>

#include "app/TAplicacao.h"

namespace conciliacao::gui::teste {

inline QApplication& Aplicacao() {
  static int argc = 1;
  static char nome[] = "test_gui";
  static char* argv[] = {nome, nullptr};
  static TAplicacao* app = new TAplicacao(argc, argv);
  return *app;
}

}  // namespace conciliacao::gui::teste

// Lets GoogleTest print Qt strings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
