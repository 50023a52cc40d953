// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum job on synthetic blocks, and the drawing of finished spectra.
#include <QLabel>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <functional>
#include <numbers>

#include "tests/window/WindowFixture.h"

namespace {

// Feeds the window sample blocks or hand-written spectra and checks the drawn levels,
// MainFrequency and the label. Blocks enter through CaptureData and need DeliverSpectra before the
// results can be read; hand-written magnitudes skip the transform and go in as a
// TSpectrumReadyMessage. The remaining tests follow who frees a transform. Bin is 44100 / 1024,
// which a float holds exactly, as it does each multiple up to 511, so frequencies are compared
// with plain equality.
constexpr float Bin = 43.06640625f;
constexpr int Points = 1024;

// A sine that completes `bin` periods in 1024 samples.
float Sine(int bin, double amplitude, int i) {
  return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * bin * i / Points));
}

// Channel buffers as the capture stream hands them over: each longer than
// the block, the part after the block filled with loud junk that no job may
// read.
struct Block {
  // Owns the storage that buffers points into, so a Block has to outlive the jobs reading it, and
  // a copy's pointers would still lead to the source's samples.
  std::vector<std::vector<float>> samples;
  std::vector<float*> buffers;

  Block(int channels, int perChannel, const std::function<float(int channel, int i)>& signal) {
    for (int c = 0; c < channels; ++c) {
      // For 880 samples this makes 1088 floats, with 0.5 from index 880 on. A job that took its
      // missing 144 points from the buffer instead of using zeros would get other levels.
      std::vector<float> data(static_cast<std::size_t>(std::max(perChannel, Points) + 64), 0.5f);
      for (int i = 0; i < perChannel; ++i) data[static_cast<std::size_t>(i)] = signal(c, i);
      samples.push_back(std::move(data));
    }
    for (auto& s : samples) buffers.push_back(s.data());
  }
};

// What the window must draw for these samples of the left channel: the
// levels of their zero-padded 1024-point spectrum, floored at -40 dB.
std::vector<float> ExpectedLevels(const float* samples, int count) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(Points);
  std::copy_n(samples, std::min(count, Points), fft.RealIn());
  fft.Process();
  fft.ComputeMagnitudes();
  std::vector<float> levels;
  // The floor also keeps log10 away from zero. 0.01f is a hair under 0.01, but the result rounds
  // to exactly -40 as a float, which lets the tests compare floor levels for equality.
  for (int i = 0; i < fft.HalfSize(); ++i)
    levels.push_back(static_cast<float>(20.0L * std::log10(static_cast<long double>(std::max(fft.RealOut()[i], 0.01f)))));
  return levels;
}

// Sees which channels' spectra reach the window.
class SpectrumSpy : public QObject {
public:
  std::vector<int32_t> channels;
  bool eventFilter(QObject*, QEvent* event) override {
    // Channel is read here, ahead of the window's own handling; returning false then lets the
    // event go on to the window.
    if (event->type() == WM_SPECTRUM_READY) channels.push_back(static_cast<TSpectrumReadyMessage*>(event)->Channel);
    return false;
  }
};

struct JobCase {
  const char* name;
  int channels;
  int perChannel;
  std::function<float(int, int)> signal;
  // Channels whose spectra must arrive, in this order.
  std::vector<int32_t> posted;
  int mainBin;
  const char* label;
};

// Wrong input would show in the main bin: past sample 1024 the 3000-sample block holds bin 300 at
// twice the amplitude, and in the last case the right channel is five times louder than the left.
// With no samples every level is on the floor and the main bin is 0.
const JobCase JobCases[] = {
    {"no samples", 2, 0, [](int, int) { return 0.0f; }, {0, 1}, 0, "Fréquence principale: 0,0 Hz"},
    {"880 samples, then zeros", 2, 880, [](int, int i) { return Sine(64, 0.25, i); }, {0, 1}, 64,
     "Fréquence principale: 2756,3 Hz"},
    {"3000 samples, only 1024 used", 2, 3000,
     [](int, int i) { return i < Points ? Sine(100, 0.25, i) : Sine(300, 0.5, i); }, {0, 1}, 100,
     "Fréquence principale: 4306,6 Hz"},
    {"mono", 1, 1024, [](int, int i) { return Sine(10, 0.5, i); }, {0}, 10, "Fréquence principale: 430,7 Hz"},
    {"four channels, two analysed", 4, 1024, [](int c, int i) { return Sine(10 + c, 0.5, i); }, {0, 1}, 10,
     "Fréquence principale: 430,7 Hz"},
    {"the left channel is drawn", 2, 1024, [](int c, int i) { return c == 0 ? Sine(20, 0.1, i) : Sine(30, 0.5, i); },
     {0, 1}, 20, "Fréquence principale: 861,3 Hz"},
};

TEST_F(WindowTest, SpectrumJobsOnBlocks) {
  // The cases share one window, so each also has to overwrite what the one before it drew.
  for (const JobCase& c : JobCases) {
    SCOPED_TRACE(c.name);
    SpectrumSpy spy;
    fm->installEventFilter(&spy);
    Block block(c.channels, c.perChannel, c.signal);
    fm->CaptureData(c.channels, c.perChannel, block.buffers.data());
    DeliverSpectra();
    fm->removeEventFilter(&spy);

    EXPECT_EQ(spy.channels, c.posted);
    // The expected levels come from the same TdspFFT class, so equality can be exact. This checks
    // padding, channel choice and the floor, not the transform itself; SineOnABin compares with
    // computed levels.
    const std::vector<float> expected = ExpectedLevels(block.buffers[0], c.perChannel);
    const QList<QPointF> points = fm->Series1->points();
    ASSERT_EQ(points.size(), 512);
    for (int i = 0; i < 512; ++i) {
      EXPECT_EQ(points[i].x(), i * Bin) << "bin " << i;
      EXPECT_EQ(points[i].y(), expected[static_cast<std::size_t>(i)]) << "bin " << i;
    }
    EXPECT_EQ(MainFrequency, c.mainBin * Bin);
    EXPECT_EQ(fm->Label1->text().toStdString(), c.label);
  }
}

// A sine exactly on bin k fills its bin at 20 log10(A) dB (magnitudes are
// scaled by 1/512 and the samples lie within +-0.5); every other bin sits
// on the floor.
TEST_F(WindowTest, SineOnABin) {
  for (int k : {1, 64, 255, 511}) {
    // 0.02 gives about -34 dB, still above the floor, and 0.5 about -6 dB.
    for (double amplitude : {0.02, 0.25, 0.5}) {
      SCOPED_TRACE(testing::Message() << "bin " << k << " amplitude " << amplitude);
      Block block(2, Points, [&](int c, int i) { return c == 0 ? Sine(k, amplitude, i) : 0.0f; });
      fm->CaptureData(2, Points, block.buffers.data());
      DeliverSpectra();
      const QList<QPointF> points = fm->Series1->points();
      ASSERT_EQ(points.size(), 512);
      for (int i = 0; i < 512; ++i) {
        if (i == k)
          EXPECT_NEAR(points[i].y(), 20 * std::log10(amplitude), 1e-3);
        else
          EXPECT_EQ(points[i].y(), -40.0) << "bin " << i;
      }
      EXPECT_EQ(MainFrequency, k * Bin);
    }
  }
}

// A finished transform whose magnitudes the test writes itself.
std::unique_ptr<TdspFFT> Magnitudes(std::initializer_list<std::pair<int, float>> bins) {
  auto fft = std::make_unique<TdspFFT>(nullptr);
  fft->SetBufferSize(Points);
  // Bins not listed stay at zero and so are drawn at -40 dB.
  std::fill_n(fft->RealOut(), fft->HalfSize(), 0.0f);
  for (auto [bin, magnitude] : bins) fft->RealOut()[bin] = magnitude;
  return fft;
}

struct LevelCase {
  const char* name;
  // An initializer_list doesn't own its elements. They last here because the braces initialize the
  // static array directly; cases built in a std::vector would be left with dangling lists.
  std::initializer_list<std::pair<int, float>> magnitudes;
  std::vector<std::pair<int, float>> levels;  // bin, dB
  int mainBin;
};

// 0.0099 lies under the 0.01 floor, so no bin stands out and the main bin is 0. In the tie, bin
// 200 is listed first to show that the order of writing doesn't matter. The last case differs by
// under 0.0002 dB and checks the main bin alone.
const LevelCase LevelCases[] = {
    {"all below the floor", {{3, 0.001f}, {4, 0.0099f}}, {{0, -40.0f}, {3, -40.0f}, {4, -40.0f}}, 0},
    {"floor and full scale", {{7, 0.01f}, {9, 1.0f}}, {{7, -40.0f}, {9, 0.0f}}, 9},
    {"two equal peaks: the lower wins", {{200, 0.5f}, {100, 0.5f}, {50, 0.25f}},
     {{100, static_cast<float>(20.0L * std::log10(0.5L))}, {200, static_cast<float>(20.0L * std::log10(0.5L))}}, 100},
    {"a louder bin later wins", {{100, 0.5f}, {101, 0.50001f}}, {}, 101},
};

TEST_F(WindowTest, LevelsAndMainFrequency) {
  for (const LevelCase& c : LevelCases) {
    SCOPED_TRACE(c.name);
    TSpectrumReadyMessage message(0, Magnitudes(c.magnitudes));
    // sendEvent handles the message before it returns and doesn't delete it, so it can live on the
    // stack and be inspected afterwards.
    QCoreApplication::sendEvent(fm.get(), &message);
    EXPECT_EQ(message.FFT, nullptr);  // taken over and freed
    const QList<QPointF> points = fm->Series1->points();
    ASSERT_EQ(points.size(), 512);
    for (auto [bin, level] : c.levels) EXPECT_EQ(points[bin].y(), level) << "bin " << bin;
    EXPECT_EQ(MainFrequency, c.mainBin * Bin);
  }
}

// Counts the transforms freed.
int Freed = 0;
// Counts through the virtual destructor, so it also works when freed as a TdspFFT. Tests set Freed
// to 0 before they use it.
class CountedFFT : public TdspFFT {
public:
  CountedFFT() : TdspFFT(nullptr) { SetBufferSize(Points); }
  ~CountedFFT() override { ++Freed; }
};

TEST_F(WindowTest, RightChannelIsFreedUnread) {
  TSpectrumReadyMessage left(0, Magnitudes({{30, 0.5f}}));
  QCoreApplication::sendEvent(fm.get(), &left);
  const QString label = fm->Label1->text();
  Freed = 0;
  auto right = std::make_unique<CountedFFT>();
  // Twice the left channel's peak, so reading this spectrum would move the main frequency from bin
  // 30 to bin 60.
  right->RealOut()[60] = 1.0f;
  TSpectrumReadyMessage message(1, std::move(right));
  QCoreApplication::sendEvent(fm.get(), &message);
  // The message is still in scope, so the transform was freed while the window handled it.
  EXPECT_EQ(Freed, 1);
  EXPECT_EQ(MainFrequency, 30 * Bin);
  EXPECT_EQ(fm->Label1->text(), label);
  EXPECT_EQ(fm->Series1->points()[60].y(), -40.0);
}

TEST_F(WindowTest, UndeliveredSpectrumIsFreed) {
  Freed = 0;
  auto receiver = std::make_unique<QObject>();
  // A posted event must come from new, as Qt's queue takes ownership. Destroying the receiver
  // before the event loop runs discards the event, and the transform must go with it.
  QCoreApplication::postEvent(receiver.get(), new TSpectrumReadyMessage(0, std::make_unique<CountedFFT>()));
  receiver.reset();
  EXPECT_EQ(Freed, 1);
}

// Every block replaces the whole spectrum: the points of an earlier block
// never stay behind.
TEST_F(WindowTest, EachBlockReplacesTheSpectrum) {
  for (int k : {300, 20, 300}) {
    Block block(1, Points, [&](int, int i) { return Sine(k, 0.5, i); });
    fm->CaptureData(1, Points, block.buffers.data());
    DeliverSpectra();
    const QList<QPointF> points = fm->Series1->points();
    ASSERT_EQ(points.size(), 512);
    // Looks at the bin of the other tone: after 20 follows 300, bin 300 must be back on the floor,
    // and the reverse on the third pass.
    EXPECT_EQ(points[k == 20 ? 300 : 20].y(), -40.0);
    EXPECT_EQ(MainFrequency, k * Bin);
  }
}

// The label follows the user's regional settings.
TEST(RegionalSettings, MainFrequencyLabel) {
  const std::pair<QLocale, const char*> cases[] = {
      {QLocale(QLocale::French, QLocale::France), "Fréquence principale: 2756,3 Hz"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "Fréquence principale: 2756.3 Hz"},
  };
  for (const auto& [locale, expected] : cases) {
    // Set up before the window is made and, being declared first, destroyed after it; hence a
    // plain TEST with a window of its own for each locale.
    TestSurroundings surroundings(locale);
    TfmMain fm;
    TSpectrumReadyMessage message(0, Magnitudes({{64, 0.5f}}));
    QCoreApplication::sendEvent(&fm, &message);
    EXPECT_EQ(fm.Label1->text().toStdString(), expected);
  }
}

}  // namespace
