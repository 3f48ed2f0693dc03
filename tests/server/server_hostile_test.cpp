// Requests a well-behaved client never sends, written byte by byte: bodies
// without a length, numbers no field can hold, text that is not JSON, and
// paths and headers meant to forge lines in the request log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "ServerHarness.h"
#include "data/model/UModel.h"

namespace conciliacao::server::testing {
namespace {

const std::string kPrefix = "/datasnap/rest/TServerMethods1/";

// What came back on one connection after sending `request`: everything read
// until the server closed it or `seconds` passed without a byte.
struct Exchange {
  std::string received;
  bool closed = false;  // the server closed the connection
};

Exchange SendRaw(int port, const std::string& request, int seconds = 5) {
  Exchange exchange;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return exchange;
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) exchange.closed = true;
      if (n <= 0) break;
      exchange.received.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return exchange;
}

// Status of the first response in `received`, 0 when there is none.
int StatusOf(const std::string& received) {
  if (received.rfind("HTTP/1.1 ", 0) != 0 || received.size() < 12) return 0;
  return std::stoi(received.substr(9, 3));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The body of a call to GetDiretorio, which a whole request would follow
// if the server read the unread body as the next request.
const std::string kSmuggled = "POST " + kPrefix +
                              "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\nContent-Length: 18\r\n\r\n"
                              "{\"_parameters\":[]}";

class HostileTest : public ServerTest {};

// A body without a length could not be held to the size limit: the library
// reads a chunked body in any letter case, and a body without either header
// until the client closes. Each is answered 411 from its headers alone (the
// body below never ends, so a server reading it would not answer), and the
// connection closed, so the unread bytes are never taken for a request.
TEST_P(HostileTest, BodiesWithoutALengthAreRefusedFromTheirHeaders) {
  struct Case {
    const char* name;
    std::string headers;
    std::string body;
  };
  const std::string chunk = "12\r\n{\"_parameters\":[]}\r\n";  // and no last chunk
  const Case cases[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n", chunk},
      {"Chunked", "Transfer-Encoding: Chunked\r\n", chunk},
      {"CHUNKED", "Transfer-Encoding: CHUNKED\r\n", chunk},
      {"cHuNkEd, header name in lower case", "transfer-encoding: cHuNkEd\r\n", chunk},
      {"a list ending in chunked", "Transfer-Encoding: gzip, Chunked\r\n", chunk},
      {"chunked beside a length", "Content-Length: 18\r\nTransfer-Encoding: Chunked\r\n", chunk},
      {"another encoding", "Transfer-Encoding: identity\r\n", kSmuggled},
      {"neither header", "", kSmuggled},
      {"neither header, past the first read", "", std::string(10000, 'x') + kSmuggled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* method : {"POST", "PUT"}) {
      SCOPED_TRACE(method);
      Exchange exchange = SendRaw(server_->Port(), std::string(method) + " " + kPrefix +
                                                       "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                       "Content-Type: application/json\r\n" +
                                                       c.headers + "\r\n" + c.body);
      EXPECT_EQ(StatusOf(exchange.received), 411) << exchange.received;
      EXPECT_TRUE(exchange.closed);
      EXPECT_EQ(Count(exchange.received, "HTTP/1.1 "), 1u) << exchange.received;
      const std::string body = exchange.received.substr(exchange.received.find("\r\n\r\n") + 4);
      EXPECT_FALSE(json::parse(body, nullptr, false).value("error", "").empty()) << body;
    }
  }
  // A request that needs no body is still served without a length, and the
  // client's own form is untouched.
  EXPECT_EQ(StatusOf(SendRaw(server_->Port(), "GET " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                                 "Connection: close\r\n\r\n").received),
            404);
  EXPECT_TRUE(Result("GetDiretorio", {}).is_string());
}

// An integer field takes only numbers that are integers of 32 bits; any
// other number is refused naming the field, checked before it is converted
// (converting 1e300 to an integer is undefined behaviour).
TEST_P(HostileTest, NumbersAnIntegerFieldCannotHoldAreRefusedNamingTheField) {
  json registration = json::parse(TClasseBase::ObjectToJSON(CreateObject("TCOR_REG_OFX").get()));
  ASSERT_TRUE(registration["fields"].contains("FID_REG_OFX")) << registration.dump();
  for (const char* number : {"1e300", "-1e300", "1e19", "-9223372036854775809", "18446744073709551615",
                             "2147483648", "-2147483649", "2147483648.0", "4294967296", "1.5"}) {
    SCOPED_TRACE(number);
    const std::string object = [&] {
      std::string text = registration.dump();
      const std::string field = "\"FID_REG_OFX\":";
      const size_t at = text.find(field) + field.size();
      const size_t end = text.find_first_of(",}", at);
      return text.substr(0, at) + number + text.substr(end);
    }();
    for (const auto& [method, rest] : {std::pair{"Cor_Reg_OFX_Inserir", "]}"},
                                        std::pair{"Cor_Reg_OFX_Atualizar", ",1]}"}}) {
      Answer answer = PostRaw(server_->Port(), kPrefix + method, "{\"_parameters\":[" + object + rest);
      EXPECT_EQ(answer.status, 400) << method << ": " << answer.body.dump();
      const std::string error = answer.body.value("error", "");
      EXPECT_NE(error.find("FID_REG_OFX"), std::string::npos) << error;
      // Refused for its range, which is checked before anything else.
      if (std::string(number) != "1.5") EXPECT_NE(error.find("32-bit"), std::string::npos) << error;
    }
  }
  // The edges of the range, as integers or as whole floats, still read.
  for (const char* number : {"2147483647", "-2147483648", "2147483647.0", "-0.0"}) {
    SCOPED_TRACE(number);
    json edge = registration;
    edge["fields"]["FID_REG_OFX"] = json::parse(number);
    EXPECT_EQ(Post("Cor_Reg_OFX_Atualizar", {edge, 1}).status, 200);
  }
}

// Only a body that is one valid JSON value is read; everything else is a
// bad request with {"error": ...}, never a 500 and never a 200. Each body
// below would otherwise be a valid call to GetDiretorio.
TEST_P(HostileTest, BodiesThatAreNotValidJsonAreBadRequests) {
  const std::string call = "{\"_parameters\":[]";
  const std::string bodies[] = {
      "",
      " ",
      call + ",\"x\":1e400}",
      call + ",\"x\":-1e400}",
      call + ",\"x\":[1e999999999]}",
      call + ",\"x\":NaN}",
      call + ",\"x\":Infinity}",
      call + ",}",
      call + "} x",
      call + "}{}",
      call + "}//",
      call + std::string("}\0", 2),
      call + ",\"x\":\"\xff\"}",
      call + ",\"x\":\"\x01\"}",
      call + ",\"x\":01}",
      "{'_parameters':[]}",
      "\xEF\xBB\xBF" + call + "}",
  };
  for (size_t i = 0; i < std::size(bodies); ++i) {
    SCOPED_TRACE("body " + std::to_string(i));
    Answer answer = PostRaw(server_->Port(), kPrefix + "GetDiretorio", bodies[i]);
    EXPECT_EQ(answer.status, 400) << answer.body.dump();
    ASSERT_TRUE(answer.body.is_object()) << answer.body.dump();
    EXPECT_TRUE(answer.body["error"].is_string());
  }
  // The command text of GetDados is JSON too.
  for (const char* command : {"{\"FTipoComando\":1e400}", "{\"FTipoComando\":-1e400}", ""}) {
    SCOPED_TRACE(command);
    Answer answer = Post("GetDados", {command});
    EXPECT_EQ(answer.status, 400) << answer.body.dump();
    EXPECT_TRUE(answer.body.value("error", json()).is_string()) << answer.body.dump();
  }
  EXPECT_EQ(PostRaw(server_->Port(), kPrefix + "GetDiretorio", call + "}").status, 200);
}

// A member named twice in one object is refused naming it, in the body, in
// an object parameter and in GetDados's command; the same name in two
// objects is no repetition.
TEST_P(HostileTest, KeysGivenTwiceAreRefusedNamingTheKey) {
  auto registration = CreateObject("TCOR_REG_OFX");
  registration->SetPropertyValue("Ocorrencia", "TARIFA");
  const std::string object = TClasseBase::ObjectToJSON(registration.get());
  ASSERT_NE(object.find("\"FOcorrencia\":"), std::string::npos) << object;
  std::string twice = object;
  twice.insert(twice.find("\"FOcorrencia\":"), "\"FOcorrencia\":\"OUTRA\",");
  struct Case {
    const char* what;
    std::string method, body, key;
  };
  const std::vector<Case> cases = {
      {"body", "GetDiretorio", "{\"_parameters\":[],\"_parameters\":[]}", "_parameters"},
      {"object parameter", "Cor_Reg_OFX_Atualizar", "{\"_parameters\":[" + twice + ",1]}", "FOcorrencia"},
      {"command text", "GetDados",
       "{\"_parameters\":[" + json("{\"FTipoComando\":0,\"FTipoComando\":0}").dump() + "]}", "FTipoComando"},
      {"escaped alike", "GetDiretorio", "{\"_parameters\":[],\"_p\\u0061rameters\":[]}", "_parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = PostRaw(server_->Port(), kPrefix + c.method, c.body);
    EXPECT_EQ(answer.status, 400) << answer.body.dump();
    EXPECT_NE(answer.body.value("error", "").find("a chave \"" + c.key + "\" aparece duas vezes"), std::string::npos)
        << answer.body.dump();
  }
  EXPECT_EQ(PostRaw(server_->Port(), kPrefix + "GetDiretorio",
                    "{\"_parameters\":[],\"a\":{\"x\":1},\"b\":{\"x\":1,\"c\":{\"x\":1}}}")
                .status,
            200);
  EXPECT_EQ(PostRaw(server_->Port(), kPrefix + "Cor_Reg_OFX_Atualizar", "{\"_parameters\":[" + object + ",1]}").status,
            200);
}

// Text the client chooses reaches the log (the decoded path, header values
// quoted in a refusal): a control character in it would let a request
// write a line of its own. Each request stays one line, its controls
// written as escapes.
TEST_P(HostileTest, ControlCharactersInLoggedTextAreEscaped) {
  const std::string forged = "2026-01-01 00:00:00 POST Cor_MovCont_Inserir 200 1.0 ms";
  const std::string requests[] = {
      "POST " + kPrefix + "GetDiretorio%0a" + "%0d%0a2026-01-01%2000:00:00%20POST%20Cor_MovCont_Inserir%20200" +
          "%201.0%20ms HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
      "POST /x%1b[2J%7f%09%5cn HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
      "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\x1b[31m\x7f\r\n"
          "Connection: close\r\n\r\n0\r\n\r\n",
      "POST " + kPrefix + "GetDiretorio HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: gzip\x01\x02\r\n"
          "Content-Length: 2\r\nConnection: close\r\n\r\n{}",
  };
  for (const std::string& request : requests) EXPECT_NE(StatusOf(SendRaw(server_->Port(), request).received), 0);

  // The logger runs after the answer is sent: wait for the last line.
  std::string log;
  for (int i = 0; i < 200 && Count(log = server_->LogText(), "\n") < std::size(requests); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Count(log, "\n"), std::size(requests)) << log;
  for (char c : log) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7f) << "raw control " << int(byte) << " in\n" << log;
  }
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind(forged, 0), 0u) << log;
  for (const char* escaped : {"GetDiretorio\\n\\r\\n2026-01-01 00:00:00 POST", "/x\\x1b[2J\\x7f\\t\\\\n",
                              "chunked\\x1b[31m\\x7f", "gzip\\x01\\x02"}) {
    EXPECT_NE(log.find(escaped), std::string::npos) << escaped << " not in\n" << log;
  }
}

}  // namespace

CONCILIACAO_SERVER_BACKENDS(HostileTest);

}  // namespace conciliacao::server::testing
