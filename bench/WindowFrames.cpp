// Counts the frames a program draws into its window on an X server: waits
// for a top-level window of the given title, then for SECONDS counts how
// often its contents change (the server's damage reports, taken one at a time)
// and prints the frames per second. Whatever draws the window, Qt or GTK, is
// measured the same way, from outside.
//
//   window_frames TITLE [SECONDS]      (5 by default; DISPLAY names the server)
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr), &free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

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

}  // namespace

int main(int argc, char** argv) {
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
  const xcb_setup_t* setup = xcb_get_setup(x);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;

  xcb_window_t window = XCB_WINDOW_NONE;
  for (int tries = 0; tries < 200 && window == XCB_WINDOW_NONE; ++tries) {
    window = FindWindow(x, root, title);
    if (window == XCB_WINDOW_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (window == XCB_WINDOW_NONE) {
    std::fprintf(stderr, "window_frames: no window titled \"%s\"\n", title.c_str());
    return 1;
  }

  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x, &xcb_damage_id);
  if (damage == nullptr || !damage->present) {
    std::fprintf(stderr, "window_frames: the X server reports no damage\n");
    return 1;
  }
  free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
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
