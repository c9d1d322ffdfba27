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
#include "shell_common/form_layout.hpp"
#include "shell_common/texts.hpp"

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
  const int widest_text_room =
      layout::Form1Control("Label5").left - layout::Form1Control("Label2").left;
  if (QFontMetrics(font).horizontalAdvance(QString::fromUtf8(layout::Form1Control("Label2").text)) >
      widest_text_room)
    font.setStretch(QFont::SemiCondensed);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const layout::Control& place) {
  auto* label = new QLabel(QString::fromUtf8(place.text), parent);
  label->setObjectName(QLatin1String(place.name));
  label->adjustSize();  // labels size themselves to their text
  label->move(place.left, place.top);
  label->setVisible(place.visible);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const layout::Control& place) {
  auto* button = new QPushButton(QString::fromUtf8(place.text), parent);
  button->setObjectName(QLatin1String(place.name));
  button->setGeometry(place.left, place.top, place.width, place.height);
  return button;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const layout::Control& place) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QLatin1String(place.name));
  memo->setGeometry(place.left, place.top, place.width, place.height);
  memo->setReadOnly(place.read_only);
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
      relay_(config_.relay, ui_, *this,
             config_.failure_stand_in != nullptr ? *config_.failure_stand_in : static_cast<FailureHandling&>(*this)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(texts::kWindowCaption));
  setWindowIcon(AppIcon());
  setFont(WindowFont());
  // The client area; fixed, so the user cannot resize it.
  setFixedSize(layout::kClientWidth, layout::kClientHeight);
  move(0, 0);
  CreateControls();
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

// Every place and text comes from the layout table.
void TForm1::CreateControls() {
  using layout::Form1Control;
  Label4 = MakeLabel(this, Form1Control("Label4"));
  Label2 = MakeLabel(this, Form1Control("Label2"));
  Label5 = MakeLabel(this, Form1Control("Label5"));
  Label6 = MakeLabel(this, Form1Control("Label6"));
  Label7 = MakeLabel(this, Form1Control("Label7"));
  Button1 = MakeButton(this, Form1Control("Button1"));
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  Label1 = MakeLabel(this, Form1Control("Label1"));
  Label3 = MakeLabel(this, Form1Control("Label3"));
  Button2 = MakeButton(this, Form1Control("Button2"));
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  Memo1 = MakeMemo(this, Form1Control("Memo1"));
  // Its lines change piece by piece, all day: an undo history would keep
  // every line that ever went.
  Memo1->setUndoRedoEnabled(false);
  Memo2 = MakeMemo(this, Form1Control("Memo2"));
  Memo3 = MakeMemo(this, Form1Control("Memo3"));
}

void TForm1::CreateTrayIcon() {
  // No tooltip of its own: until the first count arrives the desktop shows the title.
  TrayIcon1 = new QSystemTrayIcon(AppIcon(), this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N1 = PopupMenu1->addAction(QString::fromUtf8(texts::kCloseMenuItem));
  N1->setObjectName(QStringLiteral("N1"));
  TrayIcon1->setContextMenu(PopupMenu1);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, &TForm1::TrayIcon1Click);
  connect(N1, &QAction::triggered, this, &TForm1::N1Click);
}

void TForm1::ShowServerStatus() {
  SetLabelText(Label4, QString::fromUtf8(relay_.ServerActive() ? texts::kServerOn : texts::kServerOff));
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
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(AppendedLinesText(change.added, memo1_lines_, "\n")));
    memo1_lines_ += change.added.size();
  }
  cursor.endEditBlock();
}

}  // namespace lumetra
