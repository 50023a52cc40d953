// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sounds the pitch benchmarks score estimators on, each with what a
// reading must say block by block: synthetic harmonic sounds of exactly
// known fundamental, the instrument notes bench/pitch-corpus renders, and
// sounds that must read a dash (noise, silence, chords of three equal
// notes). Channel 0, on the capture's scale, cut into blocks of 880 to 945
// samples at 44100 Hz by Feed.
//
//   for (const TPitchCase& c : SyntheticCases()) Feed(c, seed, [&](const float* b, int32_t n, int64_t end) {...});

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dsp/PitchSignal.h"

struct TPitchCase {
  std::string Name;
  enum TKind { ckSynthetic, ckNote, ckDash } Kind;
  std::vector<float> Samples;
  // The fundamental at a sample index; NaN everywhere for a dash case.
  std::function<double(double)> Truth;
  int64_t Onset = 0;  // first sample of the sound
  int64_t Off = 0;    // last sample scored (exclusive)
  // Blocks ending below this level (dB re full scale, RMS of the block
  // against a full-scale sine's) are not scored: the note has died away.
  double Floor = -1000.0;
};

inline const char* KindName(TPitchCase::TKind k) {
  return k == TPitchCase::ckSynthetic ? "synthetic" : k == TPitchCase::ckNote ? "note" : "dash";
}

// The capture's deliveries, one poll about every 20 ms: Each(block, count,
// index of the sample after the block).
inline void Feed(const TPitchCase& c, unsigned Seed,
                 const std::function<void(const float*, int32_t, int64_t)>& Each) {
  std::mt19937 sizes(Seed);
  const int64_t total = static_cast<int64_t>(c.Samples.size());
  for (int64_t at = 0; at < total;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(std::uniform_int_distribution<int32_t>(880, 945)(sizes), total - at));
    Each(c.Samples.data() + at, n, at + n);
    at += n;
  }
}

inline constexpr int32_t SyntheticSeconds = 3;

inline TPitchCase Synthetic(std::string Name, std::vector<PitchSignal::Voice> Voices, TPitchCase::TKind Kind,
                            unsigned Seed, double Noise = -1000.0) {
  PitchSignal signal(Voices, Seed);
  if (Noise > -1000.0) signal.WithNoiseLevel(Noise);
  TPitchCase c{std::move(Name), Kind, std::vector<float>(SyntheticSeconds * 44100), {}, 0, SyntheticSeconds * 44100};
  signal.Fill(c.Samples.data(), static_cast<int32_t>(c.Samples.size()));
  if (Kind == TPitchCase::ckDash)
    c.Truth = [](double) { return NAN; };
  else
    c.Truth = [signal](double t) { return signal.Fundamental(t); };
  return c;
}

// Twelve fundamentals from a piano's lowest A to its top C, evenly spread on
// a log scale.
inline std::vector<double> SyntheticFundamentals() {
  std::vector<double> f;
  for (int i = 0; i < 12; ++i) f.push_back(27.5 * std::pow(4186.009 / 27.5, i / 11.0));
  return f;
}

inline std::vector<TPitchCase> SyntheticCases() {
  using P = PitchSignal;
  struct Shape {
    const char* Name;
    P::TPartials Partials;
    double Vibrato;
  };
  const Shape shapes[] = {{"sawtooth", P::pkSawtooth, 0},          {"odd", P::pkOdd, 0},
                          {"weak-fundamental", P::pkWeakFundamental, 0}, {"missing-fundamental", P::pkMissingFundamental, 0},
                          {"stretched", P::pkStretched, 0},        {"vibrato", P::pkSawtooth, 20}};
  std::vector<TPitchCase> cases;
  unsigned seed = 1;
  for (const Shape& s : shapes)
    for (double f : SyntheticFundamentals()) {
      char name[64];
      std::snprintf(name, sizeof name, "%s-%.1f", s.Name, f);
      P::Voice v{f, s.Partials};
      v.VibratoCents = s.Vibrato;
      cases.push_back(Synthetic(name, {v}, TPitchCase::ckSynthetic, seed++));
    }
  return cases;
}

// Equal-tempered frequency of a MIDI note.
inline double NoteHz(int Note) { return 440.0 * std::pow(2.0, (Note - 69) / 12.0); }

inline std::vector<TPitchCase> DashCases() {
  std::vector<TPitchCase> cases;
  cases.push_back(Synthetic("white-noise--20dB", {}, TPitchCase::ckDash, 1, -20));
  cases.push_back(Synthetic("white-noise--50dB", {}, TPitchCase::ckDash, 2, -50));
  cases.push_back(Synthetic("silence", {}, TPitchCase::ckDash, 3));
  cases.push_back(Synthetic("dither--90dB", {}, TPitchCase::ckDash, 4, -90));
  for (int root : {48, 60, 45}) {
    char name[64];
    std::snprintf(name, sizeof name, "major-chord-%d", root);
    cases.push_back(Synthetic(name, {{NoteHz(root)}, {NoteHz(root + 4)}, {NoteHz(root + 7)}}, TPitchCase::ckDash, 5));
  }
  // A minor triad holds a fifth, a harmonic series of its root's lower
  // octave with two thirds of the power; high up, the third's line is all
  // that tells it from one note.
  for (int root : {57, 69, 81, 84}) {
    char name[64];
    std::snprintf(name, sizeof name, "minor-chord-%d", root);
    cases.push_back(Synthetic(name, {{NoteHz(root)}, {NoteHz(root + 3)}, {NoteHz(root + 7)}}, TPitchCase::ckDash, 6));
  }
  cases.push_back(Synthetic("seventh-chord-67", {{NoteHz(67)}, {NoteHz(71)}, {NoteHz(74)}, {NoteHz(77)}}, TPitchCase::ckDash, 7));
  return cases;
}

// Channel 0 of a 16-bit PCM WAV file, on the capture's scale; empty if the
// file cannot be read.
inline std::vector<float> ReadWav(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out;
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) || std::memcmp(data.data() + 8, "WAVE", 4)) return out;
  int channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= data.size();) {
    uint32_t size;
    std::memcpy(&size, data.data() + at + 4, 4);
    const char* body = data.data() + at + 8;
    if (!std::memcmp(data.data() + at, "fmt ", 4) && size >= 16) {
      uint16_t c, b;
      std::memcpy(&c, body + 2, 2);
      std::memcpy(&b, body + 14, 2);
      channels = c;
      bits = b;
    } else if (!std::memcmp(data.data() + at, "data", 4) && channels > 0 && bits == 16) {
      const std::size_t frames = std::min<std::size_t>(size, data.size() - at - 8) / (2 * channels);
      for (std::size_t i = 0; i < frames; ++i) {
        int16_t v;
        std::memcpy(&v, body + 2 * channels * i, 2);
        out.push_back(static_cast<float>(v / 65536.0));
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// The notes bench/pitch-corpus rendered into Dir (its notes.tsv); scored
// from 150 ms after the note's start to its end, while the block stands
// within 30 dB of the note's loudest.
inline std::vector<TPitchCase> NoteCases(const std::string& Dir) {
  std::vector<TPitchCase> cases;
  std::ifstream list(Dir + "/notes.tsv");
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, file;
    double hz, on, off;
    fields >> name >> file >> hz >> on >> off;
    TPitchCase c{name, TPitchCase::ckNote, ReadWav(Dir + "/" + file), [hz](double) { return hz; },
                 static_cast<int64_t>(on * 44100), static_cast<int64_t>(off * 44100)};
    if (c.Samples.empty()) {
      std::fprintf(stderr, "cannot read %s/%s\n", Dir.c_str(), file.c_str());
      continue;
    }
    double loudest = 0.0;
    for (std::size_t i = 0; i + 4410 <= c.Samples.size(); i += 4410) {
      double sum = 0.0;
      for (std::size_t j = i; j < i + 4410; ++j) sum += double(c.Samples[j]) * c.Samples[j];
      loudest = std::max(loudest, sum / 4410);
    }
    c.Floor = 10.0 * std::log10(loudest / (0.125)) - 30.0;  // 0.125: a full-scale sine's power
    cases.push_back(std::move(c));
  }
  return cases;
}

// Level of a block in dB re full scale, against a full-scale sine's power.
inline double BlockLevel(const float* b, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += double(b[i]) * b[i];
  return 10.0 * std::log10(sum / n / 0.125 + 1e-30);
}

inline double Cents(double f, double truth) { return 1200.0 * std::log2(f / truth); }

// What an estimator read on one case.
struct TPitchScore {
  int32_t Scored = 0, Read = 0;
  int32_t Gross = 0;     // readings more than 50 cents off
  int32_t Octaves = 0;   // of them, within 50 cents of a whole number of octaves off
  std::vector<double> Errors;    // cents, of every reading scored
  std::vector<double> Readings;  // Hz
  double Latency = NAN;          // ms from the onset to the first reading within 50 cents
  double Share() const { return Scored ? double(Read) / Scored : NAN; }
};

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const double at = p * (v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(at);
  return i + 1 < v.size() ? v[i] + (at - i) * (v[i + 1] - v[i]) : v[i];
}

// What an estimator says after a block: Hz (NaN for none), and how many
// samples before the block's end lies the centre of the frame it read.
struct TReading {
  double Hz;
  double Age;
};

// Feeds the case block by block to Read(block, count), which returns the
// TReading after that block; it is held against the truth at the centre of
// its frame. Synthetic sounds are scored once Frame samples have arrived,
// notes from 150 ms after their start.
template <class TRead>
TPitchScore Score(const TPitchCase& c, int32_t Frame, unsigned Seed, TRead&& Read) {
  TPitchScore s;
  const int64_t from = c.Kind == TPitchCase::ckNote ? c.Onset + 6615 : c.Onset + Frame;
  Feed(c, Seed, [&](const float* block, int32_t n, int64_t end) {
    const TReading r = Read(block, n);
    const double f = r.Hz;
    const double truth = c.Truth(end - r.Age);
    if (std::isnan(s.Latency) && end > c.Onset && !std::isnan(f) && std::abs(Cents(f, c.Truth(end))) < 50)
      s.Latency = (end - c.Onset) * 1000.0 / 44100;
    if (end < from || end > c.Off || BlockLevel(block, n) < c.Floor) return;
    ++s.Scored;
    if (std::isnan(f)) return;
    ++s.Read;
    s.Readings.push_back(f);
    if (std::isnan(truth)) return;
    const double e = Cents(f, truth);
    s.Errors.push_back(e);
    if (std::abs(e) > 50) {
      ++s.Gross;
      const double octaves = std::round(e / 1200.0);
      if (octaves != 0 && std::abs(e - 1200.0 * octaves) < 50) ++s.Octaves;
    }
  });
  return s;
}
