// The HTTP client and the HTTP transport against a libmicrohttpd server on loopback.
#include <gtest/gtest.h>

#include <memory>

#include "base/errors.h"
#include "request/device_handler.h"
#include "io/http_client.h"
#include "io/io_errors.h"
#include "io/io_handler_http.h"
#include "http_test_server.h"
#include "io_test_support.h"

namespace fp {
namespace {

using test::HttpTestServer;

// A client whose log lines are kept as "I|title|message" or "E|title|message".
struct LoggedClient {
  VN_HttpClient client;
  std::vector<std::string> log;
  LoggedClient() {
    client.OnWriteLog = [this](tVN_MessageType t, const std::string& title, const std::string& message) {
      log.push_back(std::string(t == let_error ? "E|" : "I|") + title + "|" + message);
    };
    client.ConnectTimeout = 2;
    client.ReadTimeout = 2;
  }
  bool Has(const std::string& aLine) const { return test::Contains(log, aLine); }
  bool HasTitle(const std::string& aPrefix) const {
    for (const auto& l : log)
      if (l.rfind(aPrefix, 0) == 0) return true;
    return false;
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  HttpTestServer server;
  LoggedClient c;
};

TEST_F(HttpClientTest, GetKeepsTheBodyAndLogsItsLengthInCharacters) {
  const std::string url = server.Url("/ok");
  EXPECT_TRUE(c.client.Get(url));
  EXPECT_EQ(c.client.Response(), "hello \xC3\xA9");
  EXPECT_EQ(c.client.LastStatusCode, 200);
  const std::vector<std::string> expected = {"I|GET|" + url, "I|Read [7]|hello \xC3\xA9"};
  EXPECT_EQ(c.log, expected);
}

TEST_F(HttpClientTest, GetOutsideSuccessCodesFailsWithAnHttpErrorLine) {
  const struct {
    std::string path;
    int code;
    std::string line;
  } cases[] = {
      {"/status/404", 404, "E|HTTP Error|404 - Not Found"},
      {"/status/500", 500, "E|HTTP Error|500 - Internal Server Error"},
      {"/basic", 401, "E|HTTP Error|401 - Unauthorized"},
      // A redirect is an answer, not followed, but not a success of a GET either.
      {"/redirect", 302, "E|HTTP Error|302 - Found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    ASSERT_TRUE(c.client.Get(server.Url("/ok")));
    c.log.clear();
    EXPECT_FALSE(c.client.Get(server.Url(k.path)));
    EXPECT_EQ(c.client.LastStatusCode, k.code);
    EXPECT_EQ(c.log.back(), k.line);
    if (k.code >= 400) {
      EXPECT_EQ(c.client.Response(), "");
    }
  }
  EXPECT_EQ(server.Seen().back().url, "/redirect");  // never went on to /ok
}

TEST_F(HttpClientTest, PostChoosesItsKindByTheExactContentType) {
  const struct {
    std::string contentType;
    std::string sent;
  } cases[] = {
      {"application/xml", "application/xml; charset=utf-8"},
      {"application/json", "application/json"},
      {"application/xml; charset=utf-8", "application/x-www-form-urlencoded"},
      {"", "application/x-www-form-urlencoded"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.contentType);
    LoggedClient fresh;
    fresh.client.ContentType = k.contentType;
    const std::string body = "<a>\xC3\xA9&amp;</a>";
    EXPECT_TRUE(fresh.client.Post(server.Url("/echo"), body));
    const test::SeenRequest seen = server.Last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.Header("content-type"), k.sent);
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(fresh.client.Response(), body);
    EXPECT_EQ(fresh.client.ResponseContentType(), "application/x-echo");
  }
}

TEST_F(HttpClientTest, PostLogsTheUrlThenTheBody) {
  const std::string url = server.Url("/echo");
  EXPECT_TRUE(c.client.Post(url, "\xE2\x82\xAC" "1"));
  EXPECT_EQ(c.log[0], "I|Write|" + url);
  EXPECT_EQ(c.log[1], "I|Write [2]|\xE2\x82\xAC" "1");
  EXPECT_EQ(c.log[2], "I|Read [2]|\xE2\x82\xAC" "1");

  c.log.clear();
  EXPECT_TRUE(c.client.Post(url, ""));
  EXPECT_EQ(c.log[0], "I|Write|" + url);
  EXPECT_FALSE(c.HasTitle("I|Write ["));
}

TEST_F(HttpClientTest, PostRedirectIsAnAnswerNotAnError) {
  EXPECT_TRUE(c.client.Post(server.Url("/redirect"), "x"));
  EXPECT_EQ(c.client.LastStatusCode, 302);
  EXPECT_EQ(c.client.LastStatusText, "Found");
  EXPECT_EQ(c.client.Response(), "moved");
  EXPECT_FALSE(c.HasTitle("E|"));
  EXPECT_EQ(server.Seen().size(), 1u);
}

TEST_F(HttpClientTest, PostErrorStatusLogsBothLines) {
  ASSERT_TRUE(c.client.Post(server.Url("/echo"), "before"));
  EXPECT_FALSE(c.client.Post(server.Url("/status/503"), "x"));
  EXPECT_EQ(c.client.LastStatusCode, 503);
  EXPECT_EQ(c.client.LastStatusText, "Service Unavailable");
  EXPECT_EQ(c.client.Response(), "");
  EXPECT_EQ(c.log[c.log.size() - 2], "E|PostXml method error|503 - Service Unavailable");
  EXPECT_EQ(c.log.back(), "E|HTTP Error|503 - Service Unavailable");
  EXPECT_EQ(c.client.LastFailure(), hf_None);
}

TEST_F(HttpClientTest, FixedHeadersOfEveryRequest) {
  c.client.UserAgent = "fpdriver-test";
  c.client.SetRequestHeader("X-Custom", "1");
  c.client.SetRequestHeader("x-custom", "2");  // same header, new value
  // Neither a header that would smuggle a line into the request nor one that asks to keep
  // the connection goes out.
  c.client.SetRequestHeader("X-Evil", "a\r\nInjected: 1");
  c.client.SetRequestHeader("Connection", "keep-alive");
  ASSERT_TRUE(c.client.Get(server.Url("/echo")));
  const test::SeenRequest seen = server.Last();
  EXPECT_EQ(seen.Header("user-agent"), "fpdriver-test");
  EXPECT_EQ(seen.Header("x-custom"), "2");
  EXPECT_EQ(seen.Header("connection"), "close");
  EXPECT_EQ(seen.Header("accept-encoding"), "(none)");
  EXPECT_EQ(seen.Header("accept-charset"), "(none)");
  EXPECT_EQ(seen.Header("accept-language"), "(none)");
  EXPECT_EQ(seen.Header("authorization"), "(none)");
  EXPECT_EQ(seen.Header("x-evil"), "(none)");
  EXPECT_EQ(seen.Header("injected"), "(none)");
}

TEST_F(HttpClientTest, SettingsAreTakenOnce) {
  c.client.UserAgent = "first";
  c.client.ContentType = "text/plain";
  ASSERT_TRUE(c.client.Get(server.Url("/echo")));
  EXPECT_TRUE(c.client.HTTPAlreadySet());
  EXPECT_EQ(server.Last().Header("content-type"), "text/plain");
  c.client.UserAgent = "second";
  c.client.AuthType = at_Basic;
  c.client.User = HttpTestServer::kUser;
  c.client.Password = HttpTestServer::kPassword;
  ASSERT_TRUE(c.client.Get(server.Url("/echo")));
  EXPECT_EQ(server.Last().Header("user-agent"), "first");
  EXPECT_EQ(server.Last().Header("authorization"), "(none)");
}

TEST_F(HttpClientTest, ReadTimeoutIsTakenOnEveryRequest) {
  c.client.ReadTimeout = 30;
  ASSERT_TRUE(c.client.Get(server.Url("/ok")));
  c.client.ReadTimeout = 1;  // shorter than the server's silence
  EXPECT_FALSE(c.client.Get(server.Url("/slow")));
  EXPECT_EQ(c.client.LastFailure(), hf_OutcomeUnknown);
  c.client.ReadTimeout = 5;
  EXPECT_TRUE(c.client.Get(server.Url("/slow")));
  EXPECT_EQ(c.client.Response(), "late");
}

TEST_F(HttpClientTest, BasicCredentialsGoWithTheFirstRequest) {
  c.client.AuthType = at_Basic;
  c.client.User = HttpTestServer::kUser;
  c.client.Password = HttpTestServer::kPassword;  // holds a ':'
  EXPECT_TRUE(c.client.Get(server.Url("/basic")));
  EXPECT_EQ(c.client.Response(), "welcome");
  EXPECT_EQ(server.Seen().size(), 1u);

  LoggedClient wrong;
  wrong.client.AuthType = at_Basic;
  wrong.client.User = "me";
  wrong.client.Password = "bad";
  EXPECT_FALSE(wrong.client.Post(server.Url("/basic"), "x"));
  EXPECT_EQ(wrong.client.LastStatusCode, 401);
  EXPECT_TRUE(wrong.Has("E|HTTP Error|401 - Unauthorized"));
}

// A 401 to credentials that never went out (no AuthType) says why; a refused password or
// a request without credentials gets the bare status.
TEST_F(HttpClientTest, UnauthorizedSaysWhenAuthTypeIsMissing) {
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
    LoggedClient client;
    client.client.AuthType = k.auth;
    client.client.User = k.user;
    client.client.Password = k.password;
    const std::string url = server.Url("/basic");
    EXPECT_FALSE(client.client.Get(url));
    const std::string expected = "HTTP 401 Unauthorized from " + url;
    EXPECT_EQ(client.client.LastFailureReason(url), k.hint ? expected + ": " + std::string(kAuthTypeMissing) : expected);
  }
}

TEST_F(HttpClientTest, DigestAnswersTheChallenge) {
  c.client.AuthType = at_Digest;
  c.client.User = HttpTestServer::kUser;
  c.client.Password = HttpTestServer::kPassword;
  EXPECT_TRUE(c.client.Post(server.Url("/digest"), "cmd"));
  EXPECT_EQ(c.client.LastStatusCode, 200);
  EXPECT_EQ(c.client.LastStatusText, "OK");  // the status line of the second answer
  const auto seen = server.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("authorization"), "(none)");
  EXPECT_EQ(seen[1].Header("authorization").rfind("Digest ", 0), 0u);

  LoggedClient wrong;
  wrong.client.AuthType = at_Digest;
  wrong.client.User = HttpTestServer::kUser;
  wrong.client.Password = "bad";
  EXPECT_FALSE(wrong.client.Post(server.Url("/digest"), "cmd"));
  EXPECT_EQ(wrong.client.LastStatusCode, 401);
}

TEST_F(HttpClientTest, BearerTokenIsSent) {
  c.client.AuthType = at_Bearer;
  c.client.Bearer = "tok123";
  ASSERT_TRUE(c.client.Get(server.Url("/echo")));
  EXPECT_EQ(server.Last().Header("authorization"), "Bearer tok123");
}

TEST_F(HttpClientTest, CookiesOnlyWhenManaged) {
  ASSERT_TRUE(c.client.Get(server.Url("/setcookie")));
  ASSERT_TRUE(c.client.Get(server.Url("/echo")));
  EXPECT_EQ(server.Last().Header("cookie"), "(none)");

  LoggedClient managed;
  managed.client.ManageCookies();
  ASSERT_TRUE(managed.client.Get(server.Url("/setcookie")));
  ASSERT_TRUE(managed.client.Get(server.Url("/echo")));
  EXPECT_EQ(server.Last().Header("cookie"), "s=abc");
}

TEST(HttpClientFailures, RequestsThatNeverWentOut) {
  const int closed = test::ClosedPort();
  test::FullBacklog dead;
  const struct {
    std::string url;
    int32_t reason;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed) + "/x", cfr_Refused},
      {"http://127.0.0.1:" + std::to_string(dead.Port()) + "/x", cfr_ConnectTimeout},
      {"http://no-such-host.invalid/x", cfr_ResolveFailed},
      {"ftp://127.0.0.1/x", cfr_BadUrl},
      {"", cfr_BadUrl},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    LoggedClient c;
    c.client.ConnectTimeout = 1;
    EXPECT_FALSE(c.client.Post(k.url, "x"));
    EXPECT_EQ(c.client.LastFailure(), hf_NotDelivered);
    EXPECT_EQ(c.client.LastStatusCode, k.reason);
    EXPECT_FALSE(c.client.LastStatusText.empty());
    EXPECT_TRUE(c.Has("E|HTTP Error|" + std::to_string(k.reason) + " - " + c.client.LastStatusText));

    EXPECT_FALSE(c.client.Get(k.url));
    EXPECT_EQ(c.client.LastFailure(), hf_NotDelivered);
    EXPECT_EQ(c.client.LastStatusCode, 0);
    EXPECT_TRUE(c.HasTitle("E|HTTP Error|0 - "));
  }
}

TEST(HttpClientFailures, RequestsWhoseOutcomeIsUnknown) {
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
  const std::string urls[] = {
      server.Url("/close"),    // closed without an answer
      server.Url("/trickle"),  // an answer that never ends, one byte at a time
      "http://127.0.0.1:" + std::to_string(garbage.Port()) + "/x",
      "http://127.0.0.1:" + std::to_string(partial.Port()) + "/x",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    LoggedClient c;
    c.client.ConnectTimeout = 1;
    c.client.ReadTimeout = 1;
    EXPECT_FALSE(c.client.Post(url, "cmd"));
    EXPECT_EQ(c.client.LastFailure(), hf_OutcomeUnknown);
    EXPECT_EQ(c.client.LastStatusCode, cfr_None);
    EXPECT_EQ(c.client.Response(), "");
    EXPECT_TRUE(c.Has("E|HTTP Error|0 - " + c.client.LastErrorText()));
  }
}

TEST(HttpClientFailures, GetBrokenOffAfterASuccessStatusIsLogged) {
  test::TcpPeer partial([](int fd) {
    test::TcpPeer::Receive(fd, 16);
    test::TcpPeer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  });
  LoggedClient c;
  EXPECT_FALSE(c.client.Get("http://127.0.0.1:" + std::to_string(partial.Port()) + "/x"));
  EXPECT_EQ(c.client.LastFailure(), hf_OutcomeUnknown);
  EXPECT_EQ(c.client.LastStatusCode, 200);
  EXPECT_EQ(c.client.Response(), "");
  EXPECT_EQ(c.log.back(), "E|HTTP Error|200 - " + c.client.LastErrorText());
}

// ---- The HTTP transport ----

kConnection HttpConnection(const std::string& aUrl) {
  kConnection k;
  k.ConnectionType = vnConnectionType::HTTP;
  k.URL = aUrl;
  k.SetReadTimeOut(2000);
  k.SetConnectTimeOut(2000);
  return k;
}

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
    EXPECT_EQ(t.URL, k.expected);
    EXPECT_EQ(t.AuthType, at_Digest);
    EXPECT_EQ(t.User, "u");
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
TransportRun PostThrough(const std::string& aUrl, const std::string& aMessage, Setup aSetup,
                         kIOHandler_HTTP** aKeep = nullptr) {
  test::TempDir dir;
  TransportRun run;
  std::string file;
  {
    kIOHandler_HTTP t(HttpConnection(aUrl), dir.Path(), "D_L");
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
  const auto run = PostThrough(server.Url("/echo"), "\xC3\xA9t\xC3\xA9", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) {
      t.ContentType = "text/x-cmd";
      t.SetParameter("X-Device", "a");
      t.SetParameter("x-device", "b");
      return;
    }
    code = t.ResponseCode;
    response = t.Response;
    errorFound = t.ErrorFound();
  });
  EXPECT_TRUE(run.result);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(response, "\xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(errorFound);
  const test::SeenRequest seen = server.Last();
  EXPECT_EQ(seen.Header("content-type"), "text/x-cmd");
  EXPECT_EQ(seen.Header("x-device"), "b");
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
    const auto run = PostThrough(server.Url(k.path), "cmd", [&](kIOHandler_HTTP& t) {
      if (calls++ == 0) {
        t.AuthType = k.auth;
        t.User = HttpTestServer::kUser;
        t.Password = k.password;
      } else {
        code = t.ResponseCode;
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
  const auto run = PostThrough(server.Url("/status/404"), "cmd", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) {
      t.Response = "earlier";
      return;
    }
    code = t.ResponseCode;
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
  vnHttpFailure failure = hf_None;
  const auto run = PostThrough("http://127.0.0.1:" + std::to_string(closed) + "/", "cmd", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) return;
    code = t.ErrorCode();
    message = t.ErrorMessage();
    failure = t.LastFailure();
  });
  EXPECT_FALSE(run.result);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(failure, hf_NotDelivered);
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
  const auto run = PostThrough("http://127.0.0.1:" + std::to_string(partial.Port()) + "/", "cmd", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) return;
    code = t.ResponseCode;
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

TEST(HttpTransport, TricklingAnswerEndsWithinTheTimeouts) {
  HttpTestServer server;
  int calls = 0;
  vnHttpFailure failure = hf_None;
  const auto run = PostThrough(server.Url("/trickle"), "cmd", [&](kIOHandler_HTTP& t) {
    if (calls++ == 0) {
      t.SetConnectTimeout(1000);
      t.SetReadTimeout(1000);
      return;
    }
    failure = t.LastFailure();
  });
  EXPECT_FALSE(run.result);
  EXPECT_EQ(failure, hf_OutcomeUnknown);
}

}  // namespace
}  // namespace fp
