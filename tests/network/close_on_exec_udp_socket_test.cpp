// asio UDP sockets created close-on-exec: the flag from the start, and a socket that gets
// descriptor 0 (a program started with its standard input closed) is a socket like any other.

#include "network/CloseOnExecUdpSocket.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio.hpp>

#include <system_error>

namespace Quorvane {
namespace {

using asio::ip::udp;

TEST(CloseOnExecUdpSocket, OpensAnIpv4SocketClosedOnExecOnAnyDescriptor) {
    asio::io_context io;
    const int input = ::dup(STDIN_FILENO);
    ASSERT_GE(input, 0);
    for (const bool inputClosed : {false, true}) {
        SCOPED_TRACE(inputClosed ? "standard input closed" : "standard input open");
        if (inputClosed) {
            ::close(STDIN_FILENO);
        }
        udp::socket socket(io);
        std::error_code error;
        openCloseOnExec(socket, error);
        const int descriptor = socket.is_open() ? socket.native_handle() : -1;
        const int flags = ::fcntl(descriptor, F_GETFD);
        // Bound and sending to itself: an IPv4 datagram socket.
        socket.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), error);
        std::size_t sent = 0;
        if (!error) {
            sent = socket.send_to(asio::buffer("x", 1), socket.local_endpoint(), 0, error);
        }
        socket.close();
        if (inputClosed) {
            ::dup2(input, STDIN_FILENO);
        }
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(descriptor == STDIN_FILENO, inputClosed);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << flags;
        EXPECT_EQ(sent, 1u);
    }
    ::close(input);
}

} // namespace
} // namespace Quorvane
