// The opening of a test against the real demo server, written once: the test
// is skipped when conciliacao-server is not built; otherwise its own server
// is started (its scratch folder named after the test) and the body runs only
// when the server is up.
//
// `T` is what the test opens over the server: the server itself
// (DemoServer, the default), a whole session (DemoSession), or a test's own
// scenario holding one. It is made from a name, and ServidorDe() finds the
// server in it (its Servidor()).
//
//   using ConciliacaoOfxConciliar = teste::WithDemoServer<>;
//   TEST_F(ConciliacaoOfxConciliar, ...) { ... Servidor().Porta() ... }
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/DemoServer.h"

namespace teste {

inline DemoServer& ServidorDe(DemoServer& s) { return s; }
template <class Demo>
DemoServer& ServidorDe(Demo& d) {
  return d.Servidor();
}

// "Suite-Teste" of the running test, usable as part of a folder's name.
inline std::string NomeDoTeste() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string nome = std::string(info->test_suite_name()) + "-" + info->name();
  std::replace(nome.begin(), nome.end(), '/', '-');
  return nome;
}

template <class T = DemoServer>
class WithDemoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DemoServer::Existe()) GTEST_SKIP() << "conciliacao-server not built";
    demo_ = std::make_unique<T>(NomeDoTeste());
    ASSERT_TRUE(Servidor().Rodando());
  }

  T& Demo() { return *demo_; }
  DemoServer& Servidor() { return ServidorDe(*demo_); }

 private:
  std::unique_ptr<T> demo_;
};

}  // namespace teste
