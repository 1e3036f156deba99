/*
 * Opens and drives the multicast DNS connections of the query cycle. open refreshes the shared
 * on-link subnets from the current interface list, then walks that list twice: first to note which
 * interface indexes already have a connection, then to open one for each address that has none and
 * whose interface is not served. A connection that is not ready or throws is remembered in the
 * failed set, logged only on its first failure, and retried on the next pass. query sends a fresh
 * mdnsQuery() on each stored connection.
 */
#include "network/MdnsSockets.h"

#include <exception>
#include <unordered_set>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "network/RtpMidiService.h"

namespace Quorvane {

MdnsSockets::MdnsSockets(MdnsGroup group, InterfaceSource interfaces)
    : group(std::move(group)), interfaces(std::move(interfaces)) {}

void MdnsSockets::open(const std::atomic<bool>& running, asio::io_context& io, MdnsListener& listener,
                       MdnsConnections& connections, FailedMdnsInterfaces& failed) {
    if (!running) {
        return;
    }
    const std::vector<InterfaceAddress> current = interfaces();
    // Replaced before any connection opens, so a new connection filters by this pass's subnets;
    // connections from earlier passes share this object and see the change at once.
    onLink->replace(current);
    // Interfaces that have a connection on one of their addresses; index 0 is no interface.
    std::unordered_set<unsigned> served;
    // A full first pass means that an interface served on an address listed later is already known
    // when an earlier address of it is reached.
    for (const InterfaceAddress& entry : current) {
        if (entry.interfaceIndex != 0 && connections.contains(entry.text)) {
            served.insert(entry.interfaceIndex);
        }
    }
    for (const InterfaceAddress& entry : current) {
        const std::string& address = entry.text;
        if (connections.contains(address) || served.contains(entry.interfaceIndex)) {
            continue;
        }
        try {
            auto connection = std::make_shared<MdnsConnection>(io, address, group, onLink);
            if (!connection->ready()) {
                // insert(...).second is true only when the address was not yet in the set, which
                // limits the warning to one per failure streak.
                if (failed.insert(address).second) {
                    defaultLogger().with("interface", address).warn("mDNS socket setup failed on interface; will retry");
                }
                continue;
            }
            connection->addListener(&listener);
            connections.emplace(address, std::move(connection));
            // Erasing it lets a later failure of this address be logged again.
            failed.erase(address);
            // Marked at once, so a later address of the same interface in this pass is skipped.
            if (entry.interfaceIndex != 0) {
                served.insert(entry.interfaceIndex);
            }
        } catch (const std::exception& error) {
            if (failed.insert(address).second) {
                defaultLogger()
                    .with("interface", address)
                    .with("error", escapeForLog(error.what()))
                    .warn("Could not open mDNS socket on interface; skipping it");
            }
        } catch (...) {
            if (failed.insert(address).second) {
                defaultLogger()
                    .with("interface", address)
                    .warn("Could not open mDNS socket on interface; skipping it (unknown exception)");
            }
        }
    }
}

void MdnsSockets::query(const MdnsConnections& connections) {
    for (const auto& [address, connection] : connections) {
        connection->send(mdnsQuery());
    }
}

} // namespace Quorvane
