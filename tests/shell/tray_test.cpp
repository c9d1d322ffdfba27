// The trips between tray and window, and the three ways to end the program.

#include <QAction>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <functional>

#include "window_fixture.hpp"

namespace lumetra::testing {
namespace {

using TrayWireTest = WindowTest;

bool InTray(const TForm1& form, const QSystemTrayIcon* tray) {
  return tray->isVisible() && !form.isVisible();
}

bool Shown(const TForm1& form, const QSystemTrayIcon* tray) {
  return !tray->isVisible() && form.isVisible() && !form.isMinimized();
}

TEST_F(TrayWireTest, ClickOnTheIconShowsTheWindowAndMinimisingHidesItAgain) {
  const ShellConfig config = Config(/*tray_available=*/true);
  TForm1 form(config, RelayFor(config));
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  QSystemTrayIcon* tray = Find<QSystemTrayIcon>(form, "TrayIcon1");
  ASSERT_TRUE(InTray(form, tray));

  // Only the left click restores; the right one opens the menu instead.
  emit tray->activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(InTray(form, tray));
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(Shown(form, tray));

  // A click soon after the one before comes as a double click only.
  for (const auto click : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
    SCOPED_TRACE(click);
    form.showMinimized();
    EXPECT_TRUE(ProcessEventsUntil([&] { return InTray(form, tray); }));
    emit tray->activated(click);
    EXPECT_TRUE(Shown(form, tray));
  }
}

TEST_F(TrayWireTest, WithoutASystemTrayMinimisingKeepsTheWindowReachable) {
  const ShellConfig config = Config(/*tray_available=*/false);
  TForm1 form(config, RelayFor(config));
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  QSystemTrayIcon* tray = Find<QSystemTrayIcon>(form, "TrayIcon1");
  form.RestoreFromTray();
  EXPECT_TRUE(Shown(form, tray));
  form.showMinimized();
  QCoreApplication::processEvents();  // the steps queued by the minimise
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
  EXPECT_FALSE(tray->isVisible());
}

// Every route closes the window, switches the server off, removes the tray
// icon and tells the program to end, once.
TEST_F(TrayWireTest, EveryExitRouteSwitchesTheServerOffAndEndsTheProgram) {
  const struct {
    const char* route;
    bool from_tray;
    std::function<void(TForm1&)> close;
  } cases[] = {
      {"выйти", false, [](TForm1& form) { Find<QPushButton>(form, "Button1")->click(); }},
      {"закрыть", true, [](TForm1& form) { Find<QAction>(form, "N1")->trigger(); }},
      {"close button", false, [](TForm1& form) { form.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const ShellConfig config = Config(/*tray_available=*/true);
    TForm1 form(config, RelayFor(config));
    ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
    QSystemTrayIcon* tray = Find<QSystemTrayIcon>(form, "TrayIcon1");
    if (!c.from_tray) form.RestoreFromTray();
    const uint16_t port = form.ServerPort();
    int closed = 0;
    QObject::connect(&form, &TForm1::Closed, [&] { ++closed; });

    c.close(form);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(form.ServerActive());
    EXPECT_TRUE(PortRefuses("127.0.0.1", port));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(tray->isVisible());
  }
}

}  // namespace
}  // namespace lumetra::testing
