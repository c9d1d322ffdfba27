#include "net/socket_options.hpp"
#include "net/socket_options_posix.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>
#include <string>

namespace lumetra::net {

void SetCloseOnExec(native::Descriptor descriptor) {
  ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);  // the only descriptor flag there is
}

// The server closes connections first, so TIME_WAIT stays on our port;
// without SO_REUSEADDR a fresh copy could not bind it. A second listener on
// the same port is refused all the same.
void SetListeningOptions(asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
  acceptor.set_option(asio::socket_base::reuse_address(true), error);
}

bool SynCookiesAllowDeferral(const std::string& setting) { return !setting.empty() && setting != "0"; }

std::string SynCookiesSetting() {
  std::ifstream file("/proc/sys/net/ipv4/tcp_syncookies");
  std::string setting;
  file >> setting;
  return setting;
}

// While the kernel holds them, silent clients fill its queue of half-open
// connections, as long as the backlog. Beyond it the kernel answers new
// clients with SYN cookies, which it sends by default; where they are
// switched off, it drops new handshakes instead and, under load, the oldest
// half-open connections too, whose clients learn of it only by a reset when
// they speak (RELIABILITY.md has the count). There the server does not
// defer. Read at every review, so a change of the setting counts from the
// next one.
bool DeferralPossible() { return SynCookiesAllowDeferral(SynCookiesSetting()); }

// The value is the time in seconds the kernel holds a connection that sends
// nothing; after it, the connection is handed over all the same (once the
// client has answered the kernel's repeated SYN-ACK) and waits like any other
// idle one. 0 hands every connection over when its handshake ends.
bool DeferAccepts(asio::ip::tcp::acceptor& acceptor, bool on) {
  const int seconds = on ? 1 : 0;
  // A switch that fails leaves the socket as it was, and says so: a failed
  // switch-off is tried again at the next review.
  const bool switched =
      ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) == 0;
  return switched ? on : !on;
}

}  // namespace lumetra::net
