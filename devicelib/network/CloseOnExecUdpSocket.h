#pragma once

// An asio UDP socket over IPv4 on a descriptor created close-on-exec: asio's own `open` creates
// it without the flag, and a process started from ours would hold the socket (and its port)
// for as long as it runs.

#include <system_error>

#include <asio/ip/udp.hpp>

namespace Quorvane {

// As `socket.open(udp::v4(), error)` does, the socket being closed before: sets `error` on
// failure and leaves the socket closed.
void openCloseOnExec(asio::ip::udp::socket& socket, std::error_code& error);

// The same, throwing std::system_error "open: <error>" on failure as asio's throwing form does.
void openCloseOnExec(asio::ip::udp::socket& socket);

} // namespace Quorvane
