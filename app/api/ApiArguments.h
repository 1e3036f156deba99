#pragma once

// Reading a page call's arguments and making reply values.
//
// Page argument k sits at index k + 2 of the request's argument list (index 0 is the operation
// index, 1 the device address). The readers accept exactly one value type each; a missing or
// mistyped argument is no error of the call: the reader prints one line to standard output
// ("GetIntArgument: Looking for int, received 5") and hands back the type's default, and the
// handler goes on with it. In the program standard output is the log file, so these lines land
// there without time stamp or tag.

#include "api/Value.h"

#include <string>
#include <vector>

using ApiRequest = Bridge::ProcessMessagePtr;

// The value at request index k + 2, or null when the list is shorter. Prints nothing.
Bridge::ValuePtr GetArgument(const ApiRequest& request, int k);

bool GetBoolArgument(const ApiRequest& request, int k);
int GetIntArgument(const ApiRequest& request, int k);
std::string GetStringArgument(const ApiRequest& request, int k);
// The argument's own dictionary (a page array arrives as one, keyed "0", "1", ...), or null.
Bridge::DictionaryPtr GetDictionaryArgument(const ApiRequest& request, int k);

Bridge::ValuePtr MakeBoolValue(bool value);
Bridge::ValuePtr MakeIntValue(int value);
Bridge::ValuePtr MakeDoubleValue(double value);
Bridge::ValuePtr MakeStringValue(std::string value);
// An empty vector gives a value holding an empty list, never a missing value.
Bridge::ValuePtr MakeBoolListValue(std::vector<bool> values);
Bridge::ValuePtr MakeDoubleListValue(std::vector<double> values);

namespace ApiArgumentsDetail {
// One reader failure line: text, the type number, a line end, flushed.
void PrintArgumentMismatch(const char* text, Bridge::ValueType received);
// The type of a possibly missing value: Invalid (0) when missing.
Bridge::ValueType TypeOf(const Bridge::ValuePtr& value);
} // namespace ApiArgumentsDetail
