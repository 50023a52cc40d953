#include "window/Controls.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TSpeedButton::TSpeedButton(QWidget* Parent, int GroupIndex) : QToolButton(Parent), FGroupIndex(GroupIndex) {
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
}

void TSpeedButton::SetDown(bool Value) {
  if (Value == isChecked()) return;
  setChecked(Value);
  if (!Value || parentWidget() == nullptr) return;
  for (auto* other : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly))
    if (other != this && other->FGroupIndex == FGroupIndex) other->setChecked(false);
}

void TSpeedButton::nextCheckState() { SetDown(!isChecked()); }

void TWrappedButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  constexpr int margin = 2;
  painter.drawText(rect().adjusted(margin, margin, -margin, -margin),
                   Qt::AlignCenter | Qt::TextWordWrap, text());
}

TTimer::TTimer(QObject* Parent) : QTimer(Parent) { setTimerType(Qt::CoarseTimer); }

void TTimer::SetEnabled(bool Value) {
  if (Value == isActive()) return;
  if (!Value) {
    stop();
    return;
  }
  start();
  CheckRunning();
}

void TTimer::SetInterval(int Milliseconds) {
  if (Milliseconds == interval()) return;
  const bool running = isActive();
  setInterval(Milliseconds);  // restarts the countdown of a running timer
  if (running) CheckRunning();
}

// Qt's refusal leaves no valid timer id behind.
void TTimer::CheckRunning() {
  if (timerId() > 0) return;
  stop();
  throw EOutOfResources("Pas assez de timers disponibles");
}
