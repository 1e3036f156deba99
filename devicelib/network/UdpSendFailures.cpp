// One error line per failing host until it recovers.

#include "network/UdpSendFailures.h"

#include "foundation/Log.h"
#include "foundation/Logger.h"

namespace Quorvane {

UdpSendFailures::UdpSendFailures(std::size_t maxHosts)
    : maxHosts(maxHosts),
      startedFailing("Could not send UDP packet", [](const std::string& line) { makeLogLine(LogLevel::ERROR) << line; }) {}

void UdpSendFailures::failed(const std::string& host, const std::string& errorText) {
    {
        std::lock_guard lock(mutex);
        const auto [entry, added] = failing.try_emplace(host);
        anyFailing.store(true);
        if (!added) {
            ++entry->second.suppressed;
            return;
        }
        entry->second.age = oldestFirst.insert(oldestFirst.end(), host);
        if (failing.size() > maxHosts) {
            failing.erase(oldestFirst.front());
            oldestFirst.pop_front();
        }
    }
    startedFailing.occurred([&] {
        defaultLogger()
            .with("asio error", errorText.empty() ? std::string("Unknown exception") : escapeForLog(errorText))
            .with("address", escapeForLog(host))
            .error("Could not send UDP packet; suppressing repeats for this host until it recovers");
    });
}

void UdpSendFailures::succeeded(const std::string& host) {
    if (!anyFailing.load(std::memory_order_relaxed)) {
        return;
    }
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex);
        const auto found = failing.find(host);
        if (found == failing.end()) {
            return;
        }
        count = found->second.suppressed;
        oldestFirst.erase(found->second.age);
        failing.erase(found);
        anyFailing.store(!failing.empty());
    }
    defaultLogger().with("address", escapeForLog(host)).with("suppressed", count).info("UDP send recovered");
}

bool UdpSendFailures::isFailing(const std::string& host) const {
    std::lock_guard lock(mutex);
    return failing.count(host) > 0;
}

UdpSendFailures& UdpSendFailures::processWide() {
    // Never destroyed: sessions released during exit may still report.
    static auto* table = new UdpSendFailures;
    return *table;
}

} // namespace Quorvane
