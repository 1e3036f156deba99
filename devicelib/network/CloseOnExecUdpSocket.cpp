/*
 * Opens an IPv4 UDP socket on a descriptor created close-on-exec and hands that descriptor to an
 * asio socket; the throwing overload wraps the error_code one.
 */
#include "network/CloseOnExecUdpSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <asio.hpp>

#include "foundation/CloseOnExec.h"

namespace Quorvane {

void openCloseOnExec(asio::ip::udp::socket& socket, std::error_code& error) {
    const asio::ip::udp protocol = asio::ip::udp::v4();
    const int native = openSocketCloseOnExec(protocol.family(), protocol.type(), protocol.protocol());
    if (native < 0) {
        // errno is read straight after the failed open, before any other call can change it.
        error = std::error_code(errno, asio::error::get_system_category());
        return;
    }
    socket.assign(protocol, native, error);
    // When assign fails, the socket does not own the descriptor, so it is closed here.
    if (error) {
        ::close(native);
    }
}

void openCloseOnExec(asio::ip::udp::socket& socket) {
    std::error_code error;
    openCloseOnExec(socket, error);
    if (error) {
        throw std::system_error(error, "open");
    }
}

} // namespace Quorvane
