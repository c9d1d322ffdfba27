/*
 * Turns failure values met around a socket into messages of one form, a numbered first line and a
 * description after it. errno values and getaddrinfo results are first mapped to a Winsock-style
 * number where one fits and then described from a single table, so one failure reads alike however
 * it was reported. An error code is sorted by its category, and the system's own values go through
 * the platform's function, which calls back into this code.
 */
#include "net/socket_errors.hpp"

#include <cerrno>
#include <string_view>

#include "net/name_lookup.hpp"
#include "net/socket_error_numbers.hpp"

namespace lumetra::net {

namespace {

struct KnownError {
  int number;
  std::string_view description;
};

// A row counts even without a description: the Windows source asks IsTabledSocketError before it
// adds the system's wording.
constexpr KnownError kKnownErrors[] = {
    {10013, "Permission denied."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {11001, "Host not found."},
    {11002, ""},
    {11003, ""},
    {11004, ""},
};

// The Winsock-style number for an errno value; 0 when there is none. The C
// library of Windows lacks a few of the names.
int WinsockNumber(int error_number) {
  // No case returns 0, so it can stand for "no counterpart". A number returned here needs a row in
  // kKnownErrors, or its message loses the description.
  switch (error_number) {
    case EACCES: return 10013;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
#if defined(ENETRESET)
    case ENETRESET: return 10052;
#endif
    case ECONNABORTED: return 10053;
    case ECONNRESET: return kSocketConnectionReset;
    // Linux reports EPIPE for a send after the peer has reset the
    // connection; that is a reset as far as the upstream is concerned.
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case ENOTCONN: return 10057;
#if defined(ESHUTDOWN)
    case ESHUTDOWN: return 10058;
#endif
    case ETIMEDOUT: return kSocketTimedOut;
    case ECONNREFUSED: return kSocketConnectionRefused;
#if defined(EHOSTDOWN)
    case EHOSTDOWN: return 10064;
#endif
    case EHOSTUNREACH: return 10065;
    default: return 0;
  }
}

std::string Compose(int number, std::string_view description) {
  return "Socket Error # " + std::to_string(number) + "\r\n" + std::string(description);
}

}  // namespace

bool IsTabledSocketError(int number) {
  for (const KnownError& known : kKnownErrors) {
    if (known.number == number) return true;
  }
  return false;
}

std::string SocketErrorMessage(int number) {
  for (const KnownError& known : kKnownErrors) {
    if (known.number == number) return Compose(number, known.description);
  }
  return Compose(number, "");
}

std::string SocketErrorFromErrno(int error_number) {
  // On Linux ETIMEDOUT becomes 10060, "Connection timed out.", while EIO has no case and goes out
  // as 5 with "Input/output error" and the added full stop.
  if (const int number = WinsockNumber(error_number); number != 0) return SocketErrorMessage(number);
  return Compose(error_number, std::generic_category().message(error_number) + ".");
}

// The caller must copy errno right after getaddrinfo fails, before another call can overwrite it.
std::string SocketErrorFromResolver(int gai_result, [[maybe_unused]] int saved_errno) {
  switch (gai_result) {
    case EAI_NONAME: return SocketErrorMessage(kSocketHostNotFound);
    case EAI_AGAIN: return SocketErrorMessage(11002);
#if defined(EAI_NODATA) && EAI_NODATA != EAI_NONAME
    // Two cases of equal value would not compile, hence the comparison with EAI_NONAME.
    case EAI_NODATA: return SocketErrorMessage(kSocketNoAddress);
#endif
#if defined(EAI_ADDRFAMILY)
    case EAI_ADDRFAMILY: return SocketErrorMessage(kSocketNoAddress);
#endif
#if defined(EAI_SYSTEM)
    case EAI_SYSTEM: return SocketErrorFromErrno(saved_errno);
#endif
    default: return SocketErrorMessage(11003);
  }
}

std::string SocketErrorFromCode(const std::error_code& error) {
  // asio reports the system's values in a category of its own.
  const std::error_category& category = error.category();
  if (category == asio::error::get_system_category() || category == std::system_category()) {
    return platform::SystemSocketErrorMessage(error.value());
  }
  if (category == std::generic_category()) return SocketErrorFromErrno(error.value());
  // Other categories count on a scale of their own, so the value is not looked up: asio's end of
  // file, value 2, would otherwise read as errno 2.
  return Compose(error.value(), error.message());
}

}  // namespace lumetra::net
