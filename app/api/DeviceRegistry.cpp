/*
 * Keeps two maps: the manager's device key to an address, and an address to the current device
 * object. Refresh clears the address map, rebuilds it from a fresh scan, reads the identity of
 * keys it has not seen before through Register, and drops known keys the scan no longer lists.
 * Find and DeviceList read only the address map. IsConnected also asks the manager for its current
 * list.
 */
#include "api/DeviceRegistry.h"

#include "foundation/Log.h"
#include "core/AppLog.h"
#include "core/Breadcrumbs.h"

#include <exception>
#include <future>
#include <optional>
#include <stdexcept>

namespace {

// The readable form used in breadcrumbs, for example "productId (serialNo)".
std::string Describe(const DeviceRegistry::DeviceAddress& address) {
    return address.first + " (" + address.second + ")";
}

// Both parts are escaped for the log and joined by a comma.
std::string LogText(const DeviceRegistry::DeviceAddress& address) {
    return Quorvane::escapeForLog(address.first) + ", " + Quorvane::escapeForLog(address.second);
}

// The value when ready in time; nothing when late. A future without a state or holding an
// error throws.
template <typename T>
std::optional<T> TakeWhenReady(std::future<T>& future, std::chrono::milliseconds timeout) {
    // Checked first, because wait_for needs a shared state.
    if (!future.valid()) throw std::future_error(std::future_errc::no_state);
    if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    // get() rethrows an exception stored in the future; Register's second try block catches it.
    return future.get();
}

} // namespace

DeviceRegistry::DeviceRegistry(std::shared_ptr<QuorvaneDeviceManager> manager,
                               std::chrono::milliseconds identityReadTimeout)
    : manager(std::move(manager)), identityReadTimeout(identityReadTimeout) {}

void DeviceRegistry::Register(std::uint64_t key, const std::shared_ptr<QuorvaneDevice>& device) {
    // Both reads start before the first wait, so they overlap.
    std::future<std::string> serial;
    std::future<std::string> model;
    try {
        // If either call throws, the device stays unregistered, and the next Refresh tries again
        // because its key is still unknown.
        serial = device->GetSerialNumber();
        model = device->DevModelCode();
    } catch (const std::exception& e) {
        AppLog(AppLogLevel::Error, "APP", "Device identity read failed: " + Quorvane::escapeForLog(e.what()));
        return;
    } catch (...) {
        AppLog(AppLogLevel::Error, "APP", "Device identity read failed");
        return;
    }
    try {
        // Each wait lasts up to identityReadTimeout, so a new device can hold up Refresh for twice
        // that, 200 ms with the default.
        const auto serialNo = TakeWhenReady(serial, identityReadTimeout);
        // A late answer returns without a log line, and the key is retried on the next Refresh.
        if (!serialNo) return;
        const auto productId = TakeWhenReady(model, identityReadTimeout);
        if (!productId) return;
        const DeviceAddress address{*productId, *serialNo};
        AppLog(AppLogLevel::Info, "APP", "Adding device: " + LogText(address));
        AddBreadcrumb("device.connected", Describe(address));
        // Both maps are filled together; Refresh relies on finding the key in AddressesByKey to
        // re-add the device on later scans.
        AddressesByKey[key] = address;
        DevicesByAddress[address] = device;
    } catch (const std::exception& e) {
        AppLog(AppLogLevel::Error, "APP", "Device identity read failed: " + Quorvane::escapeForLog(e.what()));
    } catch (...) {
        AppLog(AppLogLevel::Error, "APP", "Device identity read failed");
    }
}

void DeviceRegistry::Refresh() {
    // Every known key starts unseen, and a scanned key that is not in this map is new.
    std::map<std::uint64_t, bool> seen;
    for (const auto& entry : AddressesByKey) seen[entry.first] = false;
    // The address map is rebuilt on each scan, so a device the manager dropped disappears from
    // Find at once.
    DevicesByAddress.clear();

    for (const auto& [key, device] : manager->ScanAndListDevices()) {
        if (!device) continue;
        // Register already fills DevicesByAddress, and the lookup below then writes the same entry
        // again.
        if (!seen.contains(key)) Register(key, device);
        const auto known = AddressesByKey.find(key);
        // A new key whose identity read failed stays out of both maps and out of seen.
        if (known == AddressesByKey.end()) continue;
        seen[key] = true;
        DevicesByAddress[known->second] = device;
    }

    // Known keys absent from this scan are logged as disconnected and removed from the key map.
    for (const auto& [key, wasSeen] : seen) {
        if (wasSeen) continue;
        const auto known = AddressesByKey.find(key);
        if (known == AddressesByKey.end()) continue;
        AppLog(AppLogLevel::Info, "APP", "Removing device: " + LogText(known->second));
        AddBreadcrumb("device.disconnected", Describe(known->second));
        AddressesByKey.erase(known);
    }
}

std::shared_ptr<QuorvaneDevice> DeviceRegistry::Find(const DeviceAddress& address) const {
    const auto found = DevicesByAddress.find(address);
    return found == DevicesByAddress.end() ? nullptr : found->second;
}

// Entries follow the address map's order, by productId and then serialNo; each dictionary is
// appended at the list's current size.
Bridge::ValuePtr DeviceRegistry::DeviceList() const {
    auto list = Bridge::ListValue::Create();
    for (const auto& entry : DevicesByAddress) {
        auto dictionary = Bridge::DictionaryValue::Create();
        dictionary->SetString("productId", entry.first.first);
        dictionary->SetString("serialNo", entry.first.second);
        list->SetDictionary(list->GetSize(), std::move(dictionary));
    }
    auto value = Bridge::Value::Create();
    value->SetList(std::move(list));
    return value;
}

bool DeviceRegistry::IsConnected(const DeviceAddress& address) const {
    const auto registered = Find(address);
    if (!registered) return false;
    // Compares device objects, not addresses, so a device re-created under the same address counts
    // as disconnected until the next Refresh.
    for (const auto& entry : manager->ListDevices()) {
        if (entry.second == registered) return true;
    }
    return false;
}
