/*
 * Rows of the Ethernet table: addressing of the interface, and RTP-MIDI session flags, names,
 * addresses and ports by MIDI port. Most rows read one to four arguments, call one QuorvaneDevice
 * method and pass its result with a converter to WaitAndReply. GetEthCurrentIp is the exception:
 * ReplyWithAddressSettings waits on the future itself and fills several reply slots.
 */
#include "api/EthernetHandlers.h"

#include <cstddef>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiHandler.h"

namespace {

// The current address, subnet mask and gateway at reply indices 1, 2 and 3: the only reply of
// more than one value. A shorter answer writes the strings it has.
void ReplyWithAddressSettings(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply) {
    // Errors thrown inside the block go to catchAtEdge with this request's failure line.
    Quorvane::catchAtEdge(CallFailureLine(request), [&] {
        auto future = ApiHandlerDetail::RequireDevice(device).EthCurrentIp(GetIntArgument(request, 0));
        // Checked before wait_for, which needs a shared state.
        if (!future.valid()) {
            throw std::future_error(std::future_errc::no_state);
        }
        // Waits up to ApiResultTimeout; when the answer is late it returns and leaves the reply
        // slots unset.
        if (future.wait_for(ApiResultTimeout) != std::future_status::ready) {
            return;
        }
        const std::vector<std::string> settings = future.get();
        // The reply is checked only after the answer has arrived.
        if (!reply) {
            throw std::invalid_argument("no reply message");
        }
        // Slot 0 is left alone. For example, a two-string answer fills slots 1 and 2, and any
        // string after the third is dropped.
        for (std::size_t i = 0; i < settings.size() && i < 3; ++i) {
            reply->GetArgumentList()->SetValue(i + 1, MakeStringValue(settings[i]));
        }
    });
}

} // namespace

std::vector<ApiTableRow> EthernetHandlerRows() {
    return {
        // ---- addressing of the Ethernet interface
        {"GetEthDynamicAddressing",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The interface number comes from argument 0, and the reply is a bool.
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.EthDynamicAddressing(GetIntArgument(request, 0)); });
         }},
        {"SetEthDynamicAddressing",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 // Here argument 1 is read before argument 0.
                 const bool dynamic = GetBoolArgument(request, 1);
                 return d.SetEthDynamicAddressing(GetIntArgument(request, 0), dynamic);
             });
         }},
        {"GetEthCurrentIp", ReplyWithAddressSettings},
        {"SetEthCurrentIp",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 // Argument 0 is the interface, and arguments 1 to 3 are the three strings, in the
                 // same order as GetEthCurrentIp's reply slots.
                 const int interface = GetIntArgument(request, 0);
                 std::vector<std::string> settings;
                 for (int k = 1; k <= 3; ++k) {
                     settings.push_back(GetStringArgument(request, k));
                 }
                 // The row name says CurrentIp, but the device method called is SetEthStaticIP.
                 return d.SetEthStaticIP(interface, std::move(settings));
             });
         }},
        // ---- RTP-MIDI sessions, by the MIDI port that carries them
        {"GetEthSesnFlags",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The flags come back as one int, while the setter takes them as three separate
             // bools.
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.EthSesnFlags(GetIntArgument(request, 0)); });
         }},
        {"SetEthSesnFlags",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 // The port comes first, then the three flags from arguments 1 to 3 in the order
                 // the device call takes them.
                 const int port = GetIntArgument(request, 0);
                 const bool enabled = GetBoolArgument(request, 1);
                 const bool initiates = GetBoolArgument(request, 2);
                 const bool byName = GetBoolArgument(request, 3);
                 return d.SetEthSesnFlags(port, enabled, initiates, byName);
             });
         }},
        {"GetEthPortNumber",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Read only; this table has no row that sets this port number.
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.EthPortNumber(GetIntArgument(request, 0)); });
         }},
        {"GetEthSesnName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Replies with the session name as a string for the port in argument 0.
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.GetEthSesnName(GetIntArgument(request, 0)); });
         }},
        {"SetEthSesnName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 // The name is read before the port number and moved into the call.
                 std::string name = GetStringArgument(request, 1);
                 return d.SetEthSesnName(GetIntArgument(request, 0), std::move(name));
             });
         }},
        {"GetEthSesnNameN",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Another read-only name getter, keyed by argument 0.
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.GetEthSesnNameN(GetIntArgument(request, 0)); });
         }},
        {"GetEthIPAddressX",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The X rows (address, port, name) are read only; the R rows below also have setters.
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.EthIPAddressX(GetIntArgument(request, 0)); });
         }},
        {"GetEthPortNumberX",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Replies with an int port number.
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.EthPortNumberX(GetIntArgument(request, 0)); });
         }},
        {"GetEthSesnNameX",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Replies with a string.
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.EthSesnNameX(GetIntArgument(request, 0)); });
         }},
        {"GetEthIPAddressR",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Read of the R address; the matching setter follows.
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.EthIPAddressR(GetIntArgument(request, 0)); });
         }},
        {"SetEthIPAddressR",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 // The address string is read before the port number in argument 0.
                 std::string address = GetStringArgument(request, 1);
                 return d.SetEthIPAddressR(GetIntArgument(request, 0), std::move(address));
             });
         }},
        {"GetEthPortNumberR",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Replies with the R port number as an int.
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.EthPortNumberR(GetIntArgument(request, 0)); });
         }},
        {"SetEthPortNumberR",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 // The port is argument 0 and the new number is argument 1, read in that order.
                 const int port = GetIntArgument(request, 0);
                 return d.SetEthPortNumberR(port, GetIntArgument(request, 1));
             });
         }},
        {"GetEthSesnNameR",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Replies with the R session name as a string.
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.EthSesnNameR(GetIntArgument(request, 0)); });
         }},
        {"SetEthSesnNameR",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 // The name is read before the port number, then moved into SetEthSesnNameR.
                 std::string name = GetStringArgument(request, 1);
                 return d.SetEthSesnNameR(GetIntArgument(request, 0), std::move(name));
             });
         }},
    };
}
