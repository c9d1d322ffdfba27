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

TEST(SocketOptionsWireTest, CloseOnExecMakesASocketNonInheritable) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io, asio::ip::tcp::v4());
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<native::Descriptor>(socket.native_handle())),
                       HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  ASSERT_TRUE(Inheritable(socket.native_handle()));
  SetCloseOnExec(socket.native_handle());
  EXPECT_FALSE(Inheritable(socket.native_handle()));
}

TEST(SocketOptionsWireTest, SecondListenerOnThePortIsRefused) {
  asio::io_context io;
  auto listen = [&io](asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at) {
    asio::error_code error;
    acceptor.open(asio::ip::tcp::v4());
    SetListeningOptions(acceptor, error);
    if (!error) acceptor.bind(at, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    return error;
  };
  asio::ip::tcp::acceptor first(io);
  ASSERT_FALSE(listen(first, {asio::ip::address_v4::loopback(), 0}));
  // A second copy of the program, set up the same way, finds the port taken.
  asio::ip::tcp::acceptor second(io);
  EXPECT_EQ(listen(second, first.local_endpoint()), asio::error::address_in_use);
}

}  // namespace
}  // namespace lumetra::net
