// The window follows the broker: polls over real sockets, a download held at
// the upstream, and the labels, the tray hint and Memo1 as it goes.

#include <QLabel>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>

#include "window_fixture.hpp"

namespace lumetra::testing {
namespace {

using StatusWireTest = WindowTest;

struct Shown {
  QString server, downloads, tray_hint, buffered, queue;
};

Shown Read(const TForm1& form) {
  return {Find<QLabel>(form, "Label4")->text(),
          Find<QLabel>(form, "Label5")->text(),
          Find<QSystemTrayIcon>(form, "TrayIcon1")->toolTip(),
          Find<QLabel>(form, "Label7")->text(),
          Find<QPlainTextEdit>(form, "Memo1")->toPlainText()};
}

TEST_F(StatusWireTest, CountersFollowOneDownloadFromPollToCollection) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  const uint16_t port = form.ServerPort();
  const QString queued = QString::fromStdString(upstream_.BaseUrl()) + "/quotes?k1#x=1";
  upstream_.SetResponder(gate_.Responder(OkReply("*42.5")));
  gate_.Close();

  EXPECT_EQ(ReplyBody(GetRaw(port, "/quotes?k1#x=1")), "wait");
  // The worker's first step needs the UI thread: events must run meanwhile.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !upstream_.Requests().empty(); }));
  EXPECT_EQ(upstream_.Requests().front().target, "/quotes?x=1");
  EXPECT_TRUE(ProcessEventsUntil([&] {
    const Shown shown = Read(form);
    return shown.downloads == "1" && shown.tray_hint == "1" && shown.queue == queued;
  })) << Read(form).downloads.toStdString() << " " << Read(form).queue.toStdString();
  EXPECT_EQ(Read(form).server, QStringLiteral("Включен"));
  EXPECT_EQ(Read(form).buffered, "0");

  gate_.Open();
  EXPECT_TRUE(ProcessEventsUntil([&] {
    const Shown shown = Read(form);
    return shown.downloads == "0" && shown.tray_hint == "0" && shown.buffered == "1" &&
           shown.queue.isEmpty();
  }));

  EXPECT_EQ(GetRaw(port, "/quotes?k1#x=1"),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n"
            "Content-Length: 4\r\n\r\n42.5");
  EXPECT_TRUE(ProcessEventsUntil([&] { return Read(form).buffered == "0"; }));
  EXPECT_TRUE(Failures().empty());
}

// The failure path is wired to the workers: the client's message arrives, and
// the count and the queue are back to rest afterwards.
TEST_F(StatusWireTest, FailedDownloadTakesTheFailurePathWithTheClientsMessage) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  upstream_.Enqueue(UpstreamAction::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));

  EXPECT_EQ(ReplyBody(GetRaw(form.ServerPort(), "/quotes?k2#y")), "wait");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Failures().empty(); }));
  EXPECT_EQ(Failures(), std::vector<std::string>{"HTTP/1.1 404 Not Found"});
  // Logged, then the server off (the fresh copy needs the port), then the restart.
  EXPECT_TRUE(ProcessEventsUntil([&] { return Restarts() == 1; }));
  EXPECT_FALSE(form.ServerActive());
  EXPECT_TRUE(ProcessEventsUntil([&] {
    const Shown shown = Read(form);
    return shown.downloads == "0" && shown.queue.isEmpty() && shown.buffered == "0";
  }));
}

}  // namespace
}  // namespace lumetra::testing
