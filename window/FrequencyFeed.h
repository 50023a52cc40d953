// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --print-frequency: the readings of each block as one line on standard
// output, a feed for programs. Six fields, tab-separated:
//   seconds since the feed began (3 decimals)
//   the strongest bin's frequency, in Hz (2 decimals)
//   the precise frequency, in Hz (3 decimals)
//   the pitch, in Hz (3 decimals)
//   the pitch's nearest note as the window names it, in UTF-8 ("La3", "Do♯3")
//   the deviation from that note in cents (1 decimal, signed: "+0.2")
// a dash where there is no reading; numbers always with a point, whatever
// the regional settings. Each line is written whole, at once. With an
// interval, the lines keep to it from the first one: a block gives a line
// when the interval has passed since the last line was due. A reader that falls behind misses lines rather than
// holding the meter up; one that goes away (a closed pipe) ends the meter
// as closing its window does, with status 0; any other failure to write is
// said on stderr and ends it with status 1 (window/QuitOnSignals.h).
// While a feed lives, SIGPIPE no longer kills the process: writes to a
// closed pipe fail instead.
//
//   TFrequencyFeed feed(0);                     // a line every block
//   fmMain.SetOnReadings(TReadingsEvent::Bind(&feed, &TFrequencyFeed::Write));

#include <chrono>
#include <csignal>

class TFrequencyFeed {
public:
  // IntervalMs: the least time between two lines; 0 for every block.
  explicit TFrequencyFeed(int IntervalMs = 0, int Output = 1);
  ~TFrequencyFeed();
  TFrequencyFeed(const TFrequencyFeed&) = delete;
  TFrequencyFeed& operator=(const TFrequencyFeed&) = delete;

  // A block's readings: NaN where the precise frequency or the pitch is none.
  void Write(float MainFrequency, double PreciseFrequency, double Pitch);

  // Whether Output is open: a closed one would be the next file the
  // process opens, which the lines must not reach.
  static bool Open(int Output = 1);

private:
  using TClock = std::chrono::steady_clock;
  bool Due(TClock::time_point Now);
  void Fail(int Error);

  int FOutput;
  TClock::duration FInterval;
  TClock::time_point FStart;
  TClock::time_point FNextDue{};  // long past: the first block is due
  bool FEnded = false;
  struct sigaction FPreviousPipeAction {};
};
