// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Display.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Qt's messages while the application starts, held back until it is known
// whether the start failed: then one line of our own replaces them.
struct TStartMessage {
  QtMsgType Type;
  // A copy of the context's characters, as the message is passed on after the handler has
  // returned.
  QByteArray Category;
  QString Text;
};
// A message handler is a plain function with no argument for state, so it finds the list here.
std::vector<TStartMessage>* StartMessages = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    StartMessages->push_back({type, context.category, text});
    return;
  }
  QString reason = "DISPLAY is not set";
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    reason = text;
    // The first message of the platform plugins is preferred to the fatal text.
    for (const TStartMessage& m : *StartMessages) {
      if (m.Category.startsWith("qt.qpa")) {
        reason = m.Text;
        break;
      }
    }
  }
  std::fprintf(stderr, "pelorin: no display to open the window on (%s)\n", reason.toLocal8Bit().constData());
  // Leaves from inside the QApplication constructor without running destructors; returning would
  // let Qt abort.
  std::_Exit(1);
}

}  // namespace

// QApplication keeps the reference to argc, so the caller's variable must outlive it.
std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv) {
  std::vector<TStartMessage> held;
  StartMessages = &held;
  const QtMessageHandler previous = qInstallMessageHandler(&HoldStartMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  // Restored before the replay, so the held messages reach the earlier handler, in their order.
  qInstallMessageHandler(previous);
  StartMessages = nullptr;
  for (const TStartMessage& m : held)
    qt_message_output(m.Type, QMessageLogContext(nullptr, 0, nullptr, m.Category.constData()), m.Text);
  return application;
}
