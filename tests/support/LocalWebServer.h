#pragma once

// A web server on 127.0.0.1 for download tests, on standalone asio, plain or with TLS. Each
// path answers as its route says: a status and body (with or without its length), a redirect, a stall (headers and part of
// the body, then nothing until the server stops) or a cut (part of the announced body, then
// the connection closes). Unknown paths answer 404. One thread serves every connection; the
// destructor stops and joins it.
//
//   LocalWebServer server;
//   server.answer("/fw.mid", 200, "body");
//   download(server.url("/fw.mid"));

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Quorvane::Testing {

class LocalWebServer {
public:
    struct Tls {
        std::filesystem::path certificate; // PEM
        std::filesystem::path privateKey;  // PEM
    };

    // A self-signed certificate for 127.0.0.1 in `folder`, made by the openssl command.
    static Tls makeSelfSignedCertificate(const std::filesystem::path& folder);

    explicit LocalWebServer(std::optional<Tls> tls = std::nullopt);
    ~LocalWebServer();

    LocalWebServer(const LocalWebServer&) = delete;
    LocalWebServer& operator=(const LocalWebServer&) = delete;

    void answer(const std::string& path, int status, std::string body);
    // A 200 whose body ends where the connection closes: no length announced.
    void answerWithoutLength(const std::string& path, std::string body);
    void redirect(const std::string& path, std::string location);
    void stall(const std::string& path, std::size_t announcedLength, std::string sentPart);
    void cut(const std::string& path, std::size_t announcedLength, std::string sentPart);

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>", or https with TLS.
    std::string url(const std::string& path) const;
    std::size_t requestCount(const std::string& path) const;

    enum class Behaviour { Answer, Unsized, Redirect, Stall, Cut };
    struct Route {
        Behaviour behaviour = Behaviour::Answer;
        int status = 200;
        std::string body;       // the whole body, or the part sent before a stall or cut
        std::string location;   // of a redirect
        std::size_t announcedLength = 0;
    };
    // The route of a request's path, counted; 404 for an unknown one.
    Route routeFor(const std::string& path);

    struct Engine;

private:
    mutable std::mutex mutex;
    std::map<std::string, Route> routes;
    std::map<std::string, std::size_t> counts;
    const bool tls;
    std::uint16_t port_ = 0;
    std::unique_ptr<Engine> engine;
    std::thread thread; // last: started once everything above exists
};

} // namespace Quorvane::Testing
