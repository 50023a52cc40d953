// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the frames a program draws into its window on an X server: waits
// for a top-level window of the given title, then for SECONDS counts how
// often its contents change (the server's damage reports, taken one at a time)
// and prints the frames per second. Whatever draws the window, Qt or GTK, is
// measured the same way, from outside.
//
//   window_frames TITLE [SECONDS]      (5 by default; DISPLAY names the server)
//
// With --start it runs COMMAND itself and times its start from the exec, on
// the monotonic clock, in seconds: the first map of a top-level window, the
// first frame whose contents differ from the window as it was mapped (the
// program's first paint), the first frame whose AREA (X,Y,W,H in the window:
// where the program draws its spectrum) differs from that area in the first
// paint, and the first line the command writes to its standard output (- if
// none, or none within half a second of the spectrum). It watches for
// SECONDS at most.
//
//   window_frames --start SECONDS X,Y,W,H -- COMMAND [ARG...]
//   prints "<map> <first paint> <area changed> <first line>"
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>

#include "bench/XWindows.h"

namespace {

std::string Title(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, type, 0, 256), nullptr), &free);
  if (!reply) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

xcb_window_t FindWindow(xcb_connection_t* x, xcb_window_t root, const std::string& title) {
  const xcb_atom_t netName = Atom(x, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(x, "UTF8_STRING");
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr), &free);
  if (!tree) return XCB_WINDOW_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr), &free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;  // a group leader, say
    if (Title(x, children[i], netName, utf8) == title || Title(x, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title)
      return children[i];
  }
  return XCB_WINDOW_NONE;
}

int Start(xcb_connection_t* x, xcb_window_t root, const xcb_query_extension_reply_t* damage, double seconds,
          Area spectrum, char** command) {
  const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &events);
  xcb_flush(x);
  using Clock = std::chrono::steady_clock;
  const auto exec = Clock::now();
  int output = -1;
  const pid_t child = Launch(command, &output, false);
  if (child < 0) return 1;
  const auto since = [exec] { return std::chrono::duration<double>(Clock::now() - exec).count(); };

  std::unordered_map<xcb_window_t, std::uint64_t> mapped;  // window, its contents when mapped
  double map = -1, paint = -1, drawn = -1, line = -1;
  std::uint64_t unchanged = 0;  // the spectrum's area in the first paint
  pollfd watched[2] = {{xcb_get_file_descriptor(x), POLLIN, 0}, {output, POLLIN, 0}};
  // A line may follow the spectrum by a moment: half a second more for it.
  while (since() < seconds && (drawn < 0 || (line < 0 && since() < drawn + 0.5))) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
        if (created->parent == root) xcb_damage_create(x, xcb_generate_id(x), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      } else if (type == XCB_MAP_NOTIFY) {
        const auto* shown = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (map < 0) map = since();
        mapped[shown->window] = Contents(x, shown->window, Whole(x, shown->window));
      } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
        const auto* changed = reinterpret_cast<xcb_damage_notify_event_t*>(event);
        const double at = since();
        // Empty again, so that the next change of the contents is reported.
        xcb_damage_subtract(x, changed->damage, XCB_NONE, XCB_NONE);
        const auto blank = mapped.find(changed->drawable);
        if (blank != mapped.end() && paint < 0) {
          const std::uint64_t now = Contents(x, changed->drawable, Area{0, 0, changed->geometry.width, changed->geometry.height});
          if (now != 0 && now != blank->second) {
            paint = at;
            unchanged = Contents(x, changed->drawable, spectrum);
          }
        } else if (blank != mapped.end() && drawn < 0) {
          const std::uint64_t now = Contents(x, changed->drawable, spectrum);
          if (now != 0 && now != unchanged) drawn = at;
        }
      }
      free(event);
    }
    xcb_flush(x);
    if (watched[1].fd >= 0 && (watched[1].revents & (POLLIN | POLLHUP))) {
      char bytes[256];
      const ssize_t n = read(output, bytes, sizeof bytes);
      if (n <= 0) watched[1].fd = -1;
      if (n > 0 && line < 0 && memchr(bytes, '\n', static_cast<std::size_t>(n))) line = since();
    }
    if (xcb_connection_has_error(x) || waitpid(child, nullptr, WNOHANG) == child) break;
    poll(watched, 2, 10);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  const auto figure = [](double t) { return t < 0 ? std::string("-") : std::to_string(t); };
  std::printf("%s %s %s %s\n", figure(map).c_str(), figure(paint).c_str(), figure(drawn).c_str(), figure(line).c_str());
  return drawn < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--start") == 0) {
    Area spectrum;
    if (argc < 6 || std::strcmp(argv[4], "--") != 0 || !ParseArea(argv[3], spectrum)) {
      std::fprintf(stderr, "usage: window_frames --start SECONDS X,Y,W,H -- COMMAND [ARG...]\n");
      return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
    const xcb_query_extension_reply_t* damage = xcb_connection_has_error(x) ? nullptr : Damage(x);
    if (damage == nullptr) {
      std::fprintf(stderr, "window_frames: no X server with damage reports\n");
      return 1;
    }
    const int status = Start(x, Root(x, screenNumber), damage, std::atof(argv[2]), spectrum, argv + 5);
    xcb_disconnect(x);
    return status;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_frames TITLE [SECONDS]\n");
    return 2;
  }
  const std::string title = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  int screenNumber = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "window_frames: no X server\n");
    return 1;
  }
  const xcb_window_t root = Root(x, screenNumber);

  xcb_window_t window = XCB_WINDOW_NONE;
  for (int tries = 0; tries < 200 && window == XCB_WINDOW_NONE; ++tries) {
    window = FindWindow(x, root, title);
    if (window == XCB_WINDOW_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (window == XCB_WINDOW_NONE) {
    std::fprintf(stderr, "window_frames: no window titled \"%s\"\n", title.c_str());
    return 1;
  }

  const xcb_query_extension_reply_t* damage = Damage(x);
  if (damage == nullptr) {
    std::fprintf(stderr, "window_frames: the X server reports no damage\n");
    return 1;
  }
  const xcb_damage_damage_t watch = xcb_generate_id(x);
  xcb_damage_create(x, watch, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  xcb_flush(x);

  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  long frames = 0;
  pollfd server{xcb_get_file_descriptor(x), POLLIN, 0};
  while (Clock::now() < end) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      if ((event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY) {
        ++frames;
        // Empty again, so that the next change of the contents is reported.
        xcb_damage_subtract(x, watch, XCB_NONE, XCB_NONE);
        xcb_flush(x);
      }
      free(event);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left > 0) poll(&server, 1, static_cast<int>(left));
    if (xcb_connection_has_error(x)) break;
  }
  std::printf("%.1f\n", static_cast<double>(frames) / seconds);
  xcb_disconnect(x);
  return 0;
}
