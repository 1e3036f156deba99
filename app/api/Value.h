#pragma once

// The values that page calls and their replies are made of: a value of one of a fixed set of
// types, lists, dictionaries and named process messages. No browser or toolkit type appears
// here; the bridge converts its own representation to and from these.
//
// What callers rely on:
// - the type numbers (they are printed in the argument readers' failure lines);
// - getters accept exactly their own type and give the type's default otherwise;
// - a list grows (with null entries) when a value is set past its end;
// - dictionary keys iterate in byte-lexicographic order, so a page array {"0", "1", ..., "10"}
//   lists "10" before "2" and, of the keys "01" and "1", "1" comes later;
// - containers hand out their children by reference: a dictionary taken out of a list or a
//   value is that list's or value's own dictionary, not a copy.
// Text is UTF-8 throughout. Nothing here is synchronised: a message belongs to one thread at a
// time and is handed over through a queue.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Bridge {

enum class ValueType : int {
    Invalid = 0, // also what a missing list index or dictionary key reports
    Null = 1,
    Bool = 2,
    Int = 3,
    Double = 4,
    String = 5,
    Binary = 6,
    Dictionary = 7,
    List = 8,
};

class Value;
class ListValue;
class DictionaryValue;
class ProcessMessage;

using ValuePtr = std::shared_ptr<Value>;
using ListPtr = std::shared_ptr<ListValue>;
using DictionaryPtr = std::shared_ptr<DictionaryValue>;
using ProcessMessagePtr = std::shared_ptr<ProcessMessage>;
using Binary = std::vector<std::uint8_t>;

class Value {
public:
    // A new value of type Null.
    static ValuePtr Create();

    Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    ValueType GetType() const;

    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    std::string GetString() const;
    Binary GetBinary() const;
    // The value's own container, or null when the value holds another type.
    DictionaryPtr GetDictionary() const;
    ListPtr GetList() const;

    void SetNull();
    void SetBool(bool value);
    void SetInt(int value);
    void SetDouble(double value);
    void SetString(std::string value);
    void SetBinary(Binary value);
    // Holds the container by reference; a null pointer makes the value Null.
    void SetDictionary(DictionaryPtr value);
    void SetList(ListPtr value);

    // Same type and same content, containers compared element by element.
    bool IsEqual(const Value& other) const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    std::variant<NullTag, bool, int, double, std::string, Binary, DictionaryPtr, ListPtr> content;
};

class ListValue {
public:
    static ListPtr Create();

    ListValue() = default;
    ListValue(const ListValue&) = delete;
    ListValue& operator=(const ListValue&) = delete;

    std::size_t GetSize() const;

    // Invalid past the end.
    ValueType GetType(std::size_t index) const;
    // The list's own entry, or null past the end.
    ValuePtr GetValue(std::size_t index) const;
    bool GetBool(std::size_t index) const;
    int GetInt(std::size_t index) const;
    double GetDouble(std::size_t index) const;
    std::string GetString(std::size_t index) const;
    DictionaryPtr GetDictionary(std::size_t index) const;
    ListPtr GetList(std::size_t index) const;

    // Setting past the end first fills the gap with Null entries. A null pointer sets Null.
    void SetValue(std::size_t index, ValuePtr value);
    void SetNull(std::size_t index);
    void SetBool(std::size_t index, bool value);
    void SetInt(std::size_t index, int value);
    void SetDouble(std::size_t index, double value);
    void SetString(std::size_t index, std::string value);
    void SetDictionary(std::size_t index, DictionaryPtr value);
    void SetList(std::size_t index, ListPtr value);

    bool IsEqual(const ListValue& other) const;

private:
    Value& slot(std::size_t index);

    std::vector<ValuePtr> entries;
};

class DictionaryValue {
public:
    static DictionaryPtr Create();

    DictionaryValue() = default;
    DictionaryValue(const DictionaryValue&) = delete;
    DictionaryValue& operator=(const DictionaryValue&) = delete;

    std::size_t GetSize() const;
    bool HasKey(const std::string& key) const;
    // In byte-lexicographic order.
    std::vector<std::string> GetKeys() const;

    // Invalid for a missing key.
    ValueType GetType(const std::string& key) const;
    // The dictionary's own entry, or null for a missing key.
    ValuePtr GetValue(const std::string& key) const;
    bool GetBool(const std::string& key) const;
    int GetInt(const std::string& key) const;
    double GetDouble(const std::string& key) const;
    std::string GetString(const std::string& key) const;
    DictionaryPtr GetDictionary(const std::string& key) const;
    ListPtr GetList(const std::string& key) const;

    // Replaces an entry of the same key. A null pointer sets Null.
    void SetValue(const std::string& key, ValuePtr value);
    void SetNull(const std::string& key);
    void SetBool(const std::string& key, bool value);
    void SetInt(const std::string& key, int value);
    void SetDouble(const std::string& key, double value);
    void SetString(const std::string& key, std::string value);
    void SetDictionary(const std::string& key, DictionaryPtr value);
    void SetList(const std::string& key, ListPtr value);

    bool IsEqual(const DictionaryValue& other) const;

private:
    Value& slot(const std::string& key);

    // std::string orders by unsigned bytes, which is the key order callers rely on.
    std::map<std::string, ValuePtr> entries;
};

// A named message with an argument list: a page call ("GetPortCount", arguments operation
// index, device address, page arguments) or its reply ("FunctionReturn").
class ProcessMessage {
public:
    static ProcessMessagePtr Create(std::string name);

    explicit ProcessMessage(std::string name);
    ProcessMessage(const ProcessMessage&) = delete;
    ProcessMessage& operator=(const ProcessMessage&) = delete;

    const std::string& GetName() const { return name; }
    // The message's own list.
    const ListPtr& GetArgumentList() const { return arguments; }

private:
    const std::string name;
    const ListPtr arguments;
};

} // namespace Bridge
