// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a real X server (a private Xvfb): the titles as the window
// manager and the task bar read them from the windows' properties.
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <memory>
#include <xcb/xcb.h>

#include "platform/classes/SysUtils.h"
#include "tests/window/WindowFixture.h"

namespace {

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr), &free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The UTF-8 title that the window manager shows for a top-level window.
std::string ShownTitle(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return "(not on X11)";
  xcb_connection_t* x = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
      xcb_get_property_reply(x, xcb_get_property(x, 0, id, Atom(x, "_NET_WM_NAME"), Atom(x, "UTF8_STRING"), 0, 1024),
                             nullptr),
      &free);
  if (!reply) return "(no title)";
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

TEST_F(WindowTest, TitleBarShowsTheCaption) { EXPECT_EQ(ShownTitle(*fm), "Pelorin"); }

TEST_F(WindowTest, ErrorBoxShowsTheApplicationTitle) {
  std::string shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    shown = ShownTitle(*box);
    box->accept();
  });
  ShowErrorBox(Exception("Necessary since DirectX 5"));
  EXPECT_EQ(shown, "Quelvar - Pelorin");
}

}  // namespace
