/*
 * Builds the mixer rows of the API table, each pairing a request name with a lambda that reads the
 * page's positional arguments and calls one QuorvaneDevice member. Nearly every row goes through
 * WaitAndReply, given a converter such as MakeBoolValue or MakeDoubleValue and a device lambda
 * that returns the member's result; only the meter-notification row uses RunNotificationSwitch.
 * The anonymous-namespace helpers cover the shapes the rows share: three leading integers naming a
 * mixer input, those plus a boolean, no argument, or a single integer. Every argument is read
 * inside a device lambda, so nothing is parsed until that lambda runs.
 */
#include "api/MixerHandlers.h"

namespace {

// One mixer input: controller, mixer and channel, read in page order and passed on unchanged.
struct MixerInput {
    // Argument 0 of the request; mixer and channel are arguments 1 and 2, and any per-call value a
    // row needs starts at argument 3.
    int controller;
    int mixer;
    int channel;
};

// Reads arguments 0, 1 and 2 into locals before building the struct, so the three reads always
// happen in that order; callers read their extra values from index 3 on.
MixerInput ReadMixerInput(const ApiRequest& request) {
    const int controller = GetIntArgument(request, 0);
    const int mixer = GetIntArgument(request, 1);
    const int channel = GetIntArgument(request, 2);
    return {controller, mixer, channel};
}

// Helper for getters taking the three input indices: read is a pointer to a QuorvaneDevice member,
// called on the device the lambda is given, and convert goes to WaitAndReply with it. Examples are
// MakeDoubleValue for MixerInputLevel or MakeDoubleListValue for GetMixerMeterValue.
template <typename Convert, typename Read>
void MixerInputRead(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Convert&& convert,
                    Read read) {
    WaitAndReply(request, device, reply, convert, [&](QuorvaneDevice& d) {
        const MixerInput input = ReadMixerInput(request);
        // The parentheses around d.*read are required, since a call binds tighter than .* and the
        // unparenthesised form would not compile.
        return (d.*read)(input.controller, input.mixer, input.channel);
    });
}

// Helper for the boolean input switches (mute, solo, stereo link): the three input indices, then
// the on/off value at argument 3. The reply is always built by MakeBoolValue from what the setter
// returns.
template <typename Write>
void MixerInputSwitch(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Write write) {
    WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
        const MixerInput input = ReadMixerInput(request);
        const bool on = GetBoolArgument(request, 3);
        return (d.*write)(input.controller, input.mixer, input.channel, on);
    });
}

// An operation without arguments.
template <typename Convert, typename Call>
void Plain(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Convert&& convert, Call call) {
    // No argument of the request is read, so anything extra the page sends is ignored.
    WaitAndReply(request, device, reply, convert, [&](QuorvaneDevice& d) { return (d.*call)(); });
}

// An operation taking one integer.
template <typename Convert, typename Call>
void OneInt(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Convert&& convert, Call call) {
    // Only argument 0 is read; rows use it for the same leading integer that SetMixerOutputLevel
    // names controller, or for a mode value in the Setup...Mode rows.
    WaitAndReply(request, device, reply, convert,
                 [&](QuorvaneDevice& d) { return (d.*call)(GetIntArgument(request, 0)); });
}

} // namespace

// A new vector of rows is built on each call; each row's lambda takes request, device and reply by
// value and passes them to a helper or to WaitAndReply.
std::vector<ApiTableRow> MixerHandlerRows() {
    return {
        // Mixer inputs.
        {"GetMixerInputLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputRead(request, device, reply, MakeDoubleValue, &QuorvaneDevice::MixerInputLevel);
         }},
        {"SetMixerInputLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Written out instead of through MixerInputSwitch because the fourth argument is a
             // level, not a boolean.
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const MixerInput input = ReadMixerInput(request);
                 // Whole decibels from the page; the conversion to double is exact.
                 const double level = GetIntArgument(request, 3);
                 return d.SetMixerInputLevel(input.controller, input.mixer, input.channel, level);
             });
         }},
        {"GetMixerInputMute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputRead(request, device, reply, MakeBoolValue, &QuorvaneDevice::MixerInputMute);
         }},
        {"SetMixerInputMute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputSwitch(request, device, reply, &QuorvaneDevice::SetMixerInputMute);
         }},
        {"GetMixerInputSolo",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputRead(request, device, reply, MakeBoolValue, &QuorvaneDevice::MixerInputSolo);
         }},
        {"SetMixerInputSolo",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputSwitch(request, device, reply, &QuorvaneDevice::SetMixerInputSolo);
         }},
        {"GetMixerInputStereo",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputRead(request, device, reply, MakeBoolValue, &QuorvaneDevice::MixerInputStereo);
         }},
        {"SetMixerInputStereo",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputSwitch(request, device, reply, &QuorvaneDevice::SetMixerInputStereo);
         }},
        {"GetMixerInputPan",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             MixerInputRead(request, device, reply, MakeIntValue, &QuorvaneDevice::MixerInputPan);
         }},
        {"SetMixerInputPan",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Same shape as the level row, but the pan stays an integer all the way to the
             // device, and the reply is a boolean.
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const MixerInput input = ReadMixerInput(request);
                 const int pan = GetIntArgument(request, 3);
                 return d.SetMixerInputPan(input.controller, input.mixer, input.channel, pan);
             });
         }},
        // Mixer outputs and meters.
        {"GetMixerOutputLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             OneInt(request, device, reply, MakeDoubleValue, &QuorvaneDevice::MixerOutputLevel);
         }},
        {"SetMixerOutputLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Output rows take only the controller at argument 0 and the value at argument 1;
             // here the level is read as a whole number and widened to double, as for the input
             // level.
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int controller = GetIntArgument(request, 0);
                 const double level = GetIntArgument(request, 1);
                 return d.SetMixerOutputLevel(controller, level);
             });
         }},
        {"GetMixerOutputMute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             OneInt(request, device, reply, MakeBoolValue, &QuorvaneDevice::MixerOutputMuteStatus);
         }},
        {"SetMixerOutputMute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Mute comes from argument 1 here, while the input switches read their value from
             // argument 3.
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int controller = GetIntArgument(request, 0);
                 const bool mute = GetBoolArgument(request, 1);
                 return d.SetMixerOutputMuteStatus(controller, mute);
             });
         }},
        {"GetMixerMeterValue",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Goes through the input helper, so one meter is picked by all three input indices,
             // and the reply is a list of doubles rather than a single value.
             MixerInputRead(request, device, reply, MakeDoubleListValue, &QuorvaneDevice::GetMixerMeterValue);
         }},
        {"GetMixerMeters",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             OneInt(request, device, reply, MakeDoubleListValue, &QuorvaneDevice::GetMixerMeters);
         }},
        // Meter notifications (the audio-port meter rows are the audio table's).
        {"SetMeterNotifications",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The lambda gets the on/off value from RunNotificationSwitch and returns nothing, so
             // this row passes no converter.
             RunNotificationSwitch(request, device, reply,
                                   [](QuorvaneDevice& d, bool on) { d.SetMeterNotifications(on); });
         }},
        // Headphone and output set-ups.
        {"GetHeadphoneSetupStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Replies with an integer status; the three set-up rows below take no arguments and
             // reply with a boolean.
             Plain(request, device, reply, MakeIntValue, &QuorvaneDevice::GetHeadphoneSetupStatus);
         }},
        {"SetupBase",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Plain(request, device, reply, MakeBoolValue, &QuorvaneDevice::SetupBase);
         }},
        {"SetupHeadphones",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Plain(request, device, reply, MakeBoolValue, &QuorvaneDevice::SetupHeadphones);
         }},
        {"SetupOutputs",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Plain(request, device, reply, MakeBoolValue, &QuorvaneDevice::SetupOutputs);
         }},
        // Audio modes of the four-port and two-port models; the code passes unchanged, -1 included.
        {"GetTonra4Mode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Plain(request, device, reply, MakeIntValue, &QuorvaneDevice::Tonra4Mode);
         }},
        {"SetupTonra4Base",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Plain(request, device, reply, MakeBoolValue, &QuorvaneDevice::SetupTonra4Base);
         }},
        {"SetupTonra4Mode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The mode to set is argument 0; the two-port row reads it the same way.
             OneInt(request, device, reply, MakeBoolValue, &QuorvaneDevice::SetupTonra4Mode);
         }},
        {"GetTonra2Mode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Plain(request, device, reply, MakeIntValue, &QuorvaneDevice::Tonra2Mode);
         }},
        {"SetupTonra2Base",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Plain(request, device, reply, MakeBoolValue, &QuorvaneDevice::SetupTonra2Base);
         }},
        {"SetupTonra2Mode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             OneInt(request, device, reply, MakeBoolValue, &QuorvaneDevice::SetupTonra2Mode);
         }},
    };
}
