// A stand-in for the application server that misbehaves as a test tells it
// to (says nothing, trickles, sends another protocol, cuts its answer,
// announces a huge one), for tests of the client's transport and of the
// programs that use it. It listens on a loopback port the system picks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace teste {

// Serves one connection at a time, kept alive as the client asks; request i
// gets behaviours[i] (the last one for the rest), after it was read whole.
// A behaviour that ends the connection shuts it down.
class StandIn {
 public:
  using Behaviour = std::function<void(StandIn&, int fd)>;

  explicit StandIn(std::vector<Behaviour> behaviours) : behaviours_(std::move(behaviours)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~StandIn() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  bool Stopping() const { return stop_; }

  static void Send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
  // Waits until the client closes its end (or the stand-in stops, or 20 s).
  void UntilClientCloses(int fd) {
    for (int i = 0; i < 400 && !stop_; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[256];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
      }
    }
  }
  // Sends `text` a piece at a time, `pause` apart, until the client closes.
  void Trickle(int fd, const std::string& text, size_t piece, std::chrono::milliseconds pause) {
    for (size_t at = 0; at < text.size() && !stop_; at += piece) {
      if (::send(fd, text.data() + at, std::min(piece, text.size() - at), MSG_NOSIGNAL) <= 0) return;
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  void Run() {
    for (size_t served = 0; !stop_;) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      while (ReadRequest(fd)) behaviours_[std::min(served++, behaviours_.size() - 1)](*this, fd);
      ::close(fd);
    }
  }
  bool ReadRequest(int fd) {
    std::string request;
    char buffer[4096];
    for (;;) {
      const auto end = request.find("\r\n\r\n");
      const auto length = request.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos &&
          request.size() >= end + 4 + std::stoul(request.substr(length + 16))) {
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      request.append(buffer, static_cast<size_t>(n));
    }
  }

  std::vector<Behaviour> behaviours_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An HTTP answer with `body` as JSON.
inline std::string Answer(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace teste
