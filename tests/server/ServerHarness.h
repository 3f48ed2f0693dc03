// A real server on a free loopback port for each test, over a fresh SQLite
// file or a fresh PostgreSQL schema (CONCILIACAO_PG_URL), and an HTTP client
// that calls its methods the way the desktop client's proxy does.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "DemoData.h"
#include "ScratchDatabase.h"
#include "HttpServer.h"
#include "ServerMethods.h"
#include "SqlDatabase.h"

namespace conciliacao::server::testing {

using nlohmann::json;

struct Answer {
  int status = 0;
  json body;
};

// Runs a server in this process until destroyed.
class RunningServer {
 public:
  RunningServer(const std::string& url, HttpOptions options = {},
                size_t answerBudget = ServerMethods::kDefaultAnswerBudget) {
    database_ = OpenDatabase(url);
    methods_ = std::make_unique<ServerMethods>(*database_, "", answerBudget);
    methods_->PrepareDatabase();
    server_ = std::make_unique<HttpServer>(*methods_, log_, options);
    port_ = server_->Bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->Serve(); });
    for (int i = 0; i < 500 && !server_->IsRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~RunningServer() {
    server_->Stop();
    thread_.join();
  }
  int Port() const { return port_; }
  SqlDatabase& Database() { return *database_; }
  ServerMethods& Methods() { return *methods_; }
  std::string LogText() const { return log_.str(); }

 private:
  std::unique_ptr<SqlDatabase> database_;
  std::unique_ptr<ServerMethods> methods_;
  std::ostringstream log_;
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::thread thread_;
};

inline Answer PostRaw(int port, const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30);
  auto response = client.Post(path.c_str(), body, "application/json");
  Answer answer;
  if (!response) return answer;
  answer.status = response->status;
  answer.body = json::parse(response->body, nullptr, false);
  return answer;
}

// The fixture of every server test, run once per backend.
class ServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDatabase>(GetParam());
    if (scratch_->Url().empty()) GTEST_SKIP() << scratch_->Skip();
    server_ = std::make_unique<RunningServer>(scratch_->Url(), Options());
  }
  void TearDown() override {
    server_.reset();
    scratch_.reset();
  }
  virtual HttpOptions Options() const { return {}; }

  // Parameters as a list, so that a single object parameter stays one
  // element (a braced single json would be copied, not wrapped).
  Answer Post(const std::string& method, const std::vector<json>& parameters) {
    json body = json::object();
    body["_parameters"] = json::array();
    for (const json& parameter : parameters) body["_parameters"].push_back(parameter);
    return PostRaw(server_->Port(), "/datasnap/rest/TServerMethods1/" + method, body.dump());
  }
  // The result of a call that must succeed.
  json Result(const std::string& method, const std::vector<json>& parameters) {
    Answer answer = Post(method, parameters);
    EXPECT_EQ(answer.status, 200) << method << ": " << answer.body.dump();
    if (answer.status != 200) return json();
    return answer.body["result"][0];
  }

  // What a client sends to close `account` up to `end` on a statement
  // without lines whose balance is the book's less its outstanding entries
  // (a difference of zero), as the server works the proof out now.
  json CloseFigures(const std::string& account, const std::string& end) {
    const json proof = Result("GetFechamento", {account, end, "[]"});
    const double book = proof.value("SaldoSistema", 0.0), outstanding = proof.value("SomaPendentesSistema", 0.0);
    return {{"SaldoExtrato", book - outstanding}, {"SaldoSistema", book}, {"SomaPendentesSistema", outstanding},
            {"SomaPendentesExtrato", 0}, {"Diferenca", 0}, {"Linhas", json::array()}};
  }

  std::unique_ptr<ScratchDatabase> scratch_;
  std::unique_ptr<RunningServer> server_;
};

// A server whose database holds the demo company.
class DemoServerTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    auto connection = server_->Methods().Pool().Acquire();
    ASSERT_TRUE(SeedDemoData(*connection, server_->Database()));
  }
};

// The rows of a data packet as objects keyed by field name.
inline std::vector<json> PacketRows(const json& packet) {
  std::vector<json> rows;
  for (const json& row : packet.at("rows")) {
    json named = json::object();
    for (size_t i = 0; i < row.size(); ++i) named[packet["fields"][i]["name"].get<std::string>()] = row[i];
    rows.push_back(named);
  }
  return rows;
}

// The field description of a data packet, by name (null when absent).
inline json PacketField(const json& packet, const std::string& name) {
  for (const json& field : packet.at("fields")) {
    if (field["name"] == name) return field;
  }
  return json();
}

inline std::string BackendName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

#define CONCILIACAO_SERVER_BACKENDS(Suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::Values("sqlite", "postgresql"),     \
                           ::conciliacao::server::testing::BackendName)

}  // namespace conciliacao::server::testing
