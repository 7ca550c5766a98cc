// fpd's HTTP API against the printer emulator, over real HTTP on loopback, with the built
// library doing the printing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "fpd_test_support.h"
#include "journal_reader.h"

namespace fpd::test {
namespace {

using fp::emu::PrinterEmulator;

class FpdApi : public ::testing::Test {
 protected:
  void SetUp() override {
    fPrinter.Start();
    Library();
  }
  std::string Post(kService& aService, const std::string& aExport, const std::string& aBody,
                   std::vector<std::string> aHeaders = {}) {
    aHeaders.push_back(Bearer());
    const kHttpAnswer answer = Http("POST", aService.Url() + "/v1/printers/front/" + aExport, aHeaders, aBody);
    EXPECT_EQ(answer.fStatus, 200) << answer.fBody;
    return answer.fBody;
  }
  PrinterEmulator fPrinter;
};

TEST_F(FpdApi, TwoTillsAtOnceEachReceiptPrintedOnceOneAtATime) {
  kService service(ConfigJson(fPrinter.BaseUrl()));
  ASSERT_TRUE(service.WaitReady());
  constexpr int kEach = 5;
  std::vector<std::string> told[2];
  auto till = [&](int aTill) {
    for (int i = 0; i < kEach; ++i) {
      const std::string price = std::to_string(aTill + 1) + "." + std::to_string(10 + i);
      const kHttpAnswer a = Http("POST", service.Url() + "/v1/printers/front/PRINTFR",
                                 {Bearer(aTill == 0 ? kToken : kOtherToken)}, Receipt(price));
      told[aTill].push_back(a.fStatus == 200 && Element(a.fBody, "Error") == "False"
                                ? Element(a.fBody, "ReceiptNumber") + "=" + fp::Amount::Parse(price)->ToXmlText()
                                : "failed: " + a.fBody);
    }
  };
  std::thread first(till, 0), second(till, 1);
  first.join();
  second.join();
  std::set<std::string> answers;
  for (const auto& list : told) answers.insert(list.begin(), list.end());
  std::set<std::string> printed;
  for (const auto& [number, total] : JournalSales(fPrinter)) printed.insert(std::to_string(number) + "=" + total);
  // Every till was told the number its own receipt has in the printer's journal, and the
  // journal holds nothing else.
  EXPECT_EQ(answers, printed);
  EXPECT_EQ(printed.size(), 2u * kEach);
}

TEST_F(FpdApi, EveryCallButHealthNeedsATillsToken) {
  kService service(ConfigJson(fPrinter.BaseUrl()));
  const std::vector<std::pair<std::vector<std::string>, long>> cases{
      {{}, 401},
      {{"Authorization: Bearer wrong-token-0123456789"}, 401},
      {{"Authorization: Bearer till-1-token-012345678"}, 401},  // a prefix of a real token
      {{std::string("Authorization: Basic ") + kToken}, 401},
      {{Bearer()}, 200},
      {{Bearer(kOtherToken)}, 200}};
  for (const auto& [headers, status] : cases) {
    const kHttpAnswer a = Http("GET", service.Url() + "/v1/printers", headers);
    EXPECT_EQ(a.fStatus, status) << testing::PrintToString(headers);
    if (status == 401) {
      EXPECT_EQ(a.Header("www-authenticate"), "Bearer realm=\"fpd\"");
    }
  }
  const kHttpAnswer printed = Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {}, Receipt("1.00"));
  EXPECT_EQ(printed.fStatus, 401);
  EXPECT_TRUE(JournalSales(fPrinter).empty());
  EXPECT_EQ(Http("GET", service.Url() + "/health").fStatus, 200);
}

TEST_F(FpdApi, BrowsersOfListedOriginsOnlyIncludingThePrivateNetworkPreflight) {
  kService service(ConfigJson(fPrinter.BaseUrl()));
  ASSERT_TRUE(service.WaitReady());
  const std::string url = service.Url() + "/v1/printers/front/PRINTFR";
  const std::vector<std::string> preflight{"Access-Control-Request-Method: POST",
                                           "Access-Control-Request-Headers: authorization,idempotency-key",
                                           "Access-Control-Request-Private-Network: true"};

  auto allowed = preflight;
  allowed.push_back(std::string("Origin: ") + kAllowedOrigin);
  kHttpAnswer a = Http("OPTIONS", url, allowed);
  EXPECT_EQ(a.fStatus, 204);
  EXPECT_EQ(a.Header("access-control-allow-origin"), kAllowedOrigin);
  EXPECT_EQ(a.Header("access-control-allow-private-network"), "true");
  EXPECT_NE(a.Header("access-control-allow-headers").find("Idempotency-Key"), std::string::npos);

  auto foreign = preflight;
  foreign.push_back("Origin: http://shop.example.org");
  a = Http("OPTIONS", url, foreign);
  EXPECT_EQ(a.fStatus, 403);
  EXPECT_EQ(a.fHeaders.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(a.fHeaders.count("access-control-allow-private-network"), 0u);

  // A foreign page that has a till's token still prints nothing.
  a = Http("POST", url, {Bearer(), "Origin: http://shop.example.org"}, Receipt("1.00"));
  EXPECT_EQ(a.fStatus, 403);
  EXPECT_TRUE(JournalSales(fPrinter).empty());

  a = Http("POST", url, {Bearer(), std::string("Origin: ") + kAllowedOrigin}, Receipt("1.00"));
  EXPECT_EQ(a.fStatus, 200);
  EXPECT_EQ(a.Header("access-control-allow-origin"), kAllowedOrigin);
  EXPECT_EQ(JournalSales(fPrinter).size(), 1u);
}

TEST_F(FpdApi, ABodyPastTheBoundIsRefusedUnreadAndNothingPrinted) {
  kService service(ConfigJson(fPrinter.BaseUrl(), R"(, "max_body_bytes": 4096)"));
  ASSERT_TRUE(service.WaitReady());
  const std::string big = Receipt("1.00", "<StoreAddress>" + std::string(5000, 'x') + "</StoreAddress>");
  const kHttpAnswer announced = Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {Bearer()}, big);
  EXPECT_EQ(announced.fStatus, 413);
  const kHttpAnswer chunked =
      Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {Bearer(), "Transfer-Encoding: chunked"}, big);
  EXPECT_EQ(chunked.fStatus, 413);
  EXPECT_TRUE(JournalSales(fPrinter).empty());
  EXPECT_EQ(Element(Post(service, "PRINTFR", Receipt("1.00")), "Error"), "False");
}

TEST_F(FpdApi, AFullQueueAnswers429WithRetryAfterAndTheQueuedCallsStillPrint) {
  kService service(ConfigJson(fPrinter.BaseUrl(), R"(, "queue_limit": 1)"));
  ASSERT_TRUE(service.WaitReady());
  kPaperGate gate(fPrinter);
  kHttpAnswer running, queued;
  std::thread first([&] { running = Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {Bearer()}, Receipt("1.00")); });
  ASSERT_TRUE(gate.WaitHeld());
  std::thread second([&] { queued = Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {Bearer()}, Receipt("2.00")); });
  ASSERT_TRUE(service.Printer().WaitUntil([](const kPrinterStatus& s) { return s.fQueued == 1; }, std::chrono::seconds(60)));

  const kHttpAnswer refused = Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {Bearer()}, Receipt("3.00"));
  EXPECT_EQ(refused.fStatus, 429);
  EXPECT_GE(std::atoi(refused.Header("retry-after").c_str()), 1);
  EXPECT_EQ(nlohmann::json::parse(refused.fBody)["error"], "the queue of printer front is full (1 calls waiting)");

  gate.Release();
  first.join();
  second.join();
  EXPECT_EQ(Element(running.fBody, "ReceiptNumber"), "1");
  EXPECT_EQ(Element(queued.fBody, "ReceiptNumber"), "2");
  EXPECT_EQ(JournalSales(fPrinter), (std::map<int, std::string>{{1, "1"}, {2, "2"}}));
}

TEST_F(FpdApi, APrinterThatGoesAwayIsOpenedAgainAfterGrowingPauses) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<long> pauses;
  // The first pause holds until the test has seen the printer offline; the second brings
  // the printer back.
  kSleeper sleeper = [&](std::chrono::milliseconds aDelay) {
    std::unique_lock lock(mutex);
    pauses.push_back(aDelay.count());
    if (pauses.size() == 1) changed.wait(lock, [&] { return released; });
    if (pauses.size() == 2) fPrinter.Start();
  };
  kService service(ConfigJson(fPrinter.BaseUrl()), sleeper);
  ASSERT_TRUE(service.WaitReady());
  fPrinter.Stop();

  // The call that meets the missing printer gets the library's answer: nothing printed.
  const std::string lost = Post(service, "PRINTFR", Receipt("1.00"));
  EXPECT_EQ(Element(lost, "Error"), "True");
  ASSERT_TRUE(service.Printer().WaitUntil([](const kPrinterStatus& s) { return s.fState == vnPrinterState::Offline; },
                                          std::chrono::seconds(60)));
  // While it is away, calls are refused at once with the time of the next attempt.
  const kHttpAnswer away = Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {Bearer()}, Receipt("1.00"));
  EXPECT_EQ(away.fStatus, 503);
  EXPECT_GE(std::atoi(away.Header("retry-after").c_str()), 1);
  EXPECT_EQ(nlohmann::json::parse(away.fBody)["error"].get<std::string>().rfind("printer front is not reachable: ", 0), 0u);
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  ASSERT_TRUE(service.WaitReady());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(pauses, (std::vector<long>{100, 200}));
  }
  EXPECT_EQ(Element(Post(service, "PRINTFR", Receipt("2.00")), "ReceiptNumber"), "1");
  EXPECT_EQ(JournalSales(fPrinter), (std::map<int, std::string>{{1, "2"}}));
}

// Needs the library's document journal: a retry of a printed receipt is answered from it.
TEST_F(FpdApi, RetriesWithOneIdempotencyKeyPrintOneReceipt) {
  kService service(ConfigJson(fPrinter.BaseUrl()));
  ASSERT_TRUE(service.WaitReady());
  const std::string first = Post(service, "PRINTFR", Receipt("4.20"), {"Idempotency-Key: till1-000001"});
  const std::string again = Post(service, "PRINTFR", Receipt("4.20"), {"Idempotency-Key: till1-000001"});
  EXPECT_EQ(Element(first, "Error"), "False");
  EXPECT_EQ(Element(again, "Error"), "False");
  EXPECT_EQ(Element(again, "ReceiptNumber"), Element(first, "ReceiptNumber"));
  EXPECT_NE(Element(again, "MessageText"), "");
  EXPECT_EQ(JournalSales(fPrinter).size(), 1u);
  const kHttpAnswer document = Http("GET", service.Url() + "/v1/documents/till1-000001", {Bearer()});
  EXPECT_EQ(document.fStatus, 200);
  EXPECT_EQ(nlohmann::json::parse(document.fBody)["state"], "printed");
}

TEST_F(FpdApi, TheHttpStatusSaysWhetherFpdHandledTheCallTheResultWhatThePrinterDid) {
  kService service(ConfigJson(fPrinter.BaseUrl()));
  ASSERT_TRUE(service.WaitReady());
  struct Case {
    std::string fPath, fBody;
    long fStatus;
    std::string fError;  // fpd's refusal; empty when the export ran
  };
  const std::vector<Case> cases{
      {"/v1/printers/back/PRINTFR", Receipt("1"), 404, "no printer back"},
      {"/v1/printers/front/FORMAT", "", 404, "no export FORMAT"},
      {"/v1/printers/front/OPEN", "", 403, "OPEN is fpd's own: it opens and closes the printers itself"},
      {"/v1/printers/front/PRINTFR", "<Handle>1</Handle>" + Receipt("1"), 400,
       "<Handle> is not for the till to send: fpd supplies the device section"},
      {"/v1/printers/front/PRINTFR", "<Receipt>", 400, ""},
      // The printer refuses a department it does not have: the call was handled.
      {"/v1/printers/front/PRINTFR",
       "<Receipt><Type>Sale</Type><Lines><ProductSale><Quantity>1</Quantity><Price>1</Price><Amount>1</Amount>"
       "<Department>99</Department></ProductSale></Lines><Taxes/><Payments/></Receipt>",
       200, ""},
  };
  for (const Case& c : cases) {
    const kHttpAnswer a = Http("POST", service.Url() + c.fPath, {Bearer(), "Accept: application/json"}, c.fBody);
    EXPECT_EQ(a.fStatus, c.fStatus) << c.fPath << ": " << a.fBody;
    const auto body = nlohmann::json::parse(a.fBody, nullptr, false);
    if (c.fStatus == 200) {
      EXPECT_EQ(body["Error"], "True") << a.fBody;
      EXPECT_NE(body["ErrorText"], "") << a.fBody;
    } else if (!c.fError.empty()) {
      EXPECT_EQ(body["error"], c.fError);
    }
  }
  EXPECT_TRUE(JournalSales(fPrinter).empty());
  EXPECT_EQ(service.Printer().Status().fState, vnPrinterState::Ready);
}

// The journal as the library writes it, with the rows a test gives.
void WriteJournal(const std::string& aPath, const std::vector<std::vector<std::string>>& aRows) {
  mkdir(aPath.substr(0, aPath.rfind('/')).c_str(), 0755);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(aPath.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE IF NOT EXISTS documents (id INTEGER PRIMARY KEY, kind TEXT, state TEXT, identity TEXT, "
                         "number_before TEXT, closing_before TEXT, number TEXT, closing TEXT, ej_number TEXT, "
                         "date_time TEXT, total TEXT, message TEXT, result TEXT, device TEXT, process INTEGER, "
                         "created TEXT, updated TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const auto& r : aRows) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO documents (kind, state, identity, number, closing, total, message, result, device, "
                       "process, created, updated) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'journal-test', 1, ?9, ?9)",
                       -1, &s, nullptr);
    for (int i = 0; i < 9; ++i) sqlite3_bind_text(s, i + 1, r[static_cast<size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
}

TEST_F(FpdApi, DocumentsComeFromThePrintersJournal) {
  kService service(ConfigJson(fPrinter.BaseUrl()));
  ASSERT_TRUE(service.WaitReady());
  const std::string serial = service.Printer().Status().fSerialNumber;
  ASSERT_FALSE(serial.empty());
  // Rows of days gone by, beside whatever the library itself has written today.
  WriteJournal(JournalPath(ApplicationFolder(), serial),
               {{"receipt", "printed", "ref:k-1", "1", "1", "1.5", "", "<Error>False</Error>", "2025-03-09T18:00:00Z"},
                {"receipt", "printed", "ref:k-2", "2", "1", "2.5", "", "<Error>False</Error>", "2025-03-10T08:00:00Z"},
                {"receipt", "unknown", "ref:k-3", "", "", "3", "Outcome unknown", "<Error>True</Error>", "2025-03-10T09:00:00Z"},
                {"z report", "printed", "", "1", "1", "", "", "", "2025-03-10T10:00:00Z"}});

  kHttpAnswer a = Http("GET", service.Url() + "/v1/printers/front/documents?since=2025-03-10", {Bearer()});
  ASSERT_EQ(a.fStatus, 200) << a.fBody;
  const auto all = nlohmann::json::parse(a.fBody);
  std::vector<nlohmann::json> listed;
  for (const auto& d : all["documents"])
    if (d["device"] == "journal-test") listed.push_back(d);
  ASSERT_EQ(listed.size(), 3u) << a.fBody;
  EXPECT_EQ(listed[0]["identity"], "ref:k-2");
  EXPECT_EQ(listed[1]["state"], "unknown");
  EXPECT_EQ(listed[1]["message"], "Outcome unknown");
  EXPECT_EQ(listed[2]["kind"], "z report");

  a = Http("GET", service.Url() + "/v1/documents/k-2", {Bearer()});
  ASSERT_EQ(a.fStatus, 200) << a.fBody;
  const auto one = nlohmann::json::parse(a.fBody);
  EXPECT_EQ(one["printer"], "front");
  EXPECT_EQ(one["number"], "2");
  EXPECT_EQ(one["result"], "<Error>False</Error>");

  const std::vector<std::pair<std::string, long>> refused{
      {"/v1/documents/k-9", 404},
      {"/v1/documents/k%20x", 400},
      {"/v1/printers/front/documents?since=yesterday", 400},
      {"/v1/printers/front/documents?since=2026-12-10&limit=0", 400}};
  for (const auto& [path, status] : refused) EXPECT_EQ(Http("GET", service.Url() + path, {Bearer()}).fStatus, status) << path;
}

TEST_F(FpdApi, WithACertificateItSpeaksHttpsOnly) {
  const std::string dir = ApplicationFolder();
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + dir +
                           "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl is not installed (scripts/setup.sh installs it)";
  kService service(ConfigJson(fPrinter.BaseUrl(), R"(, "tls": {"certificate": ")" + dir + R"(/cert.pem", "key": ")" +
                                                      dir + R"(/key.pem"})"));
  ASSERT_TRUE(service.WaitReady());
  const std::string https = "https://" + service.Url().substr(7);
  const kHttpAnswer printed = Http("POST", https + "/v1/printers/front/PRINTFR", {Bearer()}, Receipt("1.00"));
  EXPECT_EQ(printed.fStatus, 200);
  EXPECT_EQ(Element(printed.fBody, "Error"), "False") << printed.fBody;
  // Plain HTTP gets no answer.
  EXPECT_EQ(Http("GET", service.Url() + "/health").fStatus, 0);
  EXPECT_EQ(JournalSales(fPrinter).size(), 1u);
}

// A short soak: four tills, each posting receipts as fast as they are answered.
TEST_F(FpdApi, SoakFourTillsTheJournalIsWhatTheTillsWereTold) {
  kService service(ConfigJson(fPrinter.BaseUrl()));
  ASSERT_TRUE(service.WaitReady());
  constexpr int kTills = 4, kEach = 25;
  std::vector<std::string> told[kTills];
  std::vector<std::thread> tills;
  const auto started = std::chrono::steady_clock::now();
  for (int t = 0; t < kTills; ++t)
    tills.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string price = std::to_string(t + 1) + "." + (i < 10 ? "0" : "") + std::to_string(i);
        const kHttpAnswer a = Http("POST", service.Url() + "/v1/printers/front/PRINTFR", {Bearer()}, Receipt(price));
        told[t].push_back(a.fStatus == 200 && Element(a.fBody, "Error") == "False"
                              ? Element(a.fBody, "ReceiptNumber") + "=" + fp::Amount::Parse(price)->ToXmlText()
                              : "failed: " + a.fBody);
      }
    });
  for (auto& t : tills) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::set<std::string> answers;
  size_t failed = 0;
  for (const auto& list : told)
    for (const std::string& a : list) {
      answers.insert(a);
      failed += a.rfind("failed", 0) == 0;
    }
  std::set<std::string> printed;
  for (const auto& [number, total] : JournalSales(fPrinter)) printed.insert(std::to_string(number) + "=" + total);
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(answers, printed);
  EXPECT_EQ(printed.size(), static_cast<size_t>(kTills * kEach));
  RecordProperty("receipts", static_cast<int>(printed.size()));
  std::cout << "soak: " << kTills << " tills x " << kEach << " receipts: told " << answers.size() << ", printed "
            << printed.size() << ", failed " << failed << ", " << printed.size() / seconds << " receipts/s\n";
}

}  // namespace
}  // namespace fpd::test
