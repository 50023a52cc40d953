#pragma once
// The few controls of the window whose behaviour Qt's own widgets lack.
//
// TSpeedButton: a toggle button of a numbered group in which all buttons may
// be up. A click toggles it; pressing one down releases the others of its
// group (same parent, same GroupIndex) without running their click handlers.
// Handlers connect to clicked() and see the new state in Down().
//
// TWrappedButton: a push button whose caption wraps over several lines.
//
// TTimer: a window timer. Switching it on when it is on keeps its rhythm;
// a new interval while it runs starts the countdown again, the same interval
// does nothing. Raises EOutOfResources when the system refuses a timer.
//
//   auto* b = new TSpeedButton(panel, 1);  b->setText("Figer");
//   QObject::connect(b, &QToolButton::clicked, [b] { if (b->Down()) ...; });

#include <QPushButton>
#include <QTimer>
#include <QToolButton>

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

class TWrappedButton : public QPushButton {
public:
  using QPushButton::QPushButton;

protected:
  void paintEvent(QPaintEvent* event) override;
};

class TTimer : public QTimer {
public:
  explicit TTimer(QObject* Parent);

  bool Enabled() const { return isActive(); }
  void SetEnabled(bool Value);
  int Interval() const { return interval(); }
  void SetInterval(int Milliseconds);

private:
  void CheckRunning();
};
