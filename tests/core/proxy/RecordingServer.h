// A small HTTP server for tests of the client side of the wire: it listens on
// a free port of 127.0.0.1, answers each server method with a fixed answer
// and records every request it receives.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace conciliacao::testing {

class RecordingServer {
 public:
  struct Request {
    std::string method;  // the last segment of the path ("GetDados")
    std::string path;
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::string body;
  };

  RecordingServer() {
    // The connection check at opening asks for the data folder.
    Answer("GetDiretorio", R"({"result":["C:\\Dados\\Empresa"]})");
    server_.set_tcp_nodelay(true);
    server_.Post(R"(/datasnap/rest/TServerMethods1/([A-Za-z0-9_]+))",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   const std::string method = req.matches[1];
                   Reply answer;
                   {
                     std::lock_guard<std::mutex> lock(mutex_);
                     requests_.push_back({method, req.path, req.body});
                     auto it = answers_.find(method);
                     if (it == answers_.end()) {
                       answer = {404, R"({"error":"Método desconhecido: )" + method + "\"}"};
                     } else {
                       answer = it->second;
                     }
                   }
                   if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
                   res.status = answer.status;
                   res.set_content(answer.body, "application/json");
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~RecordingServer() {
    server_.stop();
    thread_.join();
  }

  int Port() const { return port_; }

  // Sets the answer of `method` (a JSON body, 200 unless told otherwise).
  void Answer(const std::string& method, const std::string& body, int status = 200) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[method] = {status, body};
  }

  // Every handler waits this long before answering.
  void SetDelay(std::chrono::milliseconds delay) { delay_ = delay; }

  std::vector<Request> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> answers_;
  std::vector<Request> requests_;
  std::chrono::milliseconds delay_{0};
};

}  // namespace conciliacao::testing
