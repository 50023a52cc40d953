#pragma once
// Sound handed to the window as the capture delivers it: blocks of 880 to
// 945 samples, the signal on the left channel and silence on the right.
//
//   FeedSound(fm, ToneSignal({{440.0, -20.0}}));   // a fifth of a second

#include <cstdint>
#include <random>
#include <vector>

#include "tests/dsp/ToneSignal.h"
#include "window/Main.h"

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
