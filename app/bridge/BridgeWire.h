#pragma once

// How bridge messages travel between the web process and the browser process: a
// WebKitUserMessage whose name is the message's name and whose parameters are the GVariant
// "(tav)": the page context's token, then the argument list. A value is one variant of:
//
//   ()      null          b   bool        i   int         d   double
//   s       string        ay  binary      a{sv} dictionary  av  list
//
// The token names the script context that made a call; the browser copies it into the call's
// "FunctionReturn", and the web process delivers a reply only to the context whose token it
// carries, so no reply reaches a callback of another page, even across a new web process.
//
// The browser hands the extension its start data as "(sas)": the internal origin and the
// bridge object's function names, in order.

namespace BridgeWire {

inline constexpr const char* messageType = "(tav)";
inline constexpr const char* startDataType = "(sas)";
inline constexpr const char* replyName = "FunctionReturn";
inline constexpr const char* objectName = "libQuorvane";

} // namespace BridgeWire
