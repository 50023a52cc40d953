// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readouts' tests: sound handed to the window as the capture delivers it
// (blocks of 880 to 945 samples, the signal on the left channel and silence
// on the right), and a window whose recording is driven by hand.
//
//   FeedSound(fm, ToneSignal({{440.0, -20.0}}));   // a fifth of a second

#include <QCheckBox>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/dsp/ToneSignal.h"
#include "tests/window/WindowFixture.h"
#include "window/Main.h"
#include "window/StringGrid.h"

// Signal: anything with Fill(float*, int32_t).
template <class Signal>
void FeedSound(TfmMain& fm, Signal signal, int32_t Samples = 44100 / 5) {
  std::mt19937 sizes(11);
  std::vector<float> left(ToneSignal::MaxBlock), right(ToneSignal::MaxBlock, 0.0f);
  float* buffers[] = {left.data(), right.data()};
  for (int32_t received = 0; received < Samples;) {
    const int32_t n = ToneSignal::BlockSize(sizes);
    signal.Fill(left.data(), n);
    fm.CaptureData(2, n, buffers);
    received += n;
  }
}

class ReadoutRecordingTest : public WindowTest {
protected:
  using Row_ = std::pair<std::string, std::string>;

  // Ticks or unticks a check box with a click on its box.
  void Tick_(QCheckBox* box) { Click(box, QPoint(6, box->height() / 2)); }
  // Column 0 and 1 of a table row.
  Row_ Row(int row) const { return {fm->grill->Cells(0, row).toStdString(), fm->grill->Cells(1, row).toStdString()}; }
  // The sound, and the spectra of its blocks drawn.
  template <class Signal>
  void Hear(Signal signal, int32_t Samples = 44100 / 5) {
    FeedSound(*fm, std::move(signal), Samples);
    DeliverSpectra();
  }
};
