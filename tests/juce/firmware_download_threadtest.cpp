// The firmware download on libcurl against a local web server, the only place any test
// downloads from: on its own and through the device manager.

#include "juce/CurlFirmwareDownload.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "juce/JuceFirmwareFileAccess.h"
#include "manager/DeviceManager.h"
#include "support/BlockedOpenWatchdog.h"
#include "support/DeviceManagerTesting.h"
#include "support/FileSizeLimit.h"
#include "support/FolderContents.h"
#include "support/HeldWrite.h"
#include "support/InheritedDescriptors.h"
#include "support/LocalWebServer.h"
#include "support/RecordedLog.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

// The process's unnamed AF_UNIX sockets, socket pairs among them, as "socket:[<inode>]": from
// "Num RefCount Protocol Flags Type St Inode [Path]" lines.
std::set<std::string> unnamedUnixSockets() {
    std::set<std::string> sockets;
    std::ifstream table("/proc/self/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        std::string inode;
        for (int i = 0; i < 7 && fields >> field; ++i) {
            inode = field;
        }
        if (!(fields >> field)) {
            sockets.insert("socket:[" + inode + "]");
        }
    }
    return sockets;
}

class CurlDownload : public ::testing::Test {
protected:
    // Each request with a destination of its own: the download creates it new.
    DownloadRequest request(const std::string& url, const std::string& scheme = "http") {
        DownloadRequest r;
        r.url = url;
        r.destination = folder.path() / ("fw.mid.partial-" + std::to_string(requests++));
        r.allowedScheme = scheme;
        r.connectTimeout = std::chrono::seconds(10);
        r.stallTimeout = std::chrono::seconds(1);
        return r;
    }

    TemporaryFolder folder;
    LocalWebServer server;
    int requests = 0;
};

TEST_F(CurlDownload, A200WritesTheWholeBody) {
    server.answer("/fw.mid", 200, std::string(70000, 'x') + "end");
    const auto outcome = downloadWithCurl(request(server.url("/fw.mid")));
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Complete) << outcome.error;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(contentOf(folder.path() / "fw.mid.partial-0"), std::string(70000, 'x') + "end");
}

// At the edges of the 2xx range: 299 counts, 300 (without a place to go) does not.
TEST_F(CurlDownload, OnlyA2xxAnswerCounts) {
    server.answer("/299.mid", 299, "body of 299");
    server.answer("/300.mid", 300, "body of 300");
    struct Case {
        const char* path;
        long status;
        std::string error; // empty: complete
    };
    for (const Case& c : {Case{"/299.mid", 299, ""}, Case{"/300.mid", 300, "HTTP status 300"},
                          Case{"/missing.mid", 404, "HTTP status 404"}}) {
        SCOPED_TRACE(c.path);
        const auto r = request(server.url(c.path));
        const auto outcome = downloadWithCurl(r);
        EXPECT_EQ(outcome.kind, c.error.empty() ? DownloadOutcome::Kind::Complete : DownloadOutcome::Kind::Failed);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(contentOf(r.destination), "body of 299");
        }
    }
}

TEST_F(CurlDownload, ABodyCutShortFails) {
    server.cut("/fw.mid", 5000, "only a part");
    const auto outcome = downloadWithCurl(request(server.url("/fw.mid")));
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
}

TEST_F(CurlDownload, ARedirectToAnotherSchemeIsRefused) {
    server.answer("/fw.mid", 200, "body");
    server.redirect("/moved.mid", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/fw.mid");
    server.redirect("/same.mid", server.url("/fw.mid"));

    EXPECT_EQ(downloadWithCurl(request(server.url("/same.mid"))).kind, DownloadOutcome::Kind::Complete);
    const auto refused = downloadWithCurl(request(server.url("/moved.mid")));
    EXPECT_EQ(refused.kind, DownloadOutcome::Kind::Failed);
    EXPECT_EQ(server.requestCount("/fw.mid"), 1u); // only the same-scheme redirect was followed
}

TEST_F(CurlDownload, ASchemeOtherThanTheAllowedOneIsNotFetched) {
    server.answer("/fw.mid", 200, "body");
    const auto outcome = downloadWithCurl(request(server.url("/fw.mid"), "https"));
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
    EXPECT_EQ(server.requestCount("/fw.mid"), 0u);
}

TEST_F(CurlDownload, AStalledTransferEndsByItsTimeOut) {
    server.stall("/fw.mid", 5000, "a start");
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = downloadWithCurl(request(server.url("/fw.mid")));
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
    // The injected stall time-out is 1 s; the bound is far from any limit of the test run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(CurlDownload, ABodyPastTheSizeLimitFailsNamingTheLimit) {
    server.answer("/announced.mid", 200, std::string(1001, 'x'));
    server.answerWithoutLength("/unannounced.mid", std::string(70000, 'x'));
    server.answer("/at-limit.mid", 200, std::string(1000, 'x'));
    server.answerWithoutLength("/at-limit-unannounced.mid", std::string(1000, 'x'));
    struct Case {
        const char* path;
        DownloadOutcome::Kind kind;
    };
    for (const Case& c : {Case{"/announced.mid", DownloadOutcome::Kind::Failed},
                          Case{"/unannounced.mid", DownloadOutcome::Kind::Failed},
                          Case{"/at-limit.mid", DownloadOutcome::Kind::Complete},
                          Case{"/at-limit-unannounced.mid", DownloadOutcome::Kind::Complete}}) {
        SCOPED_TRACE(c.path);
        auto r = request(server.url(c.path));
        r.maxBytes = 1000;
        const auto outcome = downloadWithCurl(r);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.error;
        if (c.kind == DownloadOutcome::Kind::Failed) {
            EXPECT_EQ(outcome.error, "the file is larger than the limit of 1000 bytes");
        } else {
            EXPECT_EQ(contentOf(r.destination), std::string(1000, 'x'));
        }
    }
    // Past the limit only over several writes: curl hands on at most 16 KiB at a time.
    auto r = request(server.url("/unannounced.mid"));
    r.maxBytes = 60000;
    const auto outcome = downloadWithCurl(r);
    EXPECT_EQ(outcome.error, "the file is larger than the limit of 60000 bytes");
}

// A write that fails is told by the file's own error, not curl's "Failure writing output".
TEST_F(CurlDownload, AFileThatCannotTakeTheBodyFails) {
    server.answer("/fw.mid", 200, std::string(70000, 'x'));
    const auto r = request(server.url("/fw.mid"));
    DownloadOutcome outcome;
    {
        const FileSizeLimit limit(16384);
        outcome = downloadWithCurl(r);
    }
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
    EXPECT_EQ(outcome.error, "could not write " + r.destination.string() + ": File too large");
    EXPECT_TRUE(outcome.created);
    EXPECT_EQ(outcome.fileError, EFBIG);
}

// The destination is created new, before anything is fetched: whatever stands at its name (a
// named pipe nobody reads, a link to a file elsewhere, a file) fails the download at once with
// the system's reason, is left as it was and is not the download's to remove.
TEST_F(CurlDownload, TheFileIsCreatedNewOrNotAtAll) {
    server.answer("/fw.mid", 200, "the body");
    const auto r = request(server.url("/fw.mid"));
    const std::filesystem::path elsewhere = folder.path() / "elsewhere.mid";
    const std::vector<std::pair<const char*, std::function<void()>>> plants{
        {"named pipe", [&] { makeNamedPipe(r.destination); }},
        {"link to a file elsewhere", [&] { std::filesystem::create_symlink(elsewhere, r.destination); }},
        {"file", [&] { std::ofstream(r.destination) << "a file"; }},
    };
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        std::filesystem::remove(r.destination);
        std::ofstream(elsewhere) << std::string(500, 'e');
        plant();
        const auto type = std::filesystem::symlink_status(r.destination).type();
        DownloadOutcome outcome;
        EXPECT_TRUE(returnsWithoutBlocking([&] { outcome = downloadWithCurl(r); }, {r.destination}));
        EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
        EXPECT_EQ(outcome.status, 0) << "no answer";
        EXPECT_EQ(outcome.error, "cannot write " + r.destination.string() + ": File exists");
        EXPECT_FALSE(outcome.created);
        EXPECT_EQ(outcome.fileError, EEXIST);
        EXPECT_EQ(std::filesystem::symlink_status(r.destination).type(), type);
        EXPECT_EQ(contentOf(elsewhere), std::string(500, 'e'));
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(contentOf(r.destination), "a file");
        }
    }
    EXPECT_EQ(server.requestCount("/fw.mid"), 0u);
}

// A file the folder does not take, or a write that fails, is named by the firmware file's own
// name, not the temporary one, with the system's reason.
TEST(FirmwareDownloadThroughTheManager, AFileThatCannotBeWrittenIsNamedWithTheSystemsReason) {
    RecordedLog log;
    TemporaryFolder folder;
    LocalWebServer server;
    server.answer("/fw.mid", 200, std::string(70000, 'x'));
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    options.firmwareDownloadScheme = "http";
    const auto manager = makeTestDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), std::move(options));
    const std::filesystem::path firmware = manager->firmwareFolder();
    const std::string url = server.url("/fw.mid");
    const std::string start = "Firmware download from " + url + " failed: could not write " + (firmware / "fw.mid").string();
    bool result = true;
    {
        const FileSizeLimit limit(16384);
        result = manager->DownloadFirmware(nullptr, url).get();
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{start + ": File too large"});
    EXPECT_TRUE(std::filesystem::is_empty(firmware));
    EXPECT_EQ(server.requestCount("/fw.mid"), 1u);

    log.clear();
    std::filesystem::remove(firmware);
    EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get());
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{start + ": No such file or directory"});
    EXPECT_EQ(server.requestCount("/fw.mid"), 1u) << "nothing fetched without a file to write";
}

// What stands at the names earlier versions downloaded to first (".<name>.partial-<n>", counted
// from 0 in the process) is never opened: named pipes nobody reads hold nothing up, and links to
// a file elsewhere leave it as it was.
TEST(FirmwareDownloadThroughTheManager, NothingPlantedBesideTheFileIsOpened) {
    RecordedLog log;
    TemporaryFolder folder;
    LocalWebServer server;
    server.answer("/fw.mid", 200, "the body");
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    options.firmwareDownloadScheme = "http";
    const auto manager = makeTestDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), std::move(options));
    const std::filesystem::path firmware = manager->firmwareFolder();
    const std::filesystem::path elsewhere = folder.path() / "elsewhere.mid";
    std::vector<std::filesystem::path> planted;
    std::vector<std::string> names{"fw.mid"};
    for (int n = 0; n < 10; ++n) {
        names.push_back(".fw.mid.partial-" + std::to_string(n));
        planted.push_back(firmware / names.back());
    }
    std::sort(names.begin(), names.end());
    for (const bool pipes : {true, false}) {
        SCOPED_TRACE(pipes ? "named pipes" : "links");
        std::ofstream(elsewhere) << std::string(500, 'e');
        for (const auto& at : planted) {
            std::filesystem::remove(at);
            if (pipes) {
                makeNamedPipe(at);
            } else {
                std::filesystem::create_symlink(elsewhere, at);
            }
        }
        std::filesystem::remove(firmware / "fw.mid");
        const auto requestsBefore = server.requestCount("/fw.mid");
        EXPECT_TRUE(returnsWithoutBlocking([&] { manager->DownloadFirmware(nullptr, server.url("/fw.mid")).get(); },
                                           planted));
        EXPECT_EQ(server.requestCount("/fw.mid"), requestsBefore + 1);
        EXPECT_EQ(contentOf(firmware / "fw.mid"), "the body");
        EXPECT_EQ(contentOf(elsewhere), std::string(500, 'e'));
        for (const auto& at : planted) {
            EXPECT_EQ(std::filesystem::symlink_status(at).type(),
                      pipes ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink)
                << at;
        }
        EXPECT_EQ(namesIn(firmware), names);
    }
}

// A file name longer than the firmware folder's file names may be (255 bytes here) is refused
// before anything is fetched; one of that length downloads.
TEST(FirmwareDownloadThroughTheManager, AFileNameTheFolderCannotHoldIsRefusedBeforeTheDownload) {
    RecordedLog log;
    TemporaryFolder folder;
    LocalWebServer server;
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    options.firmwareDownloadScheme = "http";
    const auto manager = makeTestDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), std::move(options));
    const std::filesystem::path firmware = manager->firmwareFolder();
    const std::string longest = std::string(251, 'f') + ".mid";
    const std::string tooLong = std::string(252, 'f') + ".mid";
    server.answer("/" + longest, 200, "the body");
    server.answer("/" + tooLong, 200, "the body");

    manager->DownloadFirmware(nullptr, server.url("/" + longest)).get();
    EXPECT_EQ(server.requestCount("/" + longest), 1u);
    EXPECT_EQ(contentOf(firmware / longest), "the body");

    log.clear();
    const std::string url = server.url("/" + tooLong);
    EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get());
    EXPECT_EQ(server.requestCount("/" + tooLong), 0u);
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              std::vector<std::string>{"Refusing firmware download from " + url +
                                       ": its file name is longer than the 255 bytes a name in the firmware folder may have"});
    EXPECT_EQ(namesIn(firmware), std::vector<std::string>{longest});
}

TEST_F(CurlDownload, ATransferPastItsDeadlineFailsNamingTheLimit) {
    server.stall("/fw.mid", 5000, "a start"); // moves no more bytes, so only the deadline can end it
    auto r = request(server.url("/fw.mid"));
    r.stallTimeout = std::chrono::seconds(600);
    r.transferTimeout = std::chrono::seconds(1);
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = downloadWithCurl(r);
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
    EXPECT_EQ(outcome.error, "the download took longer than the limit of 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(CurlDownload, AStopRequestEndsTheTransferEarly) {
    server.stall("/fw.mid", 5000, "a start");
    auto r = request(server.url("/fw.mid"));
    r.stallTimeout = std::chrono::seconds(600);
    std::atomic<int> polls{0};
    r.stopRequested = [&polls] { return ++polls > 3; };
    const auto outcome = downloadWithCurl(r);
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
}

// The browser starts its processes while a download runs: none may hold the connection or the
// file being written. The transfer is held at its first write to the file while it is looked
// at. Left out: the socket pair through which libcurl (7.88) wakes its own transfer loop, local
// to the process and made by the library without close-on-exec, out of the program's reach.
TEST_F(CurlDownload, NoProcessStartedMeanwhileHoldsTheConnectionOrTheFile) {
    server.answer("/fw.mid", 200, "the body");
    DownloadOutcome outcome;
    const auto r = request(server.url("/fw.mid"));
    const DescriptorsSince descriptors;
    const auto exceptLocalPairs = [](std::vector<std::string> entries) {
        const std::set<std::string> unnamed = unnamedUnixSockets();
        std::erase_if(entries, [&](const std::string& entry) {
            const auto socket = entry.find("socket:[");
            return socket != std::string::npos && unnamed.contains(entry.substr(socket));
        });
        return entries;
    };
    const WriteHold hold = holdAtAWrite(
        theFile(r.destination), [&] { outcome = downloadWithCurl(r); },
        [&](int file) {
            EXPECT_TRUE(closedOnExec(file));
            const auto opened = exceptLocalPairs(descriptors.opened());
            EXPECT_TRUE(std::any_of(opened.begin(), opened.end(), [](const auto& e) { return e.find("socket:[") != std::string::npos; }))
                << "the connection is open";
            EXPECT_EQ(exceptLocalPairs(descriptors.inheritable()), std::vector<std::string>{});
            EXPECT_EQ(exceptLocalPairs(descriptors.heldByAStartedProcess()), std::vector<std::string>{});
        });
    EXPECT_EQ(contentOf(r.destination), "the body");
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Complete) << outcome.error;
    if (!hold.unavailable.empty()) {
        GTEST_SKIP() << "the descriptors were not looked at: " << hold.unavailable;
    }
    EXPECT_TRUE(hold.held) << "the body was never written";
}

// Through the device manager, as the page's call runs it: a download past a limit returns false
// with the ERROR line that names the URL and the limit, and leaves nothing in the firmware folder.
TEST(FirmwareDownloadThroughTheManager, PastALimitEndsWithItsLineAndNoFile) {
    RecordedLog log;
    TemporaryFolder folder;
    LocalWebServer server;
    server.answerWithoutLength("/big.mid", std::string(70000, 'x'));
    server.stall("/slow.mid", 500, "a start"); // within the size limit: only the deadline ends it
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    options.firmwareDownloadScheme = "http";
    options.firmwareStallTimeout = std::chrono::seconds(600);
    options.firmwareMaxDownloadBytes = 1000;
    options.firmwareDownloadTimeout = std::chrono::seconds(1);
    const auto manager = makeTestDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), std::move(options));
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/big.mid", "the file is larger than the limit of 1000 bytes"},
        {"/slow.mid", "the download took longer than the limit of 1 s"},
    };
    for (const auto& [path, limit] : cases) {
        SCOPED_TRACE(path);
        const std::string url = server.url(path);
        EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get());
        EXPECT_EQ(log.textsAt(LogLevel::ERROR).back(), "Firmware download from " + url + " failed: " + limit);
        EXPECT_EQ(server.requestCount(path), 1u);
        EXPECT_TRUE(std::filesystem::is_empty(manager->firmwareFolder()));
    }
}

// A bound TCP socket on 127.0.0.1 that does not listen: a connection to its port is refused, and
// no other socket can take the port while it is open.
class PortWithoutAListener {
public:
    PortWithoutAListener() : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback port: " << std::strerror(errno);
        }
        port = ntohs(address.sin_port);
    }
    ~PortWithoutAListener() {
        if (socket >= 0) {
            ::close(socket);
        }
    }
    PortWithoutAListener(const PortWithoutAListener&) = delete;
    PortWithoutAListener& operator=(const PortWithoutAListener&) = delete;

    const int socket;
    std::uint16_t port = 0;
};

// The line with the milliseconds curl counted before it gave up ("after 0 ms") as "after N ms":
// the only part of it that changes from run to run.
std::string withElapsedTimeAsN(std::string line) {
    const std::string after = " after ";
    const auto at = line.find(after);
    if (at == std::string::npos) {
        return line;
    }
    const auto digits = at + after.size();
    auto end = digits;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) {
        ++end;
    }
    if (end > digits && line.compare(end, 3, " ms") == 0) {
        line.replace(digits, end - digits, "N");
    }
    return line;
}

// Through the device manager, a transfer that curl ends itself gives curl's own reason: a
// server that stops sending for the stall time (1 s here; the deadline of 600 s is far off), and
// a connection refused on a loopback port nothing listens on.
TEST(FirmwareDownloadThroughTheManager, AStallAndARefusedConnectionEndWithCurlsReason) {
    RecordedLog log;
    TemporaryFolder folder;
    LocalWebServer server;
    // One byte of the body: curl reckons the speed over the last few seconds, and more bytes
    // before the stall would keep it above 1 byte a second for longer.
    server.stall("/slow.mid", 5000, "a");
    const PortWithoutAListener closed;
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    options.firmwareDownloadScheme = "http";
    options.firmwareConnectTimeout = std::chrono::seconds(10); // a loopback connect, however loaded the machine
    options.firmwareStallTimeout = std::chrono::seconds(1);
    options.firmwareDownloadTimeout = std::chrono::seconds(600);
    const auto manager = makeTestDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), std::move(options));
    const std::string port = std::to_string(closed.port);
    const std::string refusedUrl = "http://127.0.0.1:" + port + "/fw.mid";
    const std::vector<std::pair<std::string, std::string>> cases{
        {server.url("/slow.mid"), "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds"},
        {refusedUrl, "Failed to connect to 127.0.0.1 port " + port + " after N ms: " +
                         curl_easy_strerror(CURLE_COULDNT_CONNECT)},
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url);
        log.clear();
        EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get());
        const auto lines = log.textsAt(LogLevel::ERROR);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(withElapsedTimeAsN(lines[0]), "Firmware download from " + url + " failed: " + reason);
        EXPECT_TRUE(std::filesystem::is_empty(manager->firmwareFolder()));
    }
    EXPECT_EQ(server.requestCount("/slow.mid"), 1u);
}

// Debian's libcurl verifies against the system's CA store, which no test changes: the
// self-signed server is spoken to over TLS and refused.
TEST(CurlDownloadTls, ASelfSignedServerIsRefused) {
    TemporaryFolder folder;
    LocalWebServer server(LocalWebServer::makeSelfSignedCertificate(folder.path()));
    server.answer("/fw.mid", 200, "body");
    DownloadRequest r;
    r.url = server.url("/fw.mid");
    r.destination = folder.path() / "fw.mid.partial";
    r.allowedScheme = "https";
    const auto outcome = downloadWithCurl(r);
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.error.find("certificate"), std::string::npos) << outcome.error;
    EXPECT_EQ(server.requestCount("/fw.mid"), 0u);
}

} // namespace
