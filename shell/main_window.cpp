// Form1's design: the strip's controls at their places, the hidden controls
// outside it, the tray icon with its menu, and the StatusView operations.

#include "shell/main_window.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include "shell/app_icon.hpp"

namespace lumetra {

namespace {

// 8 point at 96 pixels per inch. Given in pixels, because the strip's places
// are pixels too: the texts must fit between them at any screen density.
constexpr int kFontPixelSize = 11;

QFont WindowFont() {
  QFont font;
  // Debian has no Tahoma; a condensed face keeps the texts inside the strip.
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(kFontPixelSize);
  // A machine with none of the narrow faces (Debian's base fonts are plain
  // DejaVu Sans) would run "Потоков на закачку" into its count: have the
  // face drawn narrower then, as a condensed one would be.
  constexpr int kWidestTextRoom = 187 - 79;  // from Label2's left to Label5's
  if (QFontMetrics(font).horizontalAdvance(QStringLiteral("Потоков на закачку")) > kWidestTextRoom)
    font.setStretch(QFont::SemiCondensed);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->adjustSize();  // labels size themselves to their text
  label->move(left, top);
  return label;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const QRect& place) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QLatin1String(name));
  memo->setGeometry(place);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

// The counters are refreshed after every change in the broker, mostly with
// one of them changed; laying out an unchanged text again is what the UI
// thread would spend its time on, while workers wait for it.
void SetLabelText(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  label->adjustSize();
}

}  // namespace

TForm1::TForm1(ShellConfig config)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),  // no maximise button
      config_(std::move(config)),
      relay_(MakeRelayConfig(), ui_, *this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QLatin1String(kWindowCaption));
  setWindowIcon(AppIcon());
  setFont(WindowFont());
  setFixedSize(362, 26);  // the client area; fixed, so the user cannot resize it
  move(0, 0);
  CreateLabels();
  CreateButtons();
  CreateMemos();
  CreateTrayIcon();
  setTabOrder(Button1, Memo1);
  setTabOrder(Memo1, Memo2);
  setTabOrder(Memo2, Memo3);
  setTabOrder(Memo3, Button2);
}

TForm1::~TForm1() {
  relay_.StopServer();
  // Workers use the broker state and the UI thread until their last step; let
  // those steps run until every worker has ended.
  while (relay_.LiveWorkers() > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

void TForm1::CreateLabels() {
  Label4 = MakeLabel(this, "Label4", QString(), 8, 8);
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Потоков на закачку"), 79, 8);
  Label5 = MakeLabel(this, "Label5", QStringLiteral("0"), 187, 8);
  Label6 = MakeLabel(this, "Label6", QStringLiteral("В буфере"), 221, 8);
  Label7 = MakeLabel(this, "Label7", QStringLiteral("0"), 274, 8);
  // Left over from the window's history: below the strip and invisible.
  Label1 = MakeLabel(this, "Label1", QStringLiteral("Очередь запросов"), 32, 312);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Отправленно индикаторам"), 415, 5);
  Label1->setVisible(false);
  Label3->setVisible(false);
}

void TForm1::CreateButtons() {
  Button1 = new QPushButton(QStringLiteral("выйти"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(304, 0, 57, 25);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

  Button2 = new QPushButton(QStringLiteral("Буфер"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(205, 471, 75, 25);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
}

void TForm1::CreateMemos() {
  // All three lie outside the 362 x 26 strip: they exist, the user never sees them.
  Memo1 = MakeMemo(this, "Memo1", QRect(24, 336, 385, 129));
  Memo1->setReadOnly(true);
  // Its lines change piece by piece, all day: an undo history would keep
  // every line that ever went.
  Memo1->setUndoRedoEnabled(false);
  Memo2 = MakeMemo(this, "Memo2", QRect(415, 24, 487, 441));
  Memo3 = MakeMemo(this, "Memo3", QRect(8, 31, 393, 282));
}

void TForm1::CreateTrayIcon() {
  // No tooltip of its own: until the first count arrives the desktop shows the title.
  TrayIcon1 = new QSystemTrayIcon(AppIcon(), this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N1 = PopupMenu1->addAction(QStringLiteral("закрыть"));
  N1->setObjectName(QStringLiteral("N1"));
  TrayIcon1->setContextMenu(PopupMenu1);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, &TForm1::TrayIcon1Click);
  connect(N1, &QAction::triggered, this, &TForm1::N1Click);
}

void TForm1::ShowServerStatus() {
  SetLabelText(Label4, relay_.ServerActive() ? QStringLiteral("Включен")
                                                : QStringLiteral("Выключен"));
}

void TForm1::ShowActiveDownloads(int active_downloads) {
  const QString text = QString::number(active_downloads);
  SetLabelText(Label5, text);
  if (TrayIcon1->toolTip() != text) TrayIcon1->setToolTip(text);  // the bare number, no words
}

void TForm1::ShowBufferCount(int buffer_count) {
  SetLabelText(Label7, QString::number(buffer_count));
}

// Only the lines that went and came are touched, in one edit: the document
// lays itself out once, and only around those lines.
void TForm1::ChangePendingQueue(const QueueLinesChange& change) {
  QTextDocument* text = Memo1->document();
  QTextCursor cursor(text);
  cursor.beginEditBlock();
  for (auto run = change.removed.rbegin(); run != change.removed.rend(); ++run) {
    const TextSpan span = SpanOfRun(*run, memo1_lines_, 1, static_cast<size_t>(text->characterCount() - 1),
                                    [text](size_t line) {
                                      return static_cast<size_t>(
                                          text->findBlockByNumber(static_cast<int>(line)).position());
                                    });
    cursor.setPosition(static_cast<int>(span.from));
    cursor.setPosition(static_cast<int>(span.to), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    memo1_lines_ -= run->count;
  }
  if (!change.added.empty()) {
    QString lines;
    for (const std::string& url : change.added) {
      if (memo1_lines_ > 0 || &url != &change.added.front()) lines += QLatin1Char('\n');
      lines += QString::fromStdString(url);
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lines);
    memo1_lines_ += change.added.size();
  }
  cursor.endEditBlock();
}

}  // namespace lumetra
