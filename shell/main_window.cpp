// Form1's design: the strip's controls at their places, the hidden controls
// outside it, the tray icon with its menu, and the controls' text operations.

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
#include <QTextDocument>
#include <QThread>

#include <iterator>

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
  // The program changes a read-only box's lines piece by piece, all day: an
  // undo history would keep every line that ever went.
  if (place.read_only) memo->setUndoRedoEnabled(false);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

// The counters are refreshed after every change in the broker, mostly with
// one of them changed; laying out an unchanged text again is what the UI
// thread would spend its time on, while workers wait for it.
void SetShownText(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  label->adjustSize();
}

}  // namespace

TForm1::TForm1(ShellConfig config, ProgramRelay& relay)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),  // no maximise button
      StatusWindow(*this, qt_ui_, relay),
      config_(std::move(config)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(texts::kWindowCaption));
  setWindowIcon(AppIcon());
  setFont(WindowFont());
  // The client area; fixed, so the user cannot resize it.
  setFixedSize(layout::kClientWidth, layout::kClientHeight);
  move(0, 0);
  CreateControls();
  CreateTrayIcon();
}

TForm1::~TForm1() {
  relay().StopServer();
  // Workers use the broker state until their last step, and a failing one
  // the UI thread; let what they post run until every worker has ended.
  while (relay().LiveWorkers() > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

template <typename Widget>
Widget* TForm1::Made(const layout::Control& control) const {
  return static_cast<Widget*>(controls_[static_cast<size_t>(&control - layout::kForm1Controls)]);
}

// Every place and text comes from the layout table, and so does what a click does.
void TForm1::CreateControls() {
  for (const layout::Control& place : layout::kForm1Controls) {
    switch (place.kind) {
      case layout::ControlKind::kLabel:
        controls_.push_back(MakeLabel(this, place));
        break;
      case layout::ControlKind::kButton: {
        QPushButton* button = MakeButton(this, place);
        connect(button, &QPushButton::clicked, this, [this, &place] { Command(place.click); });
        controls_.push_back(button);
        break;
      }
      case layout::ControlKind::kMemo:
        controls_.push_back(MakeMemo(this, place));
        break;
    }
  }
  // Focus goes from the exit button through the boxes to the buffer button.
  constexpr const char* kFocusOrder[] = {"Button1", "Memo1", "Memo2", "Memo3", "Button2"};
  for (size_t i = 1; i < std::size(kFocusOrder); ++i) {
    setTabOrder(Made<QWidget>(layout::Form1Control(kFocusOrder[i - 1])),
                Made<QWidget>(layout::Form1Control(kFocusOrder[i])));
  }
}

void TForm1::CreateTrayIcon() {
  // No tooltip of its own: until the first count arrives the desktop shows the title.
  TrayIcon1 = new QSystemTrayIcon(AppIcon(), this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  for (const layout::MenuItem& item : layout::kPopupMenu1Items) {
    QAction* action = PopupMenu1->addAction(QString::fromUtf8(item.text));
    action->setObjectName(QLatin1String(item.name));
    connect(action, &QAction::triggered, this, [this, &item] { Command(item.click); });
  }
  TrayIcon1->setContextMenu(PopupMenu1);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, &TForm1::TrayIcon1Click);
}

void TForm1::SetLabelText(const layout::Control& label, const std::string& text) {
  SetShownText(Made<QLabel>(label), QString::fromUtf8(text));
}

void TForm1::EmptyMemo(const layout::Control& memo) { Made<QPlainTextEdit>(memo)->clear(); }

// Positions are the document's: each line a block, one character between two.
size_t TForm1::MemoLength(const layout::Control& memo) {
  return static_cast<size_t>(Made<QPlainTextEdit>(memo)->document()->characterCount() - 1);
}

size_t TForm1::MemoLineStart(const layout::Control& memo, size_t line) {
  return static_cast<size_t>(
      Made<QPlainTextEdit>(memo)->document()->findBlockByNumber(static_cast<int>(line)).position());
}

// One edit block: the document lays itself out once, and only around the
// lines that changed.
void TForm1::BeginMemoEdit(const layout::Control& memo) {
  memo_edit_ = QTextCursor(Made<QPlainTextEdit>(memo)->document());
  memo_edit_.beginEditBlock();
}

void TForm1::ReplaceInMemo(const layout::Control&, size_t from, size_t to, const std::string& text) {
  memo_edit_.setPosition(static_cast<int>(from));
  memo_edit_.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
  if (memo_edit_.hasSelection()) memo_edit_.removeSelectedText();
  if (!text.empty()) memo_edit_.insertText(QString::fromStdString(text));
}

void TForm1::EndMemoEdit(const layout::Control&) {
  memo_edit_.endEditBlock();
  memo_edit_ = QTextCursor();
}

}  // namespace lumetra
