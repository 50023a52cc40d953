// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Controls.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>

#include "platform/classes/ErrorReport.h"

namespace {

// Drives the window's own buttons, labels and timer by overriding the events Qt sends them. The
// readout label drops its background picture when something under it changes and queues one
// retake, during which its own painting is held off. The timer keeps an absolute due time in
// microseconds and starts a fresh countdown to it after each tick, so the lateness of one tick is
// not carried into the next.
constexpr const char* SNotEnoughTimers = "Pas assez de timers disponibles";

}  // namespace

TSpeedButton::TSpeedButton(QWidget* Parent, int GroupIndex) : QToolButton(Parent), FGroupIndex(GroupIndex) {
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
}

// Only pressing down reaches the siblings, and through setChecked, so releasing them starts no
// further round.
void TSpeedButton::SetDown(bool Value) {
  if (Value == isChecked()) return;
  setChecked(Value);
  if (!Value || parentWidget() == nullptr) return;
  for (auto* other : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly))
    if (other != this && other->FGroupIndex == FGroupIndex) other->setChecked(false);
}

// Qt calls this before it emits clicked(), so handlers find the whole group already settled.
void TSpeedButton::nextCheckState() { SetDown(!isChecked()); }

void TWordWrapButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Otherwise the style would draw the caption as well, under the wrapped one.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  constexpr int margin = 2;
  painter.drawText(rect().adjusted(margin, margin, -margin, -margin),
                   Qt::AlignCenter | Qt::TextWordWrap, text());
}

TTimer::TTimer(QObject* Parent) : QTimer(Parent) { setTimerType(Qt::PreciseTimer); }

int64_t TTimer::Now() const {
  if (FClock) return FClock();
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void TTimer::SetEnabled(bool Value) {
  if (Value == isActive()) return;
  if (!Value) {
    stop();
    return;
  }
  StartRhythm();
}

void TTimer::SetInterval(int Milliseconds) {
  if (Milliseconds == FInterval) return;
  // The period is kept here because QTimer's own interval holds the current countdown, which
  // differs from tick to tick.
  FInterval = Milliseconds;
  if (isActive()) StartRhythm();
}

void TTimer::StartRhythm() {
  // Widened before multiplying: in a 32-bit int, an interval above 2147483 ms would overflow.
  FDue = Now() + int64_t{FInterval} * 1000;
  CountDown();
  CheckRunning();
}

// Whole milliseconds rounded up: a tick never comes before it is due.
void TTimer::CountDown() {
  const int64_t left = std::max<int64_t>(0, FDue - Now());
  // With 1200 µs left this starts 2 ms, with 1000 it starts 1 ms.
  start(static_cast<int>((left + 999) / 1000));
}

void TTimer::timerEvent(QTimerEvent* Event) {
  const int id = timerId();
  if (Event->timerId() != id) return QTimer::timerEvent(Event);
  const int64_t period = int64_t{FInterval} * 1000;
  const int64_t now = Now();
  FDue += period;
  // Skips the ticks already missed but stays on the rhythm. In ms, with a period of 100, a tick
  // due at 1000 that runs at 1250 first moves to 1100, then by 150 / 100 * 100 + 100 = 200 to
  // 1300. A zero period is simply due now.
  if (FDue <= now) FDue += period > 0 ? (now - FDue) / period * period + period : now - FDue;
  QTimer::timerEvent(Event);  // the tick
  // Unless the tick's handler switched the timer off or started it afresh.
  if (timerId() != id) return;
  CountDown();
  // Shown, not thrown: the caller here is Qt's event loop, which exceptions must not cross.
  if (timerId() <= 0) ShowException(EOutOfResources(SNotEnoughTimers));
}

// Qt's refusal leaves no valid timer id behind.
void TTimer::CheckRunning() {
  if (timerId() > 0) return;
  // Clears what the refused start left, so Enabled() is false when the caller catches the
  // exception.
  stop();
  throw EOutOfResources(SNotEnoughTimers);
}

// QLabel's own hint would ask for the full text's width and keep a layout from squeezing the
// label.
QSize TElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
          QLabel::minimumSizeHint().height()};
}

QString TElidedLabel::Shown() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool TElidedLabel::event(QEvent* Event) {
  if (Event->type() != QEvent::ToolTip) return QLabel::event(Event);
  if (Shown() != text())
    QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), text(), this);
  else
    QToolTip::hideText();
  // Taken even when nothing is shown, so that the event does not go on to the parent.
  return true;
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), Shown(), foregroundRole());
}

TReadoutLabel::TReadoutLabel(QWidget* Parent, QSize Size) : QLabel(Parent) {
  setFixedSize(Size);
  // What lies under it changes when a container moves or grows.
  for (QWidget* w = Parent; w; w = w->parentWidget()) w->installEventFilter(this);
}

bool TReadoutLabel::eventFilter(QObject*, QEvent* Event) {
  if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize) BackgroundChanged();
  return false;
}

void TReadoutLabel::changeEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ActivationChange:  // the palette's group
    case QEvent::EnabledChange:
      BackgroundChanged();
      break;
    default:
      break;
  }
  QLabel::changeEvent(Event);
}

// Taken once shown, where it went stale while hidden (its tab not shown).
void TReadoutLabel::showEvent(QShowEvent* Event) {
  if (FBackground.isNull()) BackgroundChanged();
  QLabel::showEvent(Event);
}

void TReadoutLabel::BackgroundChanged() {
  if (!FBackground.isNull()) {
    FBackground = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
  // A burst of moves and resizes thus costs one picture.
  if (FTakeQueued) return;
  FTakeQueued = true;
  // Once the event that changed it is done with, and the layout with it.
  QMetaObject::invokeMethod(this, [this] { TakeBackground(); }, Qt::QueuedConnection);
}

void TReadoutLabel::TakeBackground() {
  // Cleared before the early return, so that a label hidden now can queue again from showEvent.
  FTakeQueued = false;
  if (!isVisible() || !FBackground.isNull()) return;  // taken once shown
  const qreal ratio = devicePixelRatioF();
  QPixmap background(size() * ratio);
  background.setDevicePixelRatio(ratio);
  background.fill(Qt::transparent);
  {
    QPainter painter(&background);
    // render() paints this label too; the flag makes its paintEvent return at once, or the current
    // text would stay in the picture.
    FTaking = true;
    window()->render(&painter, QPoint(), QRegion(QRect(mapTo(window(), QPoint()), size())),
                     QWidget::DrawWindowBackground | QWidget::DrawChildren);
    FTaking = false;
  }
  FBackground = background;
  // From now on Qt paints nothing under the label, as the picture fills its whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TReadoutLabel::paintEvent(QPaintEvent* Event) {
  if (FTaking) return;  // what lies under it, without it
  // The temporary painter ends with this statement, before QLabel opens its own on the same
  // widget.
  if (!FBackground.isNull()) QPainter(this).drawPixmap(0, 0, FBackground);
  QLabel::paintEvent(Event);
}
