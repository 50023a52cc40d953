// SPDX-License-Identifier: GPL-3.0-or-later
// How soon a program shows a change of sound. It plays steps through the
// sound server's default sink (silence to a tone, one tone to another, each
// sound held about 2.5 s, cycle after cycle), records the sink's monitor,
// and watches the program's window through the X server's damage reports.
// A step happens (t = 0) when its first sample reaches that recorder, which
// reads 2 ms fragments at real-time priority: the moment the step is there
// for every program reading the monitor. The player's samples are known, so
// each step is found in the recording by its first sample, and a step the
// recording does not show where it belongs (the player ran dry) is left out.
// For each step and each watched area of the window it prints the time from
// the step to the first frame in which the area shows it:
// - a text area (a readout) shows it once it shows one of the pictures it
//   shows steadily after the step (from 1.4 s to 2.4 s after it) and never
//   in the second before it (what a window shows over a span: the frames it
//   drew then, and the last one before, which it still shows);
// - a curve area (a spectrum) shows it once its picture, taken column by
//   column as the height where it leaves the picture of silence, lies nearer
//   the steady picture after the step (the columns' medians) than the one
//   before it.
// Then, per kind of step and area: median, least and greatest over the steps.
//
//   window_latency [--cycles N] [--tones A,B] NAME=text|curve:X,Y,W,H ... -- COMMAND [ARG...]
//   prints "<step> <kind> <area> <ms|->" lines, then
//          "<kind> <area> median <ms> min <ms> max <ms> steps <n>"
#include <poll.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/XWindows.h"

namespace {

using Clock = std::chrono::steady_clock;

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

constexpr int Rate = 44100;
constexpr double HeldSeconds = 2.5;
constexpr double SteadyFrom = 1.4, SteadyTo = 2.4;  // after a step, seconds
constexpr double BeforeSpan = 1.0;
constexpr double Amplitude = 16383.5;  // half of full scale
constexpr int FragmentFrames = Rate / 500;  // 2 ms
constexpr int Checked = 64;  // samples compared either side of a step

// ---- the sound ----

struct Segment {
  double Frequency;  // 0: silence
  int64_t Start;     // in the player's samples
  int64_t Length;
};

// Silence, then cycles of tone A, tone B and silence, each held a little
// longer or shorter than the others, so that the steps fall anywhere in the
// programs' blocks.
std::vector<Segment> Script(int cycles, double a, double b) {
  std::mt19937 random(2025);
  std::uniform_int_distribution<int64_t> jitter(0, 2047);
  std::vector<Segment> segments;
  int64_t at = 0;
  const auto add = [&](double frequency, double seconds) {
    const int64_t length = static_cast<int64_t>(seconds * Rate) + jitter(random);
    segments.push_back({frequency, at, length});
    at += length;
  };
  add(0, 1.5);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    add(a, HeldSeconds);
    add(b, HeldSeconds);
    add(0, HeldSeconds);
  }
  return segments;
}

int16_t SampleOf(const Segment& segment, int64_t n) {
  if (segment.Frequency == 0) return 0;
  return static_cast<int16_t>(std::lround(Amplitude * std::sin(2 * M_PI * segment.Frequency * static_cast<double>(n) / Rate)));
}

const pa_sample_spec SampleFormat{PA_SAMPLE_S16LE, Rate, 2};

bool RealTime() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void Play(const std::vector<Segment>& segments, std::atomic<bool>& failed) {
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  // Half a second queued: a busy machine that runs the player late leaves no
  // gap in the sink.
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(500'000, &SampleFormat));
  int error = 0;
  pa_simple* player = pa_simple_new(nullptr, "window_latency", PA_STREAM_PLAYBACK, nullptr, "steps", &SampleFormat, nullptr,
                                    &attr, &error);
  if (player == nullptr) {
    std::fprintf(stderr, "window_latency: cannot play: %s\n", pa_strerror(error));
    failed = true;
    return;
  }
  std::vector<int16_t> chunk;
  for (const Segment& segment : segments) {
    for (int64_t n = 0; n < segment.Length; n += Rate / 100) {
      const int64_t count = std::min<int64_t>(Rate / 100, segment.Length - n);
      chunk.clear();
      for (int64_t i = 0; i < count; ++i) chunk.insert(chunk.end(), 2, SampleOf(segment, n + i));
      if (pa_simple_write(player, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
        std::fprintf(stderr, "window_latency: playing failed: %s\n", pa_strerror(error));
        failed = true;
        pa_simple_free(player);
        return;
      }
    }
  }
  pa_simple_drain(player, &error);
  pa_simple_free(player);
}

// The monitor's left channel, and when each fragment of it had arrived.
struct Recording {
  std::vector<int16_t> Left;
  std::vector<std::pair<int64_t, double>> Arrivals;  // samples so far, at
  std::atomic<bool> Ready{false}, Stop{false}, Failed{false};
  std::atomic<double> Latency{0};  // the recorder's, as the server reports it, seconds
};

void Record(Recording& recording, std::size_t expected) {
  RealTime();  // the server's threads for this stream start from this one
  recording.Left.reserve(expected);
  recording.Arrivals.reserve(expected / FragmentFrames + 1);
  pa_buffer_attr attr{};
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(FragmentFrames * 4);
  int error = 0;
  pa_simple* recorder = pa_simple_new(nullptr, "window_latency", PA_STREAM_RECORD, nullptr, "monitor", &SampleFormat, nullptr,
                                      &attr, &error);
  if (recorder == nullptr) {
    std::fprintf(stderr, "window_latency: cannot record: %s\n", pa_strerror(error));
    recording.Failed = true;
    recording.Ready = true;
    return;
  }
  recording.Ready = true;
  int16_t fragment[FragmentFrames * 2];
  double latency = 0;
  int reads = 0;
  while (!recording.Stop) {
    if (pa_simple_read(recorder, fragment, sizeof fragment, &error) < 0) {
      recording.Failed = true;
      break;
    }
    const double at = Now();
    for (int i = 0; i < FragmentFrames; ++i) recording.Left.push_back(fragment[2 * i]);
    recording.Arrivals.emplace_back(static_cast<int64_t>(recording.Left.size()), at);
    if (++reads % 500 == 0) latency += static_cast<double>(pa_simple_get_latency(recorder, &error)) / 1e6;
  }
  if (reads >= 500) recording.Latency = latency / (reads / 500);
  pa_simple_free(recorder);
}

struct Step {
  std::size_t Segment;  // the segment the step starts
  std::string Kind;
  double At;
};

bool Matches(const std::vector<int16_t>& left, int64_t at, const Segment& segment, int64_t from) {
  for (int64_t i = 0; i < Checked; ++i) {
    const int64_t r = at + i;
    if (r < 0 || r >= static_cast<int64_t>(left.size())) return false;
    if (std::abs(left[static_cast<std::size_t>(r)] - SampleOf(segment, from + i)) > 1) return false;
  }
  return true;
}

// Where each step into a tone lies in the recording, and when it arrived.
std::vector<Step> FindSteps(const std::vector<Segment>& segments, const Recording& recording) {
  const std::vector<int16_t>& left = recording.Left;
  const auto arrival = [&](int64_t sample) -> std::optional<double> {
    auto it = std::upper_bound(recording.Arrivals.begin(), recording.Arrivals.end(), sample,
                               [](int64_t s, const auto& a) { return s < a.first; });
    if (it == recording.Arrivals.end()) return std::nullopt;
    return it->second;
  };
  std::vector<Step> steps;
  std::optional<int64_t> offset;  // recorded index minus player index
  for (std::size_t k = 1; k < segments.size(); ++k) {
    const Segment& segment = segments[k];
    const Segment& previous = segments[k - 1];
    if (segment.Frequency == 0) continue;
    int64_t at = -1;
    if (previous.Frequency == 0) {
      // The first sound after the silence; the tone's sample 0 is 0.
      int64_t r = offset ? std::max<int64_t>(0, previous.Start + *offset) : 0;
      while (r < static_cast<int64_t>(left.size()) && left[static_cast<std::size_t>(r)] == 0) ++r;
      at = r - 1;
      if (Matches(left, at, segment, 0)) offset = at - segment.Start;
    } else if (offset) {
      at = segment.Start + *offset;
      if (!Matches(left, at - Checked, previous, previous.Length - Checked)) at = -1;
    }
    const std::optional<double> when = at >= 0 && Matches(left, at, segment, 0) ? arrival(at) : std::nullopt;
    if (when) {
      // A tone the recording does not hold whole: the sound the programs
      // heard had a gap.
      for (int64_t n = 0; n + Checked <= segment.Length; n += Checked) {
        if (!Matches(left, at + n, segment, n)) {
          std::fprintf(stderr, "window_latency: the sound of segment %zu broke off %.3f s into it\n", k,
                       static_cast<double>(n) / Rate);
          break;
        }
      }
    }
    const std::string kind = previous.Frequency == 0 ? "silence-tone" : "tone-tone";
    if (when) {
      steps.push_back({k, kind, *when});
    } else {
      std::fprintf(stderr, "window_latency: step %zu (%s) not where it belongs in the recording: left out\n", k,
                   kind.c_str());
    }
  }
  return steps;
}

// ---- the window ----

struct Watched {
  std::string Name;
  bool Curve;
  Area Place;
  std::vector<uint32_t> Silence;  // a curve's picture before the first sound
};

struct Frame {
  double At;
  std::vector<uint64_t> Texts;                 // per text area, its picture as one number
  std::vector<std::vector<uint16_t>> Curves;   // per curve area, the height per column
};

// Column by column, the first row from the top where the picture leaves the
// one of silence; the area's height where it does not.
std::vector<uint16_t> Heights(const std::vector<uint32_t>& pixels, const Watched& area) {
  std::vector<uint16_t> heights(area.Place.width, area.Place.height);
  if (pixels.size() != area.Silence.size()) return heights;
  for (uint16_t column = 0; column < area.Place.width; ++column) {
    for (uint16_t row = 0; row < area.Place.height; ++row) {
      const std::size_t i = std::size_t{row} * area.Place.width + column;
      if (pixels[i] != area.Silence[i]) {
        heights[column] = row;
        break;
      }
    }
  }
  return heights;
}

long Distance(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  long d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d += std::abs(long{a[i]} - long{b[i]});
  return d;
}

std::vector<uint16_t> ColumnMedians(const std::vector<const std::vector<uint16_t>*>& pictures) {
  std::vector<uint16_t> medians(pictures.front()->size());
  std::vector<uint16_t> column(pictures.size());
  for (std::size_t c = 0; c < medians.size(); ++c) {
    for (std::size_t p = 0; p < pictures.size(); ++p) column[p] = (*pictures[p])[c];
    std::nth_element(column.begin(), column.begin() + static_cast<long>(column.size() / 2), column.end());
    medians[c] = column[column.size() / 2];
  }
  return medians;
}

// Seconds from the step to the first frame that shows it in the area (its
// index among the text or the curve areas); nothing when the area shows no
// steady difference or never shows it.
std::optional<double> Latency(const std::vector<Frame>& frames, const Step& step, bool curve, std::size_t index) {
  // What the window showed over a span: the frames drawn in it, and the
  // last one before it, which a window that drew nothing still shows.
  const auto shownOver = [&frames](double from, double to) {
    std::vector<const Frame*> shown;
    for (const Frame& frame : frames) {
      if (frame.At < from && !shown.empty() && shown.back()->At < from) shown.pop_back();
      if (frame.At >= to) break;
      shown.push_back(&frame);
    }
    return shown;
  };
  const std::vector<const Frame*> before = shownOver(step.At - BeforeSpan, step.At);
  const std::vector<const Frame*> after = shownOver(step.At + SteadyFrom, step.At + SteadyTo);
  if (before.empty() || after.empty()) return std::nullopt;
  const auto first = [&](auto shows) -> std::optional<double> {
    for (const Frame& frame : frames) {
      if (frame.At >= step.At && frame.At < step.At + SteadyTo && shows(frame)) return frame.At - step.At;
    }
    return std::nullopt;
  };
  if (!curve) {
    std::set<uint64_t> old, shown;
    for (const Frame* f : before) old.insert(f->Texts[index]);
    for (const Frame* f : after) {
      if (!old.count(f->Texts[index])) shown.insert(f->Texts[index]);
    }
    if (shown.empty()) return std::nullopt;
    return first([&](const Frame& f) { return shown.count(f.Texts[index]) > 0; });
  }
  std::vector<const std::vector<uint16_t>*> old, shown;
  for (const Frame* f : before) old.push_back(&f->Curves[index]);
  for (const Frame* f : after) shown.push_back(&f->Curves[index]);
  const std::vector<uint16_t> was = ColumnMedians(old), is = ColumnMedians(shown);
  if (Distance(was, is) == 0) return std::nullopt;
  return first([&](const Frame& f) { return Distance(f.Curves[index], is) < Distance(f.Curves[index], was); });
}

bool ParseWatched(const char* text, Watched& area) {
  const char* equals = std::strchr(text, '=');
  const char* colon = equals ? std::strchr(equals, ':') : nullptr;
  if (!equals || !colon) return false;
  area.Name.assign(text, equals);
  const std::string kind(equals + 1, colon);
  if (kind != "text" && kind != "curve") return false;
  area.Curve = kind == "curve";
  return ParseArea(colon + 1, area.Place);
}

struct Options {
  int Cycles = 8;
  double ToneA = 220, ToneB = 622.25;
  std::vector<Watched> Areas;
  char** Command = nullptr;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      options.Cycles = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--tones") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%lf,%lf", &options.ToneA, &options.ToneB) != 2) return std::nullopt;
    } else {
      Watched area;
      if (!ParseWatched(argv[i], area)) return std::nullopt;
      options.Areas.push_back(area);
    }
  }
  if (i + 1 >= argc || options.Areas.empty() || options.Cycles < 1) return std::nullopt;
  options.Command = argv + i + 1;
  return options;
}

// The program's window: the first top-level window mapped, once it has grown
// to hold every area. Waits at most `seconds`.
xcb_window_t AwaitWindow(xcb_connection_t* x, const Options& options, double seconds) {
  const double end = Now() + seconds;
  pollfd server{xcb_get_file_descriptor(x), POLLIN, 0};
  xcb_window_t window = XCB_WINDOW_NONE;
  while (Now() < end && !xcb_connection_has_error(x)) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_WINDOW_NONE)
        window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
      free(event);
    }
    if (window != XCB_WINDOW_NONE) {
      const Area whole = Whole(x, window);
      if (std::all_of(options.Areas.begin(), options.Areas.end(), [&](const Watched& a) {
            return a.Place.x + a.Place.width <= whole.width && a.Place.y + a.Place.height <= whole.height;
          }))
        return window;
    }
    poll(&server, 1, 10);
  }
  return XCB_WINDOW_NONE;
}

Frame Take(xcb_connection_t* x, xcb_window_t window, const std::vector<Watched>& areas, double at) {
  Frame frame{at, {}, {}};
  for (const Watched& area : areas) {
    if (area.Curve) {
      frame.Curves.push_back(Heights(Pixels(x, window, area.Place), area));
    } else {
      frame.Texts.push_back(Contents(x, window, area.Place));
    }
  }
  return frame;
}

// Every frame of the window until `done` is set.
std::vector<Frame> Watch(xcb_connection_t* x, xcb_window_t window, const xcb_query_extension_reply_t* damage,
                         const std::vector<Watched>& areas, const std::atomic<bool>& done) {
  std::vector<Frame> frames;
  const xcb_damage_damage_t watch = xcb_generate_id(x);
  xcb_damage_create(x, watch, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  xcb_flush(x);
  pollfd server{xcb_get_file_descriptor(x), POLLIN, 0};
  while (!done && !xcb_connection_has_error(x)) {
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      changed |= (event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY;
      free(event);
    }
    if (changed) {
      const double at = Now();
      // Empty again, so that the next change of the contents is reported.
      xcb_damage_subtract(x, watch, XCB_NONE, XCB_NONE);
      frames.push_back(Take(x, window, areas, at));
    }
    xcb_flush(x);
    poll(&server, 1, 5);
  }
  return frames;
}

int Run(const Options& options) {
  int screenNumber = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
  const xcb_query_extension_reply_t* damage = xcb_connection_has_error(x) ? nullptr : Damage(x);
  if (damage == nullptr) {
    std::fprintf(stderr, "window_latency: no X server with damage reports\n");
    return 1;
  }
  const xcb_window_t root = Root(x, screenNumber);
  // The pointer out of the way: no tooltip over the window.
  xcb_warp_pointer(x, XCB_NONE, root, 0, 0, 0, 0, 0, 0);
  const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &events);
  xcb_flush(x);
  const pid_t child = Launch(options.Command, nullptr, true);
  if (child < 0) return 1;
  RealTime();  // after the fork: the program keeps its own priority
  const xcb_window_t window = AwaitWindow(x, options, 20);
  int status = 1;
  if (window != XCB_WINDOW_NONE) {
    // Settled in silence first.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<Watched> areas = options.Areas;
    for (Watched& area : areas) {
      if (area.Curve) area.Silence = Pixels(x, window, area.Place);
    }
    const std::vector<Segment> segments = Script(options.Cycles, options.ToneA, options.ToneB);
    const int64_t total = segments.back().Start + segments.back().Length;
    Recording recording;
    std::thread recorder(Record, std::ref(recording), static_cast<std::size_t>(total + 10 * Rate));
    while (!recording.Ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> played{false}, failed{recording.Failed.load()};
    std::thread player([&] {
      if (!failed) Play(segments, failed);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      played = true;
    });
    const std::vector<Frame> frames = Watch(x, window, damage, areas, played);
    recording.Stop = true;
    player.join();
    recorder.join();
    if (!failed && !recording.Failed) {
      status = 0;
      std::map<std::pair<std::string, std::string>, std::vector<double>> figures;
      for (const Step& step : FindSteps(segments, recording)) {
        std::size_t texts = 0, curves = 0;
        for (const Watched& area : areas) {
          const std::optional<double> latency = Latency(frames, step, area.Curve, area.Curve ? curves++ : texts++);
          std::printf("%zu %s %s %s\n", step.Segment, step.Kind.c_str(), area.Name.c_str(),
                      latency ? std::to_string(*latency * 1000).c_str() : "-");
          if (latency) figures[{step.Kind, area.Name}].push_back(*latency * 1000);
        }
      }
      for (auto& [key, values] : figures) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        std::printf("%s %s median %.1f min %.1f max %.1f steps %zu\n", key.first.c_str(), key.second.c_str(), median,
                    values.front(), values.back(), n);
      }
      std::printf("recorder latency %.1f ms, frames %zu\n", recording.Latency * 1000, frames.size());
    }
  } else {
    std::fprintf(stderr, "window_latency: no window holding the areas\n");
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  xcb_disconnect(x);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: window_latency [--cycles N] [--tones A,B] NAME=text|curve:X,Y,W,H ... -- COMMAND [ARG...]\n");
    return 2;
  }
  return Run(*options);
}
