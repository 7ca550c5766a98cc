// The HTTP transport against a libmicrohttpd server on loopback.
#include <gtest/gtest.h>

#include <memory>

#include "base/errors.h"
#include "io/connection.h"
#include "io/io_errors.h"
#include "io/io_handler_http.h"
#include "http_test_server.h"
#include "io_test_support.h"

namespace fp {
namespace {

using test::HttpTestServer;

kConnection HttpConnection(const std::string& aUrl) {
  kConnection k;
  k.ConnectionType = vnConnectionType::HTTP;
  k.URL = aUrl;
  k.SetReadTimeOut(2000);
  k.SetConnectTimeOut(2000);
  return k;
}

// A transport opened for exchanges below aBaseUrl, logging to a scratch folder.
struct LoggedTransport {
  test::TempDir dir;
  kIOHandler_HTTP transport;
  explicit LoggedTransport(const kConnection& aConnection, const kExchangeProfile& aProfile = {})
      : transport(aConnection, dir.Path(), "D_L") {
    transport.OpenExchange(aProfile);
  }
  explicit LoggedTransport(const std::string& aBaseUrl, const kExchangeProfile& aProfile = {})
      : LoggedTransport(HttpConnection(aBaseUrl), aProfile) {}
  kExchangeResult Exchange(const std::string& aPath) { return transport.Exchange(aPath); }
  // The log entries written so far, without the connection header.
  std::vector<std::string> Log() {
    transport.FlushLog();
    return test::ReadLogEntries(transport.GetLogFileName());
  }
  bool Has(const std::string& aEntry) { return test::Contains(Log(), aEntry); }
};

kConnection WithAuth(const std::string& aUrl, vnHTTPAuthType aAuth, const std::string& aUser, const std::string& aPassword) {
  kConnection k = HttpConnection(aUrl);
  k.AuthType = aAuth;
  k.User = aUser;
  k.Password = aPassword;
  return k;
}

// ---- Exchanges: one GET per command ----

class HttpExchangeTest : public ::testing::Test {
 protected:
  HttpTestServer server;
  LoggedTransport t{server.Url("")};
};

TEST_F(HttpExchangeTest, AnswerKeepsTheBodyAndLogsItsLengthInCharacters) {
  const kExchangeResult r = t.Exchange("ok");
  EXPECT_TRUE(r.Answered());
  EXPECT_EQ(r.Answer, "hello \xC3\xA9");
  EXPECT_EQ(r.fCode, 200);
  const auto log = t.Log();
  ASSERT_GE(log.size(), 2u);
  const std::vector<std::string> tail(log.end() - 2, log.end());
  const std::vector<std::string> expected = {"GET:" + server.Url("/ok"), "Read [7]:hello \xC3\xA9"};
  EXPECT_EQ(tail, expected);
}

TEST_F(HttpExchangeTest, OutsideSuccessCodesFailsWithAnHttpErrorLine) {
  const struct {
    std::string path;
    int code;
    std::string line;
  } cases[] = {
      {"status/404", 404, "ERROR - HTTP Error:404 - Not Found"},
      {"status/500", 500, "ERROR - HTTP Error:500 - Internal Server Error"},
      {"basic", 401, "ERROR - HTTP Error:401 - Unauthorized"},
      // A redirect is an answer, not followed, but not a command's answer either.
      {"redirect", 302, "ERROR - HTTP Error:302 - Found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    ASSERT_TRUE(t.Exchange("ok").Answered());
    const kExchangeResult r = t.Exchange(k.path);
    EXPECT_EQ(r.fKind, ok_Unknown);
    EXPECT_EQ(r.fCode, k.code);
    EXPECT_EQ(r.Answer, "");
    EXPECT_EQ(t.Log().back(), k.line);
  }
  EXPECT_EQ(server.Seen().back().url, "/redirect");  // never went on to /ok
}

TEST_F(HttpExchangeTest, FixedHeadersOfEveryRequest) {
  LoggedTransport agent(server.Url(""), {"", "fpdriver-test"});
  ASSERT_TRUE(agent.Exchange("echo").Answered());
  const test::SeenRequest seen = server.Last();
  EXPECT_EQ(seen.Header("user-agent"), "fpdriver-test");
  EXPECT_EQ(seen.Header("connection"), "close");
  EXPECT_EQ(seen.Header("accept-encoding"), "(none)");
  EXPECT_EQ(seen.Header("accept-charset"), "(none)");
  EXPECT_EQ(seen.Header("accept-language"), "(none)");
  EXPECT_EQ(seen.Header("authorization"), "(none)");
  EXPECT_EQ(seen.Header("cookie"), "(none)");
}

TEST_F(HttpExchangeTest, SettingsAreTakenOnce) {
  LoggedTransport first(server.Url(""), {"text/plain", "first"});
  first.transport.SetConnectTimeout(1500);
  ASSERT_TRUE(first.Exchange("echo").Answered());
  EXPECT_EQ(server.Last().Header("content-type"), "text/plain");
  EXPECT_EQ(first.transport.ExchangeRequest().ConnectTimeoutMs, 1500);  // not cut to whole seconds
  first.transport.OpenExchange({"text/other", "second"});
  first.transport.SetConnectTimeout(9000);
  ASSERT_TRUE(first.Exchange("echo").Answered());
  EXPECT_EQ(server.Last().Header("user-agent"), "first");
  EXPECT_EQ(server.Last().Header("content-type"), "text/plain");
  EXPECT_EQ(first.transport.ExchangeRequest().ConnectTimeoutMs, 1500);
}

TEST_F(HttpExchangeTest, ReadTimeoutIsTakenOnEveryRequest) {
  t.transport.SetReadTimeout(30000);
  ASSERT_TRUE(t.Exchange("ok").Answered());
  t.transport.SetReadTimeout(1000);  // shorter than the server's silence
  EXPECT_EQ(t.Exchange("slow").fKind, ok_Unknown);
  t.transport.SetReadTimeout(5000);
  const kExchangeResult r = t.Exchange("slow");
  EXPECT_TRUE(r.Answered());
  EXPECT_EQ(r.Answer, "late");
}

TEST_F(HttpExchangeTest, BasicCredentialsGoWithTheFirstRequest) {
  // The password holds a ':'.
  LoggedTransport right(WithAuth(server.Url(""), at_Basic, HttpTestServer::kUser, HttpTestServer::kPassword));
  const kExchangeResult r = right.Exchange("basic");
  EXPECT_TRUE(r.Answered());
  EXPECT_EQ(r.Answer, "welcome");
  EXPECT_EQ(server.Seen().size(), 1u);

  LoggedTransport wrong(WithAuth(server.Url(""), at_Basic, "me", "bad"));
  EXPECT_EQ(wrong.Exchange("basic").fCode, 401);
  EXPECT_TRUE(wrong.Has("ERROR - HTTP Error:401 - Unauthorized"));
}

// A 401 to credentials that never went out (no AuthType) says why; a refused password or
// a request without credentials gets the bare status.
TEST_F(HttpExchangeTest, UnauthorizedSaysWhenAuthTypeIsMissing) {
  const struct {
    vnHTTPAuthType auth;
    const char* user;
    const char* password;
    bool hint;
  } cases[] = {
      {at_None, HttpTestServer::kUser, HttpTestServer::kPassword, true},
      {at_None, "", "secret", true},
      {at_None, "", "", false},
      {at_Basic, HttpTestServer::kUser, "bad", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.user) + " " + k.password);
    LoggedTransport client(WithAuth(server.Url(""), k.auth, k.user, k.password));
    const kExchangeResult r = client.Exchange("basic");
    EXPECT_EQ(r.fKind, ok_Unknown);
    const std::string expected = "HTTP 401 Unauthorized from " + server.Url("/");
    EXPECT_EQ(r.fMessage, k.hint ? expected + ": " + std::string(kAuthTypeMissing) : expected);
  }
}

TEST_F(HttpExchangeTest, DigestAnswersTheChallenge) {
  LoggedTransport right(WithAuth(server.Url(""), at_Digest, HttpTestServer::kUser, HttpTestServer::kPassword));
  const kExchangeResult r = right.Exchange("digest");
  EXPECT_TRUE(r.Answered());
  EXPECT_EQ(r.fCode, 200);  // the status of the second answer
  const auto seen = server.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("authorization"), "(none)");
  EXPECT_EQ(seen[1].Header("authorization").rfind("Digest ", 0), 0u);

  LoggedTransport wrong(WithAuth(server.Url(""), at_Digest, HttpTestServer::kUser, "bad"));
  EXPECT_EQ(wrong.Exchange("digest").fCode, 401);
}

TEST_F(HttpExchangeTest, CookiesAreNotSentBack) {
  ASSERT_TRUE(t.Exchange("setcookie").Answered());
  ASSERT_TRUE(t.Exchange("echo").Answered());
  EXPECT_EQ(server.Last().Header("cookie"), "(none)");
}

TEST(HttpExchangeFailures, RequestsThatNeverWentOut) {
  const int closed = test::ClosedPort();
  test::FullBacklog dead;
  const std::string urls[] = {
      "http://127.0.0.1:" + std::to_string(closed) + "/",
      "http://127.0.0.1:" + std::to_string(dead.Port()) + "/",
      "http://no-such-host.invalid/",
      "ftp://127.0.0.1/",
      "",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    LoggedTransport c(url);
    c.transport.SetConnectTimeout(1000);
    const kExchangeResult r = c.Exchange("x");
    EXPECT_EQ(r.fKind, ok_NotDelivered);
    EXPECT_EQ(r.fCode, 0);
    EXPECT_FALSE(r.fMessage.empty());
    const auto log = c.Log();
    EXPECT_EQ(log.back().rfind("ERROR - HTTP Error:0 - ", 0), 0u) << log.back();
  }
}

TEST(HttpExchangeFailures, RequestsWhoseOutcomeIsUnknown) {
  HttpTestServer server;
  // A peer that answers something that is not HTTP.
  test::TcpPeer garbage([](int fd) {
    test::TcpPeer::Receive(fd, 16);
    test::TcpPeer::Send(fd, "THIS IS NOT HTTP\r\n\r\n");
  });
  // A peer that breaks off its answer.
  test::TcpPeer partial([](int fd) {
    test::TcpPeer::Receive(fd, 16);
    test::TcpPeer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  });
  const std::pair<std::string, std::string> targets[] = {
      {server.Url(""), "close"},    // closed without an answer
      {server.Url(""), "trickle"},  // an answer that never ends, one byte at a time
      {"http://127.0.0.1:" + std::to_string(garbage.Port()), "x"},
      {"http://127.0.0.1:" + std::to_string(partial.Port()), "x"},
  };
  for (const auto& [base, path] : targets) {
    SCOPED_TRACE(base + path);
    LoggedTransport c(base);
    c.transport.SetConnectTimeout(1000);
    c.transport.SetReadTimeout(1000);
    const kExchangeResult r = c.Exchange(path);
    EXPECT_EQ(r.fKind, ok_Unknown);
    EXPECT_EQ(r.Answer, "");
    const auto log = c.Log();
    EXPECT_EQ(log.back().rfind("ERROR - HTTP Error:", 0), 0u) << log.back();
  }
}

TEST(HttpExchangeFailures, BrokenOffAfterASuccessStatusIsLogged) {
  test::TcpPeer partial([](int fd) {
    test::TcpPeer::Receive(fd, 16);
    test::TcpPeer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(partial.Port());
  LoggedTransport c(base);
  const kExchangeResult r = c.Exchange("x");
  EXPECT_EQ(r.fKind, ok_Unknown);
  EXPECT_EQ(r.fCode, 200);
  EXPECT_EQ(r.Answer, "");
  const auto log = c.Log();
  EXPECT_EQ(log.back().rfind("ERROR - HTTP Error:200 - ", 0), 0u) << log.back();
}

// ---- The transport's own operations and its POST ----

TEST(HttpTransport, UrlFromTheConnection) {
  const struct {
    std::string url, address;
    int port;
    std::string expected;
  } cases[] = {
      {"http://p:81/x", "10.0.0.5", 8080, "http://p:81/x"},
      {"", "10.0.0.5", 8080, "10.0.0.5:8080"},
      {"", "10.0.0.5", 0, "10.0.0.5"},
      {"", "10.0.0.5", -1, "10.0.0.5"},
  };
  for (const auto& k : cases) {
    kConnection c;
    c.URL = k.url;
    c.Address = k.address;
    c.Port = k.port;
    c.AuthType = at_Digest;
    c.User = "u";
    kIOHandler_HTTP t(c, "", "");
    EXPECT_EQ(t.Url(), k.expected);
  }
}

// Every form a URL can carry credentials in loses them, whatever the password holds.
TEST(HttpTransport, UrlsLoseTheirCredentials) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://10.0.0.5/", "http://10.0.0.5/"},
      {"http://cassa:s3greta@10.0.0.5/", "http://10.0.0.5/"},
      {"HTTPS://cassa@10.0.0.5:8443", "HTTPS://10.0.0.5:8443"},
      {"ftp://u:p@host/x", "ftp://host/x"},
      {"http://cassa:s3/gr@ta:x@10.0.0.5/_io?cmd=@&js=0", "http://10.0.0.5/_io?cmd=@&js=0"},
      {"http://cassa:a/b/c@10.0.0.5", "http://10.0.0.5"},
      {"http://cassa:%2F%40@10.0.0.5/", "http://10.0.0.5/"},
      {"cassa:p/w@10.0.0.5:80/", "10.0.0.5:80/"},
      {"//cassa:pw@10.0.0.5/", "10.0.0.5/"},
      {"http://10.0.0.5/_io?cmd=@&js=0&pkt=a@b", "http://10.0.0.5/_io?cmd=@&js=0&pkt=a@b"},
      {"http://10.0.0.5/#x@y", "http://10.0.0.5/#x@y"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlWithoutCredentials(c.url), c.shown) << c.url;
}

TEST(HttpTransport, DecodeErrorTexts) {
  const std::pair<int, std::string> cases[] = {{200, "OK"},          {404, "Not Found"},
                                               {305, "Use Proxy "},  {418, "I'm a teapot"},
                                               {511, "Network Authentication Required"},
                                               {0, "Unknown"},       {-1, "Unknown"},
                                               {299, "Unknown"}};
  kIOHandler_HTTP t(HttpConnection(""), "", "");
  for (const auto& [code, text] : cases) EXPECT_EQ(t.DecodeError(code), text) << code;
}

TEST(HttpTransport, UnsupportedReadsAndConnectWithoutTraffic) {
  test::TempDir dir;
  std::string file;
  {
    kIOHandler_HTTP t(HttpConnection("http://192.0.2.1/x"), dir.Path(), "D_L");
    file = t.GetLogFileName();
    t.SetVersion("v1");
    EXPECT_TRUE(t.Connect());
    EXPECT_TRUE(t.Disconnect());
    EXPECT_EQ(t.ReadUpTo({'\r'}), "");
    EXPECT_EQ(t.ReadChars(3), "");
    try {
      t.ReadAll();
      ADD_FAILURE();
    } catch (const kException& e) {
      EXPECT_STREQ(e.what(), "ReadAll Unsupported");
    }
    try {
      t.InputBufferContainsData();
      ADD_FAILURE();
    } catch (const kException& e) {
      EXPECT_STREQ(e.what(), "InputBufferContainsData Unsupported");
    }
  }
  const auto log = test::ReadLogEntries(file);
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(log[2], "kIOHandler_HTTP");
  EXPECT_EQ(log[6], "URL=http://192.0.2.1/x");
}

struct TransportRun {
  bool result = false;
  std::vector<std::string> log;
};

template <typename Setup>
TransportRun PostThrough(const kConnection& aConnection, const std::string& aMessage, Setup aSetup) {
  test::TempDir dir;
  TransportRun run;
  std::string file;
  {
    kIOHandler_HTTP t(aConnection, dir.Path(), "D_L");
    file = t.GetLogFileName();
    aSetup(t);
    run.result = t.Write(aMessage);
    aSetup(t);  // second call lets the setup look at the outcome
  }
  run.log = test::ReadLogEntries(file);
  return run;
}

TEST(HttpTransport, WritePostsAndLogsTheAnswer) {
  HttpTestServer server;
  int code = 0;
  std::string response;
  bool errorFound = true;
  int calls = 0;
  // The driver's profile makes the URL end with "/".
  const auto run = PostThrough(HttpConnection(server.Url("/echo")), "\xC3\xA9t\xC3\xA9", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) {
      t.OpenExchange({"text/x-cmd", "agent"});
      t.SetParameter("X-Device", "a");
      t.SetParameter("x-device", "b");
      return;
    }
    code = t.ResponseCode();
    response = t.Response();
    errorFound = t.ErrorFound();
  });
  EXPECT_TRUE(run.result);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(response, "\xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(errorFound);
  const test::SeenRequest seen = server.Last();
  EXPECT_EQ(seen.Header("content-type"), "text/x-cmd");
  EXPECT_EQ(seen.Header("x-device"), "b");
  EXPECT_EQ(seen.url, "/echo/");
  EXPECT_EQ(seen.Header("user-agent"), "(none)");  // the user agent goes with the exchanges only
  EXPECT_EQ(seen.Header("connection"), "close");
  // The length is in bytes of the UTF-8 body.
  EXPECT_TRUE(test::Contains(run.log, "Write [5]:\xC3\xA9t\xC3\xA9"));
  EXPECT_TRUE(test::Contains(run.log, "Read:ResponseCode:200\\r\\n\xC3\xA9t\xC3\xA9"));
}

TEST(HttpTransport, WriteAuthentication) {
  HttpTestServer server;
  const struct {
    vnHTTPAuthType auth;
    std::string path, password;
    bool ok;
    size_t requests;
  } cases[] = {
      {at_Basic, "/basic", HttpTestServer::kPassword, true, 1},
      {at_Basic, "/basic", "bad", false, 1},
      {at_Digest, "/digest", HttpTestServer::kPassword, true, 2},
      {at_Digest, "/digest", "bad", false, 2},
      {at_Bearer, "/basic", HttpTestServer::kPassword, false, 1},  // sends no credentials
      {at_None, "/basic", HttpTestServer::kPassword, false, 1},
  };
  size_t before = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path + " " + k.password);
    int calls = 0;
    int code = 0;
    std::string error;
    const auto run = PostThrough(WithAuth(server.Url(k.path), k.auth, HttpTestServer::kUser, k.password), "cmd",
                                 [&](kIOHandler_HTTP& t) {
      if (calls++ == 0) {
        return;
      } else {
        code = t.ResponseCode();
        error = t.ErrorMessage();
      }
    });
    EXPECT_EQ(run.result, k.ok);
    EXPECT_EQ(code, k.ok ? 200 : 401);
    // Only credentials without a scheme are named as the cause.
    EXPECT_EQ(error.find(kAuthTypeMissing) != std::string::npos, k.auth == at_None) << error;
    const size_t now = server.Seen().size();
    EXPECT_EQ(now - before, k.requests);
    before = now;
  }
}

TEST(HttpTransport, WriteFailureWithAStatusRecordsIt) {
  HttpTestServer server;
  int calls = 0;
  std::string message;
  int code = 0, errorCode = 0;
  // The route answers the first POST and refuses the next: the refused one leaves the
  // earlier answer in place.
  const auto run = PostThrough(HttpConnection(server.Url("/ok-then-404")), "cmd", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) {
      ASSERT_TRUE(t.Write("earlier"));
      return;
    }
    code = t.ResponseCode();
    errorCode = t.ErrorCode();
    message = t.ErrorMessage();
  });
  EXPECT_FALSE(run.result);
  EXPECT_EQ(code, 404);
  EXPECT_EQ(errorCode, 404);
  EXPECT_EQ(message, "HTTP/1.1 404 Not Found Not Found");
  const std::vector<std::string> tail(run.log.end() - 4, run.log.end() - 1);
  const std::vector<std::string> expected = {"ERROR - Post Error:HTTP/1.1 404 Not Found", "ERROR - Post Error:404 Not Found",
                                             "Read:ResponseCode:404\\r\\nearlier"};
  EXPECT_EQ(tail, expected);
}

TEST(HttpTransport, WriteWithoutAnswerRecordsTheTransportFailure) {
  const int closed = test::ClosedPort();
  int calls = 0;
  std::string message;
  int code = 0;
  vnOutcomeKind failure = ok_Done;
  const auto run = PostThrough(HttpConnection("http://127.0.0.1:" + std::to_string(closed) + "/"), "cmd",
                               [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) return;
    code = t.ErrorCode();
    message = t.ErrorMessage();
    failure = t.LastWrite().fKind;
  });
  EXPECT_FALSE(run.result);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(failure, ok_NotDelivered);
  EXPECT_TRUE(message.size() > 8 && message.substr(message.size() - 8) == " Unknown") << message;
  EXPECT_TRUE(test::Contains(run.log, "ERROR - Post Error:-1 Unknown"));
}

TEST(HttpTransport, BrokenOffAnswerWithASuccessCodeIsRecordedAs999) {
  test::TcpPeer partial([](int fd) {
    test::TcpPeer::Receive(fd, 16);
    test::TcpPeer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  });
  int calls = 0, code = 0, errorCode = 0;
  std::string message;
  const auto run = PostThrough(HttpConnection("http://127.0.0.1:" + std::to_string(partial.Port()) + "/"), "cmd",
                               [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) return;
    code = t.ResponseCode();
    errorCode = t.ErrorCode();
    message = t.ErrorMessage();
  });
  EXPECT_FALSE(run.result);
  EXPECT_EQ(code, 999);
  EXPECT_EQ(errorCode, 999);
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(test::Contains(run.log, "ERROR - Post Error:" + message));
  EXPECT_TRUE(test::Contains(run.log, "Read:ResponseCode:999\\r\\n"));
}

TEST(HttpTransport, WriteRedirectIsNotFollowed) {
  HttpTestServer server;
  int calls = 0, code = 0;
  const auto run = PostThrough(HttpConnection(server.Url("/redirect")), "x", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) return;
    code = t.ResponseCode();
  });
  EXPECT_FALSE(run.result);
  EXPECT_EQ(code, 302);
  EXPECT_EQ(server.Seen().size(), 1u);
}

TEST(HttpTransport, WriteHeadersThatWouldBreakTheRequestStayOut) {
  HttpTestServer server;
  int calls = 0;
  const auto run = PostThrough(HttpConnection(server.Url("/echo")), "x", [&](kIOHandler_HTTP& t) {
    if (calls++ > 0) return;
    // Neither a header that would smuggle a line into the request nor one that asks to keep
    // the connection goes out.
    t.SetParameter("X-Evil", "a\r\nInjected: 1");
    t.SetParameter("Connection", "keep-alive");
  });
  EXPECT_TRUE(run.result);
  const test::SeenRequest seen = server.Last();
  EXPECT_EQ(seen.Header("connection"), "close");
  EXPECT_EQ(seen.Header("x-evil"), "(none)");
  EXPECT_EQ(seen.Header("injected"), "(none)");
}

TEST(HttpTransport, TricklingAnswerEndsWithinTheTimeouts) {
  HttpTestServer server;
  int calls = 0;
  vnOutcomeKind failure = ok_Done;
  const auto run = PostThrough(HttpConnection(server.Url("/trickle")), "cmd", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) {
      t.SetConnectTimeout(1000);
      t.SetReadTimeout(1000);
      return;
    }
    failure = t.LastWrite().fKind;
  });
  EXPECT_FALSE(run.result);
  EXPECT_EQ(failure, ok_Unknown);
}

}  // namespace
}  // namespace fp
