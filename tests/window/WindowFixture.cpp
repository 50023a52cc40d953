// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/window/WindowFixture.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include "window/Controls.h"

// One list for the whole program, made on first use; it keeps its texts until the next
// TestSurroundings empties it.
std::vector<std::string>& ShownErrors() {
  static std::vector<std::string> texts;
  return texts;
}

std::atomic<int64_t> TestSurroundings::Now{0};

namespace {

void Collect(const std::exception& e) { ShownErrors().emplace_back(e.what()); }

// Gives back whatever was last written, so the timer sees the ID flag it toggles change and takes
// the identification instruction as present.
uintptr_t Flags = 0;

THighResTimerSource TestClock(TestProcessor processor) {
  THighResTimerSource source = MachineTimerSource;
  if (processor == TestProcessor::WithoutTimeStamps) {
    // The ID flag never changes: no identification instruction, so no
    // time-stamp counter and no calibration sleep.
    source.ReadFlags = [] { return uintptr_t{0}; };
    source.WriteFlags = [](uintptr_t) {};
  } else {
    source.ReadFlags = [] { return Flags; };
    source.WriteFlags = [](uintptr_t value) { Flags = value; };
    source.CpuIdentify = [](uint32_t leaf, uint32_t& eax, uint32_t& ebx, uint32_t& ecx, uint32_t& edx) {
      // Leaf 0 names 1 as the highest leaf; with 0 the timer would never ask leaf 1 for the
      // counter flag.
      eax = leaf == 0 ? 1 : 0;
      ebx = ecx = 0;
      edx = leaf == 1 ? 1u << 4 : 0;  // the time-stamp counter flag
    };
    // Both counters derive from Now: 100,000 microseconds give 300,000,000 stamps, a rate of 3000.
    // If Now stands still during calibration, the rate comes out 0.
    source.ReadTimeStamp = [] { return TestSurroundings::Now.load() * TestSurroundings::TimeStampsPerMicrosecond; };
  }
  source.QueryPerformanceFrequency = [](int64_t* f) {
    *f = 1'000'000;
    return true;
  };
  source.QueryPerformanceCounter = [](int64_t* c) {
    *c = TestSurroundings::Now.load();
    return true;
  };
  return source;
}

}  // namespace

// FLocale takes the default locale before the body replaces it. A timer copies its source when
// constructed, so this object must exist before the window.
TestSurroundings::TestSurroundings(const QLocale& locale, TestProcessor processor)
    : FReporter(SetExceptionReporter(&Collect)), FSource(SetHighResTimerSource(TestClock(processor))) {
  QLocale::setDefault(locale);
  ShownErrors().clear();
  Now = 0;
}

TestSurroundings::~TestSurroundings() {
  QLocale::setDefault(FLocale);
  SetHighResTimerSource(FSource);
  SetExceptionReporter(FReporter);
}

WindowTest::WindowTest() : fm(std::make_unique<TfmMain>()) {
  MainFrequency = 0;
  fm->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(fm.get()));
}

WindowTest::~WindowTest() {
  fm.reset();
  MainFrequency = 0;
  RecordedRows = 0;
}

// A null point means the centre, so (0, 0) cannot be clicked.
void WindowTest::Click(QWidget* control, QPoint at) {
  QTest::mouseClick(control, Qt::LeftButton, {}, at.isNull() ? control->rect().center() : at);
}

// Calls the handler directly, past Timer1's own countdown.
void WindowTest::Tick(double seconds) {
  ASSERT_TRUE(fm->Timer1->Enabled()) << "no tick comes while the timer is off";
  TestSurroundings::Now += static_cast<int64_t>(seconds * 1e6);
  fm->Timer1Timer(fm->Timer1);
}

// Sets the clock outright: due at 5,000,000 and 300 late gives 5,000,300.
void WindowTest::TickWhenDue(int64_t late) {
  ASSERT_TRUE(fm->Timer1->Enabled()) << "no tick comes while the timer is off";
  TestSurroundings::Now = fm->Timer1->Due() + late;
  QTimerEvent expiry(fm->Timer1->timerId());
  QCoreApplication::sendEvent(fm->Timer1, &expiry);
}

// Delivers this window's queued messages of that one type before returning; others stay queued.
void WindowTest::DeliverSpectra() { QCoreApplication::sendPostedEvents(fm.get(), WM_SPECTRUM_READY); }
