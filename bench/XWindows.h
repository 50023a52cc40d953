// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the figures read from an X server about a program's windows: atoms,
// the root, the damage extension that reports every change of a window's
// contents, and the contents of an area of a window, as pixels or as one
// number. Also the start of the program to watch, timed from its exec.
//
//   xcb_connection_t* x = xcb_connect(nullptr, &screen);
//   const auto* damage = Damage(x);  ...  Contents(x, window, Area{0, 0, 100, 20});

#include <sys/types.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

xcb_atom_t Atom(xcb_connection_t* x, const char* name);
xcb_window_t Root(xcb_connection_t* x, int screenNumber);
// The extension, version 1.1 asked for; nullptr when the server has none.
const xcb_query_extension_reply_t* Damage(xcb_connection_t* x);

struct Area {
  int16_t x = 0, y = 0;
  uint16_t width = 0, height = 0;
};

// "X,Y,W,H", W and H positive.
bool ParseArea(const char* text, Area& area);
// The whole window; empty when it is gone.
Area Whole(xcb_connection_t* x, xcb_window_t window);
// What an area of a window shows now, one 32-bit pixel each, row by row;
// empty when it cannot be read (the window unmapped, or smaller than the area).
std::vector<uint32_t> Pixels(xcb_connection_t* x, xcb_window_t window, Area area);
// The same as one number; 0 when it cannot be read.
std::uint64_t Contents(xcb_connection_t* x, xcb_window_t window, Area area);

// Starts COMMAND with its standard output on a pipe (read end in *output)
// or on /dev/null (output nullptr), its standard error on /dev/null when
// quiet; the child's pid, or -1.
pid_t Launch(char** command, int* output, bool quiet);
