// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/XWindows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Wraps the X requests and the process start that a window-measuring program needs. Each query
// sends its request and waits at once for the reply, so it costs a round trip to the server.
// Replies received here are freed here, and a failed one becomes an empty value instead of an
// error. Pixels fetches a picture, and Contents reduces that picture to one number for cheap
// comparison.
xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr), &free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t Root(xcb_connection_t* x, int screenNumber) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  return screens.data->root;
}

// The result belongs to the connection's extension cache, so callers must not free it. The version
// exchange has to precede any other damage request; only its reply is discarded.
const xcb_query_extension_reply_t* Damage(xcb_connection_t* x) {
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x, &xcb_damage_id);
  if (damage == nullptr || !damage->present) return nullptr;
  free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
  return damage;
}

// On failure the area keeps its old value. "-5,0,10,4" passes, since only width and height must be
// positive.
bool ParseArea(const char* text, Area& area) {
  int ax = 0, ay = 0, aw = 0, ah = 0;
  if (std::sscanf(text, "%d,%d,%d,%d", &ax, &ay, &aw, &ah) != 4 || aw <= 0 || ah <= 0) return false;
  area = Area{static_cast<int16_t>(ax), static_cast<int16_t>(ay), static_cast<uint16_t>(aw), static_cast<uint16_t>(ah)};
  return true;
}

Area Whole(xcb_connection_t* x, xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr), &free);
  return size ? Area{0, 0, size->width, size->height} : Area{};
}

std::vector<uint32_t> Pixels(xcb_connection_t* x, xcb_window_t window, Area area) {
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(x,
                                                         xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, area.x,
                                                                       area.y, area.width, area.height, ~0u),
                                                         nullptr),
                                     &free);
  const std::size_t count = std::size_t{area.width} * area.height;
  // Only four bytes per pixel without row padding is accepted: a 10 by 4 area must yield 160
  // bytes.
  if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) != count * 4) return {};
  std::vector<uint32_t> pixels(count);
  std::memcpy(pixels.data(), xcb_get_image_data(image.get()), count * 4);
  return pixels;
}

std::uint64_t Contents(xcb_connection_t* x, xcb_window_t window, Area area) {
  const std::vector<uint32_t> pixels = Pixels(x, window, area);
  if (pixels.empty()) return 0;
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
  for (std::size_t i = 0; i < pixels.size() * 4; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  // The lowest bit is forced on, so no picture hashes to 0, which stands for a failed fetch.
  return hash | 1;
}

pid_t Launch(char** command, int* output, bool quiet) {
  int out[2] = {-1, -1};
  if (output != nullptr && pipe(out) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(output != nullptr ? out[1] : null, STDOUT_FILENO);
    if (quiet) dup2(null, STDERR_FILENO);
    if (output != nullptr) {
      close(out[0]);
      close(out[1]);
    }
    execvp(command[0], command);
    std::fprintf(stderr, "cannot run %s\n", command[0]);
    // Leaves without running the exit handlers inherited from the parent.
    _exit(127);
  }
  if (output != nullptr) {
    // While the parent held this write end, its reads would never reach end of file.
    close(out[1]);
    *output = out[0];
  }
  return child;
}
