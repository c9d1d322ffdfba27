#include "net/socket_errors.hpp"

#include <netdb.h>

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <cerrno>

namespace lumetra::net {
namespace {

TEST(SocketErrorsTest, LinuxErrnoTakesItsWinsockNumber) {
  const struct {
    int error_number;
    std::string message;
  } cases[] = {
      {ENETDOWN, "Socket Error # 10050\r\nNetwork is down."},
      {ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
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
  for (const auto& c : cases) {
    EXPECT_EQ(SocketErrorFromErrno(c.error_number), c.message) << c.error_number;
    EXPECT_EQ(SocketErrorFromCode(std::error_code(c.error_number, std::system_category())), c.message);
    EXPECT_EQ(SocketErrorFromCode(std::error_code(c.error_number, asio::error::get_system_category())), c.message);
  }
}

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
      {EAI_ADDRFAMILY, "Socket Error # 11004\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SocketErrorFromResolver(c.gai_result, 0), c.message) << c.gai_result;
  }
  EXPECT_EQ(SocketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), "Socket Error # 10061\r\nConnection refused.");
}

TEST(SocketErrorsTest, NumbersWithoutDescriptionEndWithTheLineBreak) {
  EXPECT_EQ(SocketErrorMessage(kSocketTimedOut), "Socket Error # 10060\r\nConnection timed out.");
  EXPECT_EQ(SocketErrorMessage(kSocketNoAddress), "Socket Error # 11004\r\n");
  EXPECT_EQ(SocketErrorMessage(12345), "Socket Error # 12345\r\n");
}

}  // namespace
}  // namespace lumetra::net
