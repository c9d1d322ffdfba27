// Windows sockets are inheritable unless told otherwise; the fresh copy the
// program launches must not inherit ours.
#include "net/socket_options.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>

namespace lumetra::net {
namespace {

bool Inheritable(native::Descriptor socket) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST(SocketOptionsTest, CloseOnExecMakesASocketNonInheritable) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io, asio::ip::tcp::v4());
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<native::Descriptor>(socket.native_handle())),
                       HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  ASSERT_TRUE(Inheritable(socket.native_handle()));
  SetCloseOnExec(socket.native_handle());
  EXPECT_FALSE(Inheritable(socket.native_handle()));
}

TEST(SocketOptionsTest, ListeningSocketKeepsItsPortToItself) {
  asio::io_context io;
  asio::ip::tcp::acceptor first(io);
  asio::error_code error;
  first.open(asio::ip::tcp::v4());
  SetListeningOptions(first, error);
  ASSERT_FALSE(error) << error.message();
  first.bind({asio::ip::address_v4::loopback(), 0});
  first.listen();
  // Another program asking to share the address is refused all the same,
  // with the access error Windows gives for an exclusively held port.
  asio::ip::tcp::acceptor second(io);
  second.open(asio::ip::tcp::v4());
  second.set_option(asio::socket_base::reuse_address(true));
  second.bind(first.local_endpoint(), error);
  EXPECT_EQ(error, asio::error::access_denied);
}

}  // namespace
}  // namespace lumetra::net
