#pragma once

// Integer collections in page calls: routes, filters, remaps, recovery ports, lookup tables.
//
// The page never sends a list: its arrays and objects both arrive as dictionaries, an array of
// n elements keyed "0" to "n-1". The readers therefore take dictionaries only; their failure
// lines follow the scalar readers' form. Element and key types are int or an enumeration
// stored as an int (QuorvaneDevice::ChannelFilters, QuorvaneDevice::SystemFilters).

#include "api/ApiArguments.h"
#include "api/Value.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ApiArgumentsDetail {
// Reads a dictionary key as std::stoi does in base 10 (leading blanks and a sign allowed, stops
// at the first non-digit). Throws std::invalid_argument("invalid stoi argument") when no number
// starts the text and std::out_of_range("stoi argument out of range") outside 32 bits.
int KeyToInt(const std::string& key);
} // namespace ApiArgumentsDetail

// Page array as a vector: visits the keys "0", "1", ... while the index is below the number of
// entries; an entry that is not an int (or is missing) is reported and skipped, and keys
// outside that run are never looked at.
template <typename Element = int>
std::vector<Element> GetVectorOfIntsArgument(const ApiRequest& request, int k) {
    using ApiArgumentsDetail::PrintArgumentMismatch;
    using ApiArgumentsDetail::TypeOf;
    std::vector<Element> elements;
    const auto argument = GetArgument(request, k);
    if (TypeOf(argument) != Bridge::ValueType::Dictionary) {
        PrintArgumentMismatch("GetVectorOfIntsArgument: Looking for list, received ", TypeOf(argument));
        return elements;
    }
    const auto dictionary = argument->GetDictionary();
    for (std::size_t i = 0; i < dictionary->GetSize(); ++i) {
        const std::string key = std::to_string(i);
        const auto type = dictionary->GetType(key);
        if (type == Bridge::ValueType::Int) {
            elements.push_back(static_cast<Element>(dictionary->GetInt(key)));
        } else {
            PrintArgumentMismatch("GetVectorOfIntsArgument: Looking for int, received ", type);
        }
    }
    return elements;
}

// Page object as a map from the numeric value of each key to its int. Keys are walked in the
// dictionary's order, so of "01" and "1" (the same number) the later key, "1", wins. A key that
// is not a number throws (see KeyToInt); the handler's guard reports it.
template <typename Key = int>
std::map<Key, int> GetMapOfIntsArgument(const ApiRequest& request, int k) {
    using ApiArgumentsDetail::PrintArgumentMismatch;
    using ApiArgumentsDetail::TypeOf;
    std::map<Key, int> map;
    const auto argument = GetArgument(request, k);
    if (TypeOf(argument) != Bridge::ValueType::Dictionary) {
        PrintArgumentMismatch("GetMapOfIntsArgument: Looking for list (dictionary), received ", TypeOf(argument));
        return map;
    }
    const auto dictionary = argument->GetDictionary();
    for (const std::string& key : dictionary->GetKeys()) {
        const auto type = dictionary->GetType(key);
        if (type != Bridge::ValueType::Int) {
            PrintArgumentMismatch("GetMapOfIntsArgument: Looking for int, received ", type);
            continue;
        }
        map[static_cast<Key>(ApiArgumentsDetail::KeyToInt(key))] = dictionary->GetInt(key);
    }
    return map;
}

template <typename Element>
Bridge::ValuePtr MakeIntListValue(std::vector<Element> elements) {
    auto list = Bridge::ListValue::Create();
    for (const Element& element : elements) {
        list->SetInt(list->GetSize(), static_cast<int>(element));
    }
    auto value = Bridge::Value::Create();
    value->SetList(std::move(list));
    return value;
}

// Keys written as signed decimal text ("-1", "2").
template <typename Key>
Bridge::ValuePtr MakeIntMapValue(std::map<Key, int> map) {
    auto dictionary = Bridge::DictionaryValue::Create();
    for (const auto& [key, element] : map) {
        dictionary->SetInt(std::to_string(static_cast<int>(key)), element);
    }
    auto value = Bridge::Value::Create();
    value->SetDictionary(std::move(dictionary));
    return value;
}
