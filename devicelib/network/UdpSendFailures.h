#pragma once

// The hosts that RTP-MIDI sessions currently fail to send UDP to, for the whole process: host
// address text -> how many failures were kept quiet since the first one was logged. One error
// line when a host starts failing, one info line when a send to it works again; nothing in
// between. A process-wide flag says whether any host is failing, so a send to a healthy host
// takes no lock while all is well.
//
// Lock order: taken while a session's ExecutionLock is held, never the other way round.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Quorvane {

class UdpSendFailures {
public:
    // A send to `host` failed with `errorText`: logs "Could not send UDP packet; suppressing
    // repeats for this host until it recovers" for the first failure, counts the rest.
    void failed(const std::string& host, const std::string& errorText);
    // A send to `host` worked: when the host was failing, logs "UDP send recovered" with the
    // number of failures kept quiet and forgets the host.
    void succeeded(const std::string& host);

    // Whether sends to `host` are failing now.
    bool isFailing(const std::string& host) const;

    // The table the sessions share.
    static UdpSendFailures& processWide();

private:
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::size_t> suppressed;
    std::atomic<bool> anyFailing{false};
};

} // namespace Quorvane
