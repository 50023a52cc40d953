// SPDX-License-Identifier: GPL-3.0-or-later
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
// TElidedLabel: a label of one line that, narrower than its text (a window
// squeezed onto a small screen), shows the text's beginning and an
// ellipsis, and the whole text as its tooltip; it can shrink to the
// ellipsis alone.
//
// TReadoutLabel: a label whose text may change with every block. It keeps
// the size it is given, so that a new text lays nothing out again, and
// paints its own background, a picture of what lies under it, taken again
// once its place, the window's size, the palette or the style changed
// (until then it lets what is under it paint as any label does); so a new
// text repaints its own rectangle and not the panels and tabs under it.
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

#include <QLabel>
#include <QPixmap>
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

class TElidedLabel : public QLabel {
public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  QString Shown() const;
};

class TReadoutLabel : public QLabel {
public:
  TReadoutLabel(QWidget* Parent, QSize Size);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  void BackgroundChanged();
  void TakeBackground();

  QPixmap FBackground;  // null while stale
  bool FTaking = false;
  bool FTakeQueued = false;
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
