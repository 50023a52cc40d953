#include "tests/window/WindowFixture.h"

#include <QCoreApplication>

#include "window/Controls.h"

std::vector<std::string>& ShownErrors() {
  static std::vector<std::string> texts;
  return texts;
}

std::atomic<int64_t> TestSurroundings::Now{0};

namespace {

void Collect(const std::exception& e) { ShownErrors().emplace_back(e.what()); }

THighResTimerSource TestClock() {
  THighResTimerSource source = MachineTimerSource;
  // The ID flag never changes: no identification instruction, so no
  // time-stamp counter and no calibration sleep.
  source.ReadFlags = [] { return uintptr_t{0}; };
  source.WriteFlags = [](uintptr_t) {};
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

TestSurroundings::TestSurroundings(const QLocale& locale)
    : FReporter(SetExceptionReporter(&Collect)), FSource(SetHighResTimerSource(TestClock())) {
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

void WindowTest::Click(QWidget* control, QPoint at) {
  QTest::mouseClick(control, Qt::LeftButton, {}, at.isNull() ? control->rect().center() : at);
}

void WindowTest::Tick(double seconds) {
  ASSERT_TRUE(fm->Timer1->Enabled()) << "no tick comes while the timer is off";
  TestSurroundings::Now += static_cast<int64_t>(seconds * 1e6);
  fm->Timer1Timer(fm->Timer1);
}

void WindowTest::DeliverSpectra() { QCoreApplication::sendPostedEvents(fm.get(), WM_SPECTRUM_READY); }
