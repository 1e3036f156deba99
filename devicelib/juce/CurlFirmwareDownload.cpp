#include "juce/CurlFirmwareDownload.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/CloseOnExec.h"

namespace Quorvane {
namespace {

struct Transfer {
    // The file remembers a failed write, and its close reports it.
    std::optional<CloseOnExecFile> out;
    const DownloadRequest* request = nullptr;
    std::uint64_t written = 0;
    bool tooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::uint64_t bytes = size * count;
    // A body without an announced length is held to the limit here (written never passes it).
    if (bytes > transfer.request->maxBytes - transfer.written) {
        transfer.tooLarge = true;
        return 0; // a short count makes curl fail the transfer
    }
    if (!transfer.out->writeAll(data, bytes)) {
        return 0;
    }
    transfer.written += bytes;
    return bytes;
}

// Curl's own sockets are created without close-on-exec; the transfer's are made here.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    const int socket = openSocketCloseOnExec(address->family, address->socktype, address->protocol);
    return socket < 0 ? CURL_SOCKET_BAD : socket;
}

int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(user);
    return transfer.request->stopRequested && transfer.request->stopRequested() ? 1 : 0;
}

DownloadOutcome failed(long status, std::string error, int fileError = 0) {
    return {DownloadOutcome::Kind::Failed, status, std::move(error), false, fileError};
}

std::string systemText(int error) { return std::system_category().message(error); }

// Runs the transfer into the open file and closes it.
DownloadOutcome transferInto(CURL* handle, Transfer& transfer) {
    const DownloadRequest& request = *transfer.request;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // The scheme is checked again on every hop: a redirect cannot step down to another one.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.allowedScheme.c_str());
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, request.allowedScheme.c_str());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    // Less than one byte a second for the stall time ends the transfer.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeout.count()));
    // An announced length over the limit is refused before the body comes.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.transferTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &checkStop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &openSocket);

    const auto started = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(handle);
    const auto took = std::chrono::steady_clock::now() - started;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // On the disk before the caller moves it into place.
    transfer.out->sync();
    const bool fileWritten = transfer.out->close();

    if (result == CURLE_FILESIZE_EXCEEDED || transfer.tooLarge) {
        return failed(status, "the file is larger than the limit of " + std::to_string(request.maxBytes) + " bytes");
    }
    // A stall or a slow connection ends a transfer with the same code, but before this limit.
    // Curl counts whole milliseconds and may round the last one up: it can end the transfer
    // up to a millisecond before the limit by this clock.
    if (result == CURLE_OPERATION_TIMEDOUT && took + std::chrono::milliseconds(1) >= request.transferTimeout) {
        return failed(status, "the download took longer than the limit of " +
                                  std::to_string(request.transferTimeout.count()) + " s");
    }
    // Curl tells only that the write callback refused the bytes; the file knows why.
    if (result == CURLE_WRITE_ERROR && transfer.out->error() != 0) {
        return failed(status,
                      "could not write " + request.destination.string() + ": " + systemText(transfer.out->error()),
                      transfer.out->error());
    }
    if (result != CURLE_OK) {
        return failed(status, errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(result));
    }
    if (status < 200 || status > 299) {
        return failed(status, "HTTP status " + std::to_string(status));
    }
    if (!fileWritten) {
        return failed(status, "could not write " + request.destination.string(), transfer.out->error());
    }
    return {DownloadOutcome::Kind::Complete, status, ""};
}

} // namespace

DownloadOutcome downloadWithCurl(const DownloadRequest& request) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return {DownloadOutcome::Kind::NotStarted, 0, "the transfer could not be set up"};
    }
    Transfer transfer;
    transfer.request = &request;
    // Created new, before connecting: whatever stands at the name (a pipe, a link, a file) is
    // neither opened nor the caller's to remove.
    transfer.out.emplace(request.destination, CloseOnExecFile::Mode::CreateNew);
    if (!transfer.out->isOpen()) {
        const int error = transfer.out->error();
        return failed(0, "cannot write " + request.destination.string() + ": " + systemText(error), error);
    }
    DownloadOutcome outcome = transferInto(curl.get(), transfer);
    outcome.created = true;
    return outcome;
}

} // namespace Quorvane
