// The firmware download on libcurl against a local web server, the only place any test
// downloads from: on its own and through the device manager.

#include "juce/CurlFirmwareDownload.h"

#include "juce/JuceFirmwareFileAccess.h"
#include "manager/DeviceManager.h"
#include "support/DeviceManagerTesting.h"
#include "support/InheritedDescriptors.h"
#include "support/LocalWebServer.h"
#include "support/RecordedLog.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    DownloadRequest request(const std::string& url, const std::string& scheme = "http") {
        DownloadRequest r;
        r.url = url;
        r.destination = folder.path() / "fw.mid.partial";
        r.allowedScheme = scheme;
        r.connectTimeout = std::chrono::seconds(10);
        r.stallTimeout = std::chrono::seconds(1);
        return r;
    }

    TemporaryFolder folder;
    LocalWebServer server;
};

TEST_F(CurlDownload, A200WritesTheWholeBody) {
    server.answer("/fw.mid", 200, std::string(70000, 'x') + "end");
    const auto outcome = downloadWithCurl(request(server.url("/fw.mid")));
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Complete) << outcome.error;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(contentOf(folder.path() / "fw.mid.partial"), std::string(70000, 'x') + "end");
}

TEST_F(CurlDownload, OnlyA2xxAnswerCounts) {
    const auto outcome = downloadWithCurl(request(server.url("/missing.mid")));
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
    EXPECT_EQ(outcome.status, 404);
    EXPECT_EQ(outcome.error, "HTTP status 404");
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
    auto r = request(server.url("/fw.mid"));
    r.destination = "/dev/full"; // every write fails: no space left
    const auto outcome = downloadWithCurl(r);
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Failed);
    EXPECT_EQ(outcome.error, "could not write /dev/full: No space left on device");
}

// Writes past the process's file size limit fail (EFBIG) the way a full disk's do.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before);
        signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signalBefore);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before{};
    void (*signalBefore)(int) = nullptr;
};

TEST(FirmwareDownloadThroughTheManager, AFileThatCannotTakeTheBodyIsNamedWithTheSystemsReason) {
    RecordedLog log;
    TemporaryFolder folder;
    LocalWebServer server;
    server.answer("/fw.mid", 200, std::string(70000, 'x'));
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    options.firmwareDownloadScheme = "http";
    const auto manager = makeTestDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), std::move(options));
    const std::string url = server.url("/fw.mid");
    bool result = true;
    {
        const FileSizeLimit limit(16384);
        result = manager->DownloadFirmware(nullptr, url).get();
    }
    EXPECT_FALSE(result);
    const auto lines = log.textsAt(LogLevel::ERROR);
    ASSERT_EQ(lines.size(), 1u);
    // The temporary file beside the target, named with a count of the process's downloads.
    const std::string start = "Firmware download from " + url + " failed: could not write " +
                              (std::filesystem::path(manager->firmwareFolder()) / ".fw.mid.partial-").string();
    EXPECT_EQ(lines[0].substr(0, start.size()), start) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(": File too large")) << lines[0];
    EXPECT_TRUE(std::filesystem::is_empty(manager->firmwareFolder()));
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
// file being written. The file is a named pipe that holds the transfer there while it is looked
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
    const std::string written = holdAtANamedPipe(
        r.destination, PipeSide::Write, [&] { outcome = downloadWithCurl(r); },
        [&](int file) {
            EXPECT_TRUE(closedOnExec(file));
            const auto opened = exceptLocalPairs(descriptors.opened());
            EXPECT_TRUE(std::any_of(opened.begin(), opened.end(), [](const auto& e) { return e.find("socket:[") != std::string::npos; }))
                << "the connection is open";
            EXPECT_EQ(exceptLocalPairs(descriptors.inheritable()), std::vector<std::string>{});
            EXPECT_EQ(exceptLocalPairs(descriptors.heldByAStartedProcess()), std::vector<std::string>{});
        });
    EXPECT_EQ(written, "the body");
    EXPECT_EQ(outcome.kind, DownloadOutcome::Kind::Complete) << outcome.error;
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
