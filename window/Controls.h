#pragma once
// The few controls of the window whose behaviour Qt's own widgets lack.
//
// TSpeedButton: a toggle button of a numbered group in which all buttons may
// be up. A click toggles it; pressing one down releases the others of its
// group (same parent, same GroupIndex) without running their click handlers.
// Handlers connect to clicked() and see the new state in Down(). It takes
// the focus from Tab (not from a click), shows it as the desktop's buttons
// do, and Espace toggles it then.
//
// TWordWrapButton: a push button whose caption wraps over several lines.
//
// TTimer: a window timer that keeps its rhythm: the n-th tick after it was
// switched on, or given a new interval, is due n intervals after that moment
// on its clock, however late the ticks before it ran; a tick that comes more
// than an interval late is not made up. Switching it on when it is on keeps
// its rhythm; a new interval while it runs starts the countdown again, the
// same interval does nothing. Raises EOutOfResources when the system refuses
// a timer. Its clock is the machine's monotonic one unless SetClock gives
// another, such as the one the ticks' times are read from.
//
//   auto* b = new TSpeedButton(panel, 1);  b->setText("Figer");
//   QObject::connect(b, &QToolButton::clicked, [b] { if (b->Down()) ...; });

#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdint>

#include "platform/classes/Method.h"
#include "platform/classes/SysUtils.h"

class EOutOfResources : public Exception {
public:
  using Exception::Exception;
};

class TSpeedButton : public QToolButton {
public:
  TSpeedButton(QWidget* Parent, int GroupIndex);

  int GroupIndex() const noexcept { return FGroupIndex; }
  bool Down() const { return isChecked(); }
  // Runs no click handler.
  void SetDown(bool Value);

protected:
  void nextCheckState() override;

private:
  int FGroupIndex;
};

class TWordWrapButton : public QPushButton {
public:
  using QPushButton::QPushButton;

protected:
  void paintEvent(QPaintEvent* event) override;
};

class TTimer : public QTimer {
public:
  // Microseconds on a clock that never goes back.
  using TClock = TMethod<int64_t()>;

  explicit TTimer(QObject* Parent);

  bool Enabled() const { return isActive(); }
  void SetEnabled(bool Value);
  int Interval() const { return FInterval; }
  void SetInterval(int Milliseconds);
  void SetClock(TClock Clock) { FClock = Clock; }
  // When the next tick is due, on the clock.
  int64_t Due() const noexcept { return FDue; }

protected:
  void timerEvent(QTimerEvent* Event) override;

private:
  int64_t Now() const;
  void StartRhythm();
  void CountDown();
  void CheckRunning();

  int FInterval = 0;
  int64_t FDue = 0;
  TClock FClock;
};
