#pragma once

// The hosts that RTP-MIDI sessions currently fail to send UDP to, for the whole process: host
// address text -> how many failures were kept quiet since the first one was logged. One error
// line when a host starts failing, one info line when a send to it works again; nothing in
// between. A process-wide flag says whether any host is failing, so a send to a healthy host
// takes no lock while all is well.
//
// Hosts come from the network (a refusal goes to whoever invited us, spoofed or not), so the
// table keeps at most `maxHosts` of them, the oldest going first, and the error lines of hosts
// that start failing are limited to one per ten seconds, the rest counted.
//
// Lock order: taken while a session's ExecutionLock is held, never the other way round.

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/RepeatedLogLine.h"

namespace Quorvane {

class UdpSendFailures {
public:
    explicit UdpSendFailures(std::size_t maxHosts = 256);

    // A send to `host` failed with `errorText`: logs "Could not send UDP packet; suppressing
    // repeats for this host until it recovers" for the first failure, counts the rest. A host
    // new to a full table pushes the oldest one out.
    void failed(const std::string& host, const std::string& errorText);
    // A send to `host` worked: when the host was failing, logs "UDP send recovered" with the
    // number of failures kept quiet and forgets the host.
    void succeeded(const std::string& host);

    // Whether sends to `host` are failing now.
    bool isFailing(const std::string& host) const;

    // The table the sessions share.
    static UdpSendFailures& processWide();

private:
    struct Entry {
        std::size_t suppressed = 0;
        std::list<std::string>::iterator age;
    };

    const std::size_t maxHosts;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> failing;
    // Hosts in the order they started failing, oldest first.
    std::list<std::string> oldestFirst;
    std::atomic<bool> anyFailing{false};
    RepeatedLogLine startedFailing;
};

} // namespace Quorvane
