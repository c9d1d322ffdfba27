// A real browser cannot drive the relay: headless Chromium loads a page from
// another local origin (http://127.0.0.2:8080) that fires an image, a no-cors
// fetch, a CORS fetch and a self-submitting form POST at 127.0.0.1:800. Each
// gets the 403, the upstream hears of none of them, the relay keeps running
// with an empty log, and an indicator's poll is still answered. A navigation
// the user started (the browser's start page) that the site redirects to the
// relay is refused too.
//
// The page server is also the browser's HTTP proxy: it passes each request
// for the relay on as the browser would have sent it directly (origin-form
// target, no Proxy-Connection line) and records the relay's answer. So the
// test waits for the browser's four requests themselves, not for a time.

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "e2e/relay_fixture.hpp"
#include "support/fake_upstream.hpp"
#include "support/process.hpp"
#include "support/raw_socket_client.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kPageOrigin = "http://127.0.0.2:8080";
constexpr const char* kRelayOrigin = "http://127.0.0.1:800";

// The browser drops "#a=1" from the image's URL, so each request arrives
// without a key: before the relay refused them, every one queued a fetch.
constexpr const char* kPage = R"(<!doctype html><title>Another site</title>
<img src="http://127.0.0.1:800/img?k#a=1">
<form method="POST" action="http://127.0.0.1:800/form?k"><input name="a" value="1"></form>
<script>
const image = new Promise(done => {
  const img = document.images[0];
  img.onload = img.onerror = done;
  if (img.complete) done();
});
const opaque = fetch("http://127.0.0.1:800/nocors?k", {mode: "no-cors"}).catch(() => {});
const cors = fetch("http://127.0.0.1:800/cors?k").catch(() => {});
Promise.allSettled([image, opaque, cors]).then(() => document.forms[0].submit());
</script>
)";

// Serves the page and passes requests for the relay on, recording the
// relay's answer by path. Runs on the page server's thread.
class PageAndProxy {
 public:
  UpstreamAction Answer(const SeenRequest& request) {
    if (request.target == std::string(kPageOrigin) + "/") {
      return UpstreamAction::ReplyAndClose(
          OkReply(kPage, "Content-Type: text/html\r\nConnection: close\r\n"));
    }
    if (request.target == std::string(kPageOrigin) + "/redirect") {
      // The browser keeps "Sec-Fetch-Site: none" across this redirect: the
      // request looks like an address the user typed.
      return UpstreamAction::ReplyAndClose("HTTP/1.1 302 Found\r\nLocation: " + std::string(kRelayOrigin) +
                                           "/status404/redirected?mark=x\r\nContent-Length: 0\r\nConnection: "
                                           "close\r\n\r\n");
    }
    if (request.target.rfind(kRelayOrigin, 0) != 0) {
      // The page's icon, and whatever the browser asks of the world.
      return UpstreamAction::ReplyAndClose("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    const std::string path = request.target.substr(std::string(kRelayOrigin).size());
    const Received reply = SendAndReadAll(kRelayPort, Direct(request, path));
    {
      std::scoped_lock lock(mutex_);
      replies_[path.substr(0, path.find('?'))] = reply;
    }
    answered_.notify_all();
    return UpstreamAction::ReplyAndClose(reply.bytes);
  }

  /// Waits until the relay has answered a request for each of `paths`.
  bool WaitForReplies(const std::vector<std::string>& paths, std::chrono::seconds deadline) {
    std::unique_lock lock(mutex_);
    return answered_.wait_for(lock, deadline, [&] {
      for (const std::string& path : paths) {
        if (!replies_.count(path)) return false;
      }
      return true;
    });
  }

  std::map<std::string, Received> Replies() {
    std::scoped_lock lock(mutex_);
    return replies_;
  }

 private:
  // The request as the browser sends it to a server directly.
  static std::string Direct(const SeenRequest& request, const std::string& path) {
    std::string bytes = request.bytes;
    bytes.replace(bytes.find(' ') + 1, request.target.size(), path);
    const size_t proxy_line = bytes.find("\r\nProxy-Connection:");
    if (proxy_line != std::string::npos) bytes.erase(proxy_line, bytes.find("\r\n", proxy_line + 2) - proxy_line);
    return bytes + request.body;
  }

  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<std::string, Received> replies_;  // by path without query; guarded by mutex_
};

class BrowserLinuxTest : public RelayFixture {
 protected:
  void SetUp() override {
    StandInForTheUpstream();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(std::filesystem::exists(kChromium)) << kChromium << " is missing: scripts/install-deps.sh installs it";
    page_server_ = std::make_unique<FakeUpstream>(8080, "127.0.0.2");
    page_server_->SetResponder([this](const SeenRequest& request) { return page_.Answer(request); });
    StartRelay();
  }

  /// Headless Chromium on the page server's `path`, every request through
  /// the page server.
  std::unique_ptr<ChildProcess> StartBrowser(const std::string& path = "/") {
    ProcessOptions options;
    options.executable = kChromium;
    options.arguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + (folder_.Path() / "profile").string(),
                         "--proxy-server=" + std::string(kPageOrigin),
                         "--proxy-bypass-list=<-loopback>",  // loopback too goes through the proxy
                         std::string(kPageOrigin) + path};
    // Its profile, caches and singleton socket all land in the test's folder.
    options.set_environment = {{"HOME", folder_.Path().string()}, {"TMPDIR", folder_.Path().string()}};
    options.stdout_path = (folder_.Path() / "browser.txt").string();
    options.stderr_path = options.stdout_path;
    return std::make_unique<ChildProcess>(options);
  }

  PageAndProxy page_;
  std::unique_ptr<FakeUpstream> page_server_;  // after page_: stops calling it before it goes
};

TEST_F(BrowserLinuxTest, PageRequestsAreRefusedAndIndicatorsStillServed) {
  if (IsSkipped()) return;
  const std::vector<std::string> paths = {"/img", "/nocors", "/cors", "/form"};
  {
    const std::unique_ptr<ChildProcess> browser = StartBrowser();
    ASSERT_TRUE(page_.WaitForReplies(paths, 120s))
        << "the browser did not send all four: " << ReadFileText(folder_.Path() / "browser.txt");
    browser->Signal(SIGTERM);
    browser->WaitForExit(30s);  // else killed on destruction
  }
  const auto replies = page_.Replies();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Received& reply = replies.at(path);
    EXPECT_TRUE(reply.closed && !reply.reset);
    EXPECT_TRUE(reply.bytes.starts_with("HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Type: text/plain\r\n"))
        << reply.bytes;
    EXPECT_EQ(reply.bytes.find("Access-Control-Allow"), std::string::npos);
  }
  EXPECT_TRUE(upstream_->Requests().empty()) << upstream_->Requests().front().target;
  EXPECT_TRUE(relay_->Running());
  EXPECT_EQ(LogText(), "");

  // The guard lets an indicator's poll through.
  EXPECT_EQ(GetRaw("/quotes?eurusd#tf=5"), kWaitReply);
  // The upstream answers with the target; the character after the key is not handed out.
  EXPECT_EQ(ReplyBody(PollUntilServed("/quotes?eurusd#tf=5")), "quotes?tf=5");
  EXPECT_EQ(upstream_->Requests().size(), 1u);
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(BrowserLinuxTest, NavigationRedirectedToTheRelayIsRefused) {
  if (IsSkipped()) return;
  {
    const std::unique_ptr<ChildProcess> browser = StartBrowser("/redirect");
    ASSERT_TRUE(page_.WaitForReplies({"/status404/redirected"}, 120s))
        << "the browser did not follow the redirect: " << ReadFileText(folder_.Path() / "browser.txt");
    browser->Signal(SIGTERM);
    browser->WaitForExit(30s);
  }
  const Received reply = page_.Replies().at("/status404/redirected");
  EXPECT_TRUE(reply.bytes.starts_with("HTTP/1.1 403 Forbidden\r\n")) << reply.bytes;
  EXPECT_NE(reply.bytes.find("browsers are refused"), std::string::npos) << reply.bytes;
  // Nothing got through: no download, no log entry, no restart.
  EXPECT_TRUE(upstream_->Requests().empty()) << upstream_->Requests().front().target;
  EXPECT_TRUE(relay_->Running());
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(Terminate(), 0);
}

}  // namespace
}  // namespace lumetra::testing
