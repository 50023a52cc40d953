// SPDX-License-Identifier: GPL-3.0-or-later
// Export on a real X server (a private Xvfb) to a private headless Calc: the
// window closed as the desktop closes it (WM_DELETE_WINDOW from its title
// bar) while the export's progress dialog stands over it.
#include <QApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

#include "tests/platform/automation/OfficeSandbox.h"
#include "tests/window/ExportFixture.h"

namespace {

// Sends the close message through xcb on Qt's own connection, so that it reaches the window
// through the event loop like other X events. Atom asks the server for the number behind a name,
// creating it if need be, and gives XCB_ATOM_NONE when no reply comes. Both tests arrange the
// close from a callback that is handed the progress dialog, then measure the time from the close
// to the export's return and look for errors, messages or progress left behind.
xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr), &free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// What the window manager sends when the user closes the window.
void CloseAsTheDesktopDoes(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr) << "not on X11";
  xcb_connection_t* x = x11->connection();
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  // Format 32 marks the data as 32-bit units, so the values below go into data32.
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window.winId());
  message.type = Atom(x, "WM_PROTOCOLS");
  message.data.data32[0] = Atom(x, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events that client selected.
  xcb_send_event(x, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // xcb only queues the request; without the flush it could sit in the buffer while the test
  // waits.
  xcb_flush(x);
}

class ExportX11Test : public ExportWindowTest {
protected:
  void SetUp() override {
    fm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.get()));
  }

  TOfficeSandbox office;
};

TEST_F(ExportX11Test, ClosingTheWindowWhileTheSpreadsheetStartsGivesTheStartUp) {
  Clock::time_point closed;
  ExportWhileStarting([&](QProgressDialog&) {
    // Closing only once an office process exists gives the later check that none is left something
    // to prove.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !office.OfficeProcesses().empty(); }, 10000));
    closed = Clock::now();
    CloseAsTheDesktopDoes(*fm);
  });
  EXPECT_LT(SecondsSince(closed), 2.0) << "the start ends when the window closes";
  EXPECT_FALSE(fm->isVisible()) << "the window closed";
  EXPECT_TRUE(QTest::qWaitFor([&] { return office.OfficeProcesses().empty(); }, 2000))
      << "the office the meter started is stopped";
  EXPECT_TRUE(ShownErrors().empty());
  EXPECT_TRUE(Told.empty());
  EXPECT_TRUE(ExcelApp.IsEmpty());
  EXPECT_TRUE(NoProgressLeft());
  ExpectLeavingDoesNotWait();
}

TEST_F(ExportX11Test, ClosingTheWindowWhileTheOfficeDoesNotAnswerEndsTheExportAtOnce) {
  FillTable(TfmMain::TableRows - 1);
  std::unique_ptr<TStoppedOffice> stopped;
  Clock::time_point closed;
  ASSERT_TRUE(ExportWhen([](QProgressDialog& dialog) { return dialog.value() >= 100; },
                         [&](QProgressDialog& dialog) {
                           // Held outside the lambda, so the office stays stopped until the test
                           // body ends, and is released before the fixture's office goes.
                           stopped = std::make_unique<TStoppedOffice>(office);
                           // Once the copy waits for the office.
                           QTimer::singleShot(300, &dialog, [&] {
                             closed = Clock::now();
                             CloseAsTheDesktopDoes(*fm);
                           });
                         }));
  EXPECT_LT(SecondsSince(closed), 3.0) << "the export ends when the window closes, not at the office's 5 s bound";
  EXPECT_FALSE(fm->isVisible()) << "the window closed";
  EXPECT_TRUE(ShownErrors().empty());
  EXPECT_TRUE(Told.empty());
  EXPECT_TRUE(NoProgressLeft());
  ExpectLeavingDoesNotWait();
}

}  // namespace
