#pragma once
// Socket failures in the client's words: "Socket Error # N\r\n<description>",
// N a Winsock-style number. errno values, the system's own socket error values
// and name lookup results are translated here and nowhere else.

#include <string>
#include <system_error>

namespace lumetra::net {

inline constexpr int kSocketConnectionReset = 10054;
inline constexpr int kSocketTimedOut = 10060;
inline constexpr int kSocketConnectionRefused = 10061;
inline constexpr int kSocketHostNotFound = 11001;
inline constexpr int kSocketNoAddress = 11004;

/// The message for socket failure `number`. Numbers of our table carry its
/// description; the look-up failures 11002..11004 have none, so the message
/// ends with the line break.
std::string SocketErrorMessage(int number);

/// The message for an errno value met on a socket. Values with a Winsock
/// counterpart take its number and description; any other keeps its errno
/// number with the C library's own wording and a full stop.
std::string SocketErrorFromErrno(int error_number);

/// The message for a failed getaddrinfo: EAI_NONAME 11001, EAI_AGAIN 11002,
/// EAI_NODATA and EAI_ADDRFAMILY (no IPv4 address) 11004, EAI_SYSTEM by
/// `saved_errno`, anything else 11003 (a failure that asking again won't cure).
/// On Windows the results are these Winsock numbers already.
std::string SocketErrorFromResolver(int gai_result, int saved_errno);

/// The message for an error reported by asio (or the standard library): a
/// system error by its value (errno on POSIX, the Winsock number on Windows,
/// described by our table on both), anything else with its own wording.
std::string SocketErrorFromCode(const std::error_code& error);

}  // namespace lumetra::net
