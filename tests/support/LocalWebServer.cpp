#include "support/LocalWebServer.h"

#include <fcntl.h>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Quorvane::Testing {

namespace {

std::string reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

std::string head(int status, std::size_t length, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\nContent-Length: " +
           std::to_string(length) + "\r\nConnection: close\r\n" + extra + "\r\n";
}

std::string headWithoutLength(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\nConnection: close\r\n\r\n";
}

// One connection: reads the request head, writes the route's answer.
template <typename Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(Stream stream, LocalWebServer& server, std::vector<std::shared_ptr<void>>& keep)
        : stream(std::move(stream)), server(server), keep(keep) {}

    void start() {
        if constexpr (std::is_same_v<Stream, asio::ssl::stream<asio::ip::tcp::socket>>) {
            stream.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](auto error) {
                if (!error) {
                    self->readHead();
                }
            });
        } else {
            readHead();
        }
    }

private:
    void readHead() {
        asio::async_read_until(stream, request, "\r\n\r\n",
                               [self = this->shared_from_this()](auto error, std::size_t) {
                                   if (!error) {
                                       self->respond();
                                   }
                               });
    }

    void respond() {
        std::istream in(&request);
        std::string method, path;
        in >> method >> path;
        const auto route = server.routeFor(path);
        switch (route.behaviour) {
        case LocalWebServer::Behaviour::Answer:
            reply = head(route.status, route.body.size()) + route.body;
            break;
        case LocalWebServer::Behaviour::Unsized:
            reply = headWithoutLength(route.status) + route.body;
            break;
        case LocalWebServer::Behaviour::Redirect:
            reply = head(302, 0, "Location: " + route.location + "\r\n");
            break;
        case LocalWebServer::Behaviour::Stall:
        case LocalWebServer::Behaviour::Cut:
            reply = head(200, route.announcedLength) + route.body;
            break;
        }
        const bool stall = route.behaviour == LocalWebServer::Behaviour::Stall;
        asio::async_write(stream, asio::buffer(reply), [self = this->shared_from_this(), stall](auto, std::size_t) {
            if (stall) {
                self->keep.push_back(self); // held open, silent, until the server stops
                return;
            }
            std::error_code ignored;
            self->stream.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            self->stream.lowest_layer().close(ignored);
        });
    }

    Stream stream;
    LocalWebServer& server;
    std::vector<std::shared_ptr<void>>& keep;
    asio::streambuf request;
    std::string reply;
};

} // namespace

struct LocalWebServer::Engine {
    // First: the TLS streams of connections still held by pending handlers use it until the end.
    std::optional<asio::ssl::context> tls;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::vector<std::shared_ptr<void>> stalled; // only touched on the server thread

    void accept(LocalWebServer& server) {
        acceptor.async_accept([this, &server](std::error_code error, asio::ip::tcp::socket socket) {
            if (error) {
                return;
            }
            // The server is no part of the program: its connections are closed on exec, so that
            // a test can tell the downloader's descriptors from the server's.
            ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
            if (tls) {
                using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;
                std::make_shared<Connection<TlsStream>>(TlsStream(std::move(socket), *tls), server, stalled)->start();
            } else {
                std::make_shared<Connection<asio::ip::tcp::socket>>(std::move(socket), server, stalled)->start();
            }
            accept(server);
        });
    }
};

LocalWebServer::Tls LocalWebServer::makeSelfSignedCertificate(const std::filesystem::path& folder) {
    Tls files{folder / "certificate.pem", folder / "key.pem"};
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                files.privateKey.string() + "' -out '" + files.certificate.string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("openssl could not make a certificate");
    }
    return files;
}

LocalWebServer::LocalWebServer(std::optional<Tls> tlsFiles) : tls(tlsFiles.has_value()), engine(std::make_unique<Engine>()) {
    if (tlsFiles) {
        engine->tls.emplace(asio::ssl::context::tls_server);
        engine->tls->use_certificate_chain_file(tlsFiles->certificate.string());
        engine->tls->use_private_key_file(tlsFiles->privateKey.string(), asio::ssl::context::pem);
    }
    port_ = engine->acceptor.local_endpoint().port();
    engine->accept(*this);
    thread = std::thread([this] { engine->io.run(); });
}

LocalWebServer::~LocalWebServer() {
    engine->io.stop();
    thread.join();
}

void LocalWebServer::answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex);
    routes[path] = Route{Behaviour::Answer, status, std::move(body), "", 0};
}

void LocalWebServer::answerWithoutLength(const std::string& path, std::string body) {
    std::lock_guard lock(mutex);
    routes[path] = Route{Behaviour::Unsized, 200, std::move(body), "", 0};
}

void LocalWebServer::redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex);
    routes[path] = Route{Behaviour::Redirect, 302, "", std::move(location), 0};
}

void LocalWebServer::stall(const std::string& path, std::size_t announcedLength, std::string sentPart) {
    std::lock_guard lock(mutex);
    routes[path] = Route{Behaviour::Stall, 200, std::move(sentPart), "", announcedLength};
}

void LocalWebServer::cut(const std::string& path, std::size_t announcedLength, std::string sentPart) {
    std::lock_guard lock(mutex);
    routes[path] = Route{Behaviour::Cut, 200, std::move(sentPart), "", announcedLength};
}

std::string LocalWebServer::url(const std::string& path) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t LocalWebServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex);
    const auto found = counts.find(path);
    return found == counts.end() ? 0 : found->second;
}

LocalWebServer::Route LocalWebServer::routeFor(const std::string& path) {
    std::lock_guard lock(mutex);
    ++counts[path];
    const auto found = routes.find(path);
    if (found == routes.end()) {
        return Route{Behaviour::Answer, 404, "<html>no such file</html>", "", 0};
    }
    return found->second;
}

} // namespace Quorvane::Testing
