#pragma once
// The program's tray icon as a panel sees it on a StatusNotifierWatcher's bus:
// a StatusNotifierItem (its tooltip, icon images, Activate as a left click
// sends it) and the menu beside it on /MenuBar (com.canonical.dbusmenu).

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::testing {

class StatusNotifierItemClient {
 public:
  /// The item `service` on the bus at `bus_address`.
  StatusNotifierItemClient(const std::string& bus_address, const std::string& service);
  ~StatusNotifierItemClient();
  StatusNotifierItemClient(const StatusNotifierItemClient&) = delete;
  StatusNotifierItemClient& operator=(const StatusNotifierItemClient&) = delete;

  /// The tooltip's title; the bus's error text prefixed with "error: " when it cannot be read.
  std::string ToolTipTitle();
  /// The width of each image in IconPixmap.
  std::vector<int> IconWidths();
  /// What a left click on the icon sends. Returns the error text, empty on success.
  std::string Activate();
  /// The menu's items, id and label, as GetLayout gives them; `error` gets
  /// the bus's error text when the menu cannot be read.
  std::vector<std::pair<int, std::string>> MenuItems(std::string& error);
  /// Sends the "clicked" event for the menu item `id`, not waiting for the
  /// reply (the program may be gone by then).
  void ClickMenuItem(int id);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::string service_;
};

}  // namespace lumetra::testing
