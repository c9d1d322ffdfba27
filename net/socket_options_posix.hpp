#pragma once
// What only the POSIX side of socket_options_posix.cpp needs to show.

#include <string>

namespace lumetra::net {

/// Whether a value of net.ipv4.tcp_syncookies lets the server defer accepts
/// (see DeferAccepts); an empty one stands for a value that could not be read.
bool SynCookiesAllowDeferral(const std::string& setting);

/// The value for the calling thread's network namespace; empty when it
/// cannot be read.
std::string SynCookiesSetting();

}  // namespace lumetra::net
