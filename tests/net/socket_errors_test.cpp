/*
 * Pins the exact text that socket and name lookup failures turn into: "Socket Error # ", a Winsock
 * number, CR LF and, where there is one, a description. Each test walks a table of inputs or calls
 * the functions directly, and compares whole strings, so a changed number, word or line break
 * fails. The tests cover the ways an error can come in: an error code with its category, a bare
 * errno, a resolver result, and the Winsock number itself. They share no changing state and can
 * run in any order.
 */
#include "net/socket_errors.hpp"

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <cerrno>
#include <system_error>

#include "net/name_lookup.hpp"

namespace lumetra::net {
namespace {

struct SystemErrorCase {
  int value;  // as the system reports it on a socket
  // The whole expected text. It is a std::string because the ENOENT entry below is put together at
  // run time.
  std::string message;
};

// What asio reports on a socket is an errno value on POSIX and a Winsock
// number on Windows; both reach the same words.
#if defined(_WIN32)
const SystemErrorCase kSystemErrors[] = {
    {10050, "Socket Error # 10050\r\nNetwork is down."},
    {10051, "Socket Error # 10051\r\nNetwork is unreachable."},
    {10052, "Socket Error # 10052\r\nNet dropped connection or reset."},
    {10053, "Socket Error # 10053\r\nSoftware caused connection abort."},
    {10054, "Socket Error # 10054\r\nConnection reset by peer."},
    {10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
    {10060, "Socket Error # 10060\r\nConnection timed out."},
    {10061, "Socket Error # 10061\r\nConnection refused."},
    {10064, "Socket Error # 10064\r\nHost is down."},
    {10065, "Socket Error # 10065\r\nNo route to host."},
    {10024, "Socket Error # 10024\r\nToo many open files."},
};
#else
// The mapping is not one to one: EPIPE and ECONNRESET both come out as 10054, so a write to a
// closed peer reads like a reset.
const SystemErrorCase kSystemErrors[] = {
    {ENETDOWN, "Socket Error # 10050\r\nNetwork is down."},
    {ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
    {ENETRESET, "Socket Error # 10052\r\nNet dropped connection or reset."},
    {ECONNABORTED, "Socket Error # 10053\r\nSoftware caused connection abort."},
    {ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
    {EPIPE, "Socket Error # 10054\r\nConnection reset by peer."},
    {ESHUTDOWN, "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
    {ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
    {ECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
    {EHOSTDOWN, "Socket Error # 10064\r\nHost is down."},
    {EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host."},
    {EMFILE, "Socket Error # 10024\r\nToo many open files."},
    // no Winsock counterpart: the errno number in the system's words
    {ENOENT, "Socket Error # " + std::to_string(ENOENT) + "\r\nNo such file or directory."},
};
#endif

TEST(SocketErrorsTest, SystemErrorsTakeTheirWinsockNumberAndOurWords) {
  for (const auto& c : kSystemErrors) {
    EXPECT_EQ(SocketErrorFromCode(std::error_code(c.value, std::system_category())), c.message) << c.value;
    // The same value under the category asio attaches to its own errors must give the same text as
    // under the standard one.
    EXPECT_EQ(SocketErrorFromCode(std::error_code(c.value, asio::error::get_system_category())), c.message);
  }
}

// The C library's errno values, as the standard library's generic errors carry them.
TEST(SocketErrorsTest, ErrnoTakesItsWinsockNumber) {
  const struct {
    int error_number;
    std::string message;
  } cases[] = {
      {ECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
      {ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
      {ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
      {EADDRINUSE, "Socket Error # 10048\r\nAddress already in use."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SocketErrorFromErrno(c.error_number), c.message) << c.error_number;
    // The category decides how a value is read. On Windows ECONNREFUSED is not 10061, so a generic
    // code has to be translated as an errno and not taken for a Winsock number.
    EXPECT_EQ(SocketErrorFromCode(std::error_code(c.error_number, std::generic_category())), c.message);
  }
}

// Several resolver results may share a number: EAI_FAIL and EAI_MEMORY both give 11003. Of these
// numbers only 11001 has words; the others stop after the line break.
TEST(SocketErrorsTest, NameLookupFailuresTakeTheirNumbers) {
  const struct {
    int gai_result;
    std::string message;
  } cases[] = {
      {EAI_NONAME, "Socket Error # 11001\r\nHost not found."},
      {EAI_AGAIN, "Socket Error # 11002\r\n"},
      {EAI_FAIL, "Socket Error # 11003\r\n"},
      {EAI_MEMORY, "Socket Error # 11003\r\n"},
      {EAI_NODATA, "Socket Error # 11004\r\n"},
#if defined(EAI_ADDRFAMILY)
      {EAI_ADDRFAMILY, "Socket Error # 11004\r\n"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SocketErrorFromResolver(c.gai_result, 0), c.message) << c.gai_result;
  }
#if defined(EAI_SYSTEM)
  // EAI_SYSTEM says only that the cause is in errno, so the second argument decides here:
  // ECONNREFUSED gives 10061. The table above passes 0 for it.
  EXPECT_EQ(SocketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), "Socket Error # 10061\r\nConnection refused.");
#endif
}

TEST(SocketErrorsTest, NumbersWithoutDescriptionEndWithTheLineBreak) {
  EXPECT_EQ(SocketErrorMessage(kSocketTimedOut), "Socket Error # 10060\r\nConnection timed out.");
  EXPECT_EQ(SocketErrorMessage(kSocketNoAddress), "Socket Error # 11004\r\n");
  // A number without a known meaning is still printed as it is, so the message keeps it.
  EXPECT_EQ(SocketErrorMessage(12345), "Socket Error # 12345\r\n");
}

}  // namespace
}  // namespace lumetra::net
