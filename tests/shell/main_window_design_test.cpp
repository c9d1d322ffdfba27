// Form1 as designed: caption, the fixed strip, the controls at their places,
// the hidden ones outside the strip, the tray icon and its menu.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include "shell_common/form_layout.hpp"
#include "support/queue_lines_script.hpp"
#include "window_fixture.hpp"

namespace lumetra::testing {
namespace {

using MainWindowDesignWireTest = WindowTest;

const QRect kStrip(0, 0, layout::kClientWidth, layout::kClientHeight);

TEST_F(MainWindowDesignWireTest, WindowIsAFixedStripAtTheTopLeftWithoutMaximise) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvex Lumetra"));
  EXPECT_EQ(form.minimumSize(), kStrip.size());
  EXPECT_EQ(form.maximumSize(), kStrip.size());
  EXPECT_EQ(form.pos(), QPoint(0, 0));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_FALSE(form.isVisible()) << "nothing shows before start-up";
}

// Every control of the layout table, of its kind, with its text, at its
// place, shown or hidden as the table says.
TEST_F(MainWindowDesignWireTest, EveryControlIsBuiltAsTheLayoutTableSays) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  for (const layout::Control& c : layout::kForm1Controls) {
    SCOPED_TRACE(c.name);
    const QRect place(c.left, c.top, c.width, c.height);
    switch (c.kind) {
      case layout::ControlKind::kLabel: {
        const QLabel* label = Find<QLabel>(form, c.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->pos(), place.topLeft());
        EXPECT_EQ(label->isVisibleTo(&form), c.visible);
        break;
      }
      case layout::ControlKind::kButton: {
        const QPushButton* button = Find<QPushButton>(form, c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(button->geometry(), place);
        EXPECT_EQ(button->isVisibleTo(&form), c.visible);
        break;
      }
      case layout::ControlKind::kMemo: {
        const QPlainTextEdit* memo = Find<QPlainTextEdit>(form, c.name);
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->geometry(), place);
        EXPECT_EQ(memo->isReadOnly(), c.read_only);
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_TRUE(memo->toPlainText().isEmpty());
        break;
      }
    }
  }
}

// The user sees the strip only: what lies inside it is shown, and everything
// else lies outside it or is hidden.
TEST_F(MainWindowDesignWireTest, OnlyTheStripsControlsCanBeSeen) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  const QStringList strip = {"Label4", "Label2", "Label5", "Label6", "Label7", "Button1"};
  for (const layout::Control& c : layout::kForm1Controls) {
    SCOPED_TRACE(c.name);
    const QWidget* widget = Find<QWidget>(form, c.name);
    ASSERT_NE(widget, nullptr);
    if (strip.contains(QLatin1String(c.name))) {
      EXPECT_TRUE(widget->isVisibleTo(&form));
      EXPECT_TRUE(kStrip.contains(widget->geometry()));
    } else {
      EXPECT_FALSE(widget->geometry().intersects(kStrip));
    }
  }
}

// The font on this machine is not the designed one: the longest texts each
// label can show must still end before the next control begins.
TEST_F(MainWindowDesignWireTest, LongestTextsFitTheStrip) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  form.ShowServerStatus();  // server off: "Выключен", the longer of the two
  form.ShowActiveDownloads(90);
  form.ShowBufferCount(90);
  EXPECT_EQ(Find<QLabel>(form, "Label4")->text(), QStringLiteral("Выключен"));
  // Each label of the strip, and the control to its right.
  const struct {
    const char* name;
    const char* next;
  } cases[] = {{"Label4", "Label2"}, {"Label2", "Label5"}, {"Label5", "Label6"}, {"Label6", "Label7"},
               {"Label7", "Button1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QLabel* label = Find<QLabel>(form, c.name);
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), label->sizeHint().width()) << "the label must show its whole text";
    EXPECT_LE(label->geometry().right(), layout::Form1Control(c.next).left - 1);
    EXPECT_LE(label->geometry().bottom(), kStrip.bottom());
  }
  const QPushButton* button = Find<QPushButton>(form, "Button1");
  EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
}

TEST_F(MainWindowDesignWireTest, TabOrderRunsFromTheExitButtonThroughTheMemos) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  // The focus chain also holds the memos' own scroll bars and viewports:
  // follow it once round and keep the designed controls.
  const QStringList designed = {"Button1", "Memo1", "Memo2", "Memo3", "Button2"};
  QWidget* start = Find<QWidget>(form, "Button1");
  ASSERT_NE(start, nullptr);
  QStringList order;
  QWidget* widget = start;
  do {
    if (designed.contains(widget->objectName())) order.append(widget->objectName());
    widget = widget->nextInFocusChain();
  } while (widget != start && order.size() <= designed.size());
  EXPECT_EQ(order, designed);
}

TEST_F(MainWindowDesignWireTest, TrayIconHasTheCloseMenuAndNoTooltipOfItsOwn) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  const QSystemTrayIcon* tray = Find<QSystemTrayIcon>(form, "TrayIcon1");
  const QMenu* menu = Find<QMenu>(form, "PopupMenu1");
  ASSERT_NE(tray, nullptr);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(tray->contextMenu(), menu);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().front()->objectName(), QStringLiteral("N1"));
  EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("закрыть"));
  EXPECT_TRUE(tray->toolTip().isEmpty());
  EXPECT_FALSE(tray->icon().isNull());
  EXPECT_FALSE(tray->isVisible());
}

TEST_F(MainWindowDesignWireTest, StatusViewOperationsFillTheirControls) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  form.ShowActiveDownloads(3);
  form.ShowBufferCount(17);
  form.ChangePendingQueue({{}, {"http://127.0.0.1/a?k1#x", "http://127.0.0.1/b?k2#y"}});
  EXPECT_EQ(Find<QLabel>(form, "Label5")->text(), QStringLiteral("3"));
  EXPECT_EQ(Find<QSystemTrayIcon>(form, "TrayIcon1")->toolTip(), QStringLiteral("3"));
  EXPECT_EQ(Find<QLabel>(form, "Label7")->text(), QStringLiteral("17"));
  EXPECT_EQ(Find<QPlainTextEdit>(form, "Memo1")->toPlainText(),
            QStringLiteral("http://127.0.0.1/a?k1#x\nhttp://127.0.0.1/b?k2#y"));
}

// Memo1 follows the queue change by change: lines join at the end, go from
// anywhere, all go at once; the box shows exactly the queue's lines after each.
TEST_F(MainWindowDesignWireTest, Memo1ShowsTheQueueAfterEveryChange) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  auto* memo1 = Find<QPlainTextEdit>(form, "Memo1");
  int step = 0;
  for (const testing::QueueLinesStep& next : testing::QueueLinesScript(1216, 400)) {
    form.ChangePendingQueue(next.change);
    QStringList lines;
    for (const std::string& line : next.lines_after) lines.append(QString::fromStdString(line));
    ASSERT_EQ(memo1->toPlainText(), lines.join(QLatin1Char('\n'))) << "after step " << step;
    ++step;
  }
  EXPECT_FALSE(memo1->document()->isUndoAvailable());
}

TEST_F(MainWindowDesignWireTest, BufferButtonClearsMemo2Only) {
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  auto* memo2 = Find<QPlainTextEdit>(form, "Memo2");
  auto* memo3 = Find<QPlainTextEdit>(form, "Memo3");
  memo2->setPlainText(QStringLiteral("sent"));
  memo3->setPlainText(QStringLiteral("kept"));
  Find<QPushButton>(form, "Button2")->click();
  EXPECT_TRUE(memo2->toPlainText().isEmpty());
  EXPECT_EQ(memo3->toPlainText(), QStringLiteral("kept"));
}

}  // namespace
}  // namespace lumetra::testing
