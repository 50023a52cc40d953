// SPDX-License-Identifier: GPL-3.0-or-later
// The window over a real capture stream whose device is the scripted module
// beside this program: blocks travel from the notification thread through
// the Qt event loop to the label, and "Figer" / "Redémarrer" stop and start
// the stream.
#include <QLabel>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <numbers>

#include "capture/DXClass.h"
#include "capture/DXConsts.h"
#include "tests/capture/ScriptedCapture.h"
#include "tests/window/WindowFixture.h"
#include "window/Controls.h"

namespace {

TCaptureScript& Script() {
  return *reinterpret_cast<TCaptureScriptProc>(GetLibraryProc("DSound.dll", "CaptureScript"))();
}

// Interleaved 16-bit stereo: a sine on bin `left` in the left channel, one
// twice as loud on bin `right` in the right one.
void FillRing(std::vector<unsigned char>& ring, int left, int right) {
  for (std::size_t frame = 0; frame + 1 < ring.size() / 4; ++frame) {
    for (int channel = 0; channel < 2; ++channel) {
      const double amplitude = channel == 0 ? 8000 : 16000;
      const int bin = channel == 0 ? left : right;
      const auto sample = static_cast<int16_t>(
          std::lround(amplitude * std::sin(2 * std::numbers::pi * bin * static_cast<double>(frame) / 1024)));
      const auto bits = static_cast<uint16_t>(sample);
      ring[frame * 4 + 2 * static_cast<std::size_t>(channel)] = static_cast<unsigned char>(bits & 0xff);
      ring[frame * 4 + 2 * static_cast<std::size_t>(channel) + 1] = static_cast<unsigned char>(bits >> 8);
    }
  }
}

// The window is not shown: painting would bring in Qt's own fill threads,
// whose locks the race detector of the threaded run cannot see.
class ScriptedWindowTest : public testing::Test {
protected:
  void Open() { fm = std::make_unique<TfmMain>(); }
  void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); }

  TestSurroundings surroundings;
  TCaptureScript& script = (Script().Reset(), Script());
  std::unique_ptr<TfmMain> fm;
};

TEST_F(ScriptedWindowTest, BlocksReachTheLabelThroughTheEventLoop) {
  Open();
  ASSERT_NE(fm->Capture(), nullptr);
  EXPECT_TRUE(ShownErrors().empty());
  ASSERT_FALSE(script.RequestFormats.empty());
  ASSERT_EQ(script.RequestFormats.back(), (TScriptedFormat{44100, 16, 2}));  // after the probing
  FillRing(script.Ring, 64, 200);
  script.Positions = {4096};  // 1024 frames are waiting
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm->Label1->text() != NoMainFrequency; }, 5000));
  EXPECT_EQ(fm->Label1->text().toStdString(), "Fréquence principale: 2756,3 Hz");
  EXPECT_EQ(MainFrequency, 64 * 43.06640625f);
  EXPECT_EQ(fm->Series1->count(), 512);
}

TEST_F(ScriptedWindowTest, FreezeStopsAndRestartStartsTheStream) {
  Open();
  ASSERT_EQ(script.StartCalls, 1);
  Click(fm->comfig);
  EXPECT_EQ(script.StopCalls, 1);
  EXPECT_EQ(script.LiveBuffers, 0);
  EXPECT_EQ(fm->comfig->text(), "Redémarrer");
  Click(fm->comfig);
  EXPECT_EQ(script.StartCalls, 2);
  EXPECT_EQ(script.LiveBuffers, 1);
  EXPECT_EQ(fm->comfig->text(), "Figer");
  EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(ScriptedWindowTest, FailedRestartIsShownAndTheCaptionStays) {
  Open();
  Click(fm->comfig);
  script.RefuseBuffers = true;
  Click(fm->comfig);
  ASSERT_EQ(ShownErrors().size(), 1u);
  EXPECT_NE(ShownErrors()[0].find(SSoundCaptureBuffer), std::string::npos) << ShownErrors()[0];
  EXPECT_FALSE(fm->comfig->Down());
  EXPECT_EQ(fm->comfig->text(), "Redémarrer");
}

// A device that takes no format at all: the stream exists but cannot start;
// the window opens without a spectrum.
TEST_F(ScriptedWindowTest, FailedStartAtCreation) {
  script.RefuseBuffers = true;
  Open();
  EXPECT_NE(fm->Capture(), nullptr);
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{"List index out of bounds (0)"});
  QTest::qWait(100);
  EXPECT_EQ(fm->Label1->text(), NoMainFrequency);
}

// Closing while blocks are on their way: the stream and its device go with
// the window, nothing polls the device afterwards, and the spectra that were
// still queued are dropped with the window, not drawn.
TEST_F(ScriptedWindowTest, ClosingFreesTheStream) {
  Open();
  FillRing(script.Ring, 10, 20);
  script.Positions = {4096};
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm->Label1->text() != NoMainFrequency; }, 5000));
  script.Positions = {8192};  // the next block is there for the next poll
  std::vector<float> left(1024), right(1024);
  float* queued[] = {left.data(), right.data()};
  fm->CaptureData(2, 1024, queued);  // and one more spectrum is queued
  MainFrequency = -1;
  fm->close();
  fm.reset();
  EXPECT_EQ(script.LiveBuffers, 0);
  EXPECT_EQ(script.LiveDevices, 0);
  const int polls = script.PositionCalls;
  const int reads = script.LockCalls;
  QTest::qWait(100);  // five poll intervals
  EXPECT_EQ(script.PositionCalls, polls);
  EXPECT_EQ(script.LockCalls, reads);
  EXPECT_EQ(MainFrequency, -1.0f);
}

}  // namespace
