// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FrequencyFeed.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "window/QuitOnSignals.h"
#include "window/Readouts.h"

namespace {

// A handler, not SIG_IGN: an ignored signal would stay ignored in the
// programs the meter starts (the office).
void NoteBrokenPipe(int) {}

char* Put(char* To, const char* Text) {
  while (*Text) *To++ = *Text++;
  return To;
}

// Locale-free: to_chars never writes a decimal comma.
char* Put(char* To, char* End, double Value, int Decimals) {
  if (std::isnan(Value)) return Put(To, "-");
  return std::to_chars(To, End, Value, std::chars_format::fixed, Decimals).ptr;
}

char* PutCents(char* To, char* End, long long Tenths) {
  *To++ = Tenths < 0 ? '-' : '+';
  To = std::to_chars(To, End, std::llabs(Tenths) / 10).ptr;
  *To++ = '.';
  *To++ = static_cast<char>('0' + std::llabs(Tenths) % 10);
  return To;
}

}  // namespace

TFrequencyFeed::TFrequencyFeed(int IntervalMs, int Output)
    : FOutput(Output), FInterval(std::chrono::milliseconds(IntervalMs)), FStart(TClock::now()) {
  struct sigaction action {};
  action.sa_handler = &NoteBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, &FPreviousPipeAction);
}

TFrequencyFeed::~TFrequencyFeed() { sigaction(SIGPIPE, &FPreviousPipeAction, nullptr); }

bool TFrequencyFeed::Open(int Output) { return fcntl(Output, F_GETFD) != -1; }

// The lines keep the cadence of the first one; after a pause they take it
// up afresh, with no burst.
bool TFrequencyFeed::Due(TClock::time_point Now) {
  if (Now < FNextDue) return false;
  FNextDue = FNextDue + FInterval > Now ? FNextDue + FInterval : Now + FInterval;
  return true;
}

void TFrequencyFeed::Write(float MainFrequency, double PreciseFrequency, double Pitch) {
  if (FEnded) return;
  const TClock::time_point now = TClock::now();
  pollfd output{FOutput, POLLOUT, 0};
  if (poll(&output, 1, 0) < 0) output.revents = POLLOUT;  // the write will tell
  // A reader that left is noticed at the next block, a line due or not.
  const bool gone = (output.revents & (POLLERR | POLLHUP)) != 0;
  if (!gone && !Due(now)) return;
  // The reader is behind: this line is missed.
  if (output.revents == 0) return;

  char line[256];
  // The numbers stop short of the end: the separators after them always fit.
  char* const end = line + sizeof line - 16;
  char* at = Put(line, end, std::chrono::duration<double>(now - FStart).count(), 3);
  *at++ = '\t';
  at = Put(at, end, MainFrequency, 2);
  *at++ = '\t';
  at = Put(at, end, PreciseFrequency, 3);
  *at++ = '\t';
  at = Put(at, end, Pitch, 3);
  *at++ = '\t';
  if (std::isnan(Pitch)) {
    at = Put(at, "-\t-");
  } else {
    const TNote note = NearestNote(Pitch);
    at = Put(at, note.Name);
    at = std::to_chars(at, end, note.Octave).ptr;
    *at++ = '\t';
    at = PutCents(at, end, note.Tenths);
  }
  *at++ = '\n';

  for (const char* from = line; from < at;) {
    const ssize_t written = write(FOutput, from, static_cast<size_t>(at - from));
    if (written >= 0) {
      from += written;
    } else if (errno != EINTR) {
      return Fail(errno);
    }
  }
}

void TFrequencyFeed::Fail(int Error) {
  FEnded = true;
  if (Error == EPIPE) return EndMeter(0);
  std::fprintf(stderr, "pelorin: the frequency feed cannot be written (%s)\n", std::strerror(Error));
  EndMeter(1);
}
