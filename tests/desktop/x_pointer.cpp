#include "desktop/x_pointer.hpp"

#include <xcb/xtest.h>

#include <cstdlib>
#include <stdexcept>

namespace lumetra::testing {

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

// Holds the server for this connection alone: other programs' requests wait
// until it is let go, so nothing moves between a look and a click.
class ServerGrab {
 public:
  explicit ServerGrab(xcb_connection_t* connection) : connection_(connection) {
    xcb_grab_server(connection_);
  }
  ~ServerGrab() {
    xcb_ungrab_server(connection_);
    xcb_flush(connection_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  xcb_connection_t* connection_;
};

}  // namespace

XPointer::XPointer(const std::string& display)
    : connection_(xcb_connect(display.c_str(), nullptr), &xcb_disconnect) {
  if (xcb_connection_has_error(connection_.get()))
    throw std::runtime_error("cannot connect to X display " + display);
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_.get(), &xcb_test_id);
  if (xtest == nullptr || !xtest->present)
    throw std::runtime_error("the X server on " + display + " has no XTEST extension");
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
}

XPointer::Click XPointer::ClickInside(XWindow window, int button, std::optional<int> x,
                                      std::optional<int> y) {
  xcb_connection_t* c = connection_.get();
  const ServerGrab grab(c);
  const auto size = Owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!size) return Click::kGone;
  const auto at = Owned(xcb_translate_coordinates_reply(
      c,
      xcb_translate_coordinates(c, window, root_, static_cast<int16_t>(x.value_or(size->width / 2)),
                                static_cast<int16_t>(y.value_or(size->height / 2))),
      nullptr));
  if (!at) return Click::kGone;
  if (!Within(WindowAt(at->dst_x, at->dst_y), window)) return Click::kNotShown;

  // The server takes the fake input in order and hands each event to the
  // window under the pointer then: while the grab holds, the one checked above.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, static_cast<uint8_t>(button), XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  // A round trip: the server has dealt out the events before the grab ends.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return Click::kDone;
}

xcb_window_t XPointer::WindowAt(int x, int y) {
  xcb_connection_t* c = connection_.get();
  xcb_window_t deepest = root_;
  for (;;) {
    const auto step = Owned(xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, root_, deepest, static_cast<int16_t>(x),
                                  static_cast<int16_t>(y)),
        nullptr));
    if (!step || step->child == XCB_NONE) return deepest;
    deepest = step->child;
  }
}

// XTools::Inside asks the same of xwininfo, which would wait on our grab.
bool XPointer::Within(xcb_window_t inner, xcb_window_t outer) {
  xcb_connection_t* c = connection_.get();
  for (xcb_window_t at = inner; at != XCB_NONE;) {
    if (at == outer) return true;
    if (at == root_) return false;
    const auto tree = Owned(xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr));
    if (!tree) return false;
    at = tree->parent;
  }
  return false;
}

}  // namespace lumetra::testing
