// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sources of the sound server that speaks PulseAudio's protocol
// (PulseAudio, or PipeWire's pulse server), kept current from the server's
// own events on a connection of the module's, which is made on first use
// and again after the server went away; a listing asks the server afresh,
// so that it holds a source made or gone a moment before. Each source comes with the
// description the desktop's sound settings show ("Monitor of …", "USB
// Audio …"). A source that goes away takes the capture on it along: the
// server would move that capture to another source without a word, so
// the capture thread asks SourceGone and gives the device up itself.
//
//   TPulseListing now = PulseSources(std::chrono::milliseconds(1000));
//   if (now.Answered) for (const TPulseSource& s : now.Sources) puts(s.Description.c_str());
//   if (PulseSourceGone("usb.mic")) ... close the device ...

#include <chrono>
#include <string>
#include <vector>

struct TPulseSource {
  std::string Name;         // the server's name, what opens it
  std::string Description;  // what the desktop shows
};

struct TPulseListing {
  bool Answered = false;  // false: no server, or none answered in time
  std::string DefaultSource;
  std::vector<TPulseSource> Sources;  // in the server's order
};

// The sources now, waiting at most `wait` for a server being connected to.
TPulseListing PulseSources(std::chrono::milliseconds wait);

// True when the server answers and has no source of this name; false while
// no server answers (capture then finds out for itself). Never waits.
bool PulseSourceGone(const std::string& Name);
