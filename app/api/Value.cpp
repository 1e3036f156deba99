#include "api/Value.h"

#include <utility>

namespace Bridge {

namespace {

template <typename T>
T contentOr(const auto& content, T fallback) {
    if (const T* held = std::get_if<T>(&content)) {
        return *held;
    }
    return fallback;
}

bool sameValue(const ValuePtr& a, const ValuePtr& b) {
    if (!a || !b) {
        return a == b;
    }
    return a->IsEqual(*b);
}

} // namespace

// ---- Value

ValuePtr Value::Create() {
    return std::make_shared<Value>();
}

ValueType Value::GetType() const {
    // The alternatives are declared in type-number order, starting at Null.
    return static_cast<ValueType>(content.index() + 1);
}

bool Value::GetBool() const {
    return contentOr<bool>(content, false);
}

int Value::GetInt() const {
    return contentOr<int>(content, 0);
}

double Value::GetDouble() const {
    return contentOr<double>(content, 0.0);
}

std::string Value::GetString() const {
    return contentOr<std::string>(content, {});
}

Binary Value::GetBinary() const {
    return contentOr<Binary>(content, {});
}

DictionaryPtr Value::GetDictionary() const {
    return contentOr<DictionaryPtr>(content, nullptr);
}

ListPtr Value::GetList() const {
    return contentOr<ListPtr>(content, nullptr);
}

void Value::SetNull() {
    content = NullTag{};
}

void Value::SetBool(bool value) {
    content = value;
}

void Value::SetInt(int value) {
    content = value;
}

void Value::SetDouble(double value) {
    content = value;
}

void Value::SetString(std::string value) {
    content = std::move(value);
}

void Value::SetBinary(Binary value) {
    content = std::move(value);
}

void Value::SetDictionary(DictionaryPtr value) {
    if (value) {
        content = std::move(value);
    } else {
        SetNull();
    }
}

void Value::SetList(ListPtr value) {
    if (value) {
        content = std::move(value);
    } else {
        SetNull();
    }
}

bool Value::IsEqual(const Value& other) const {
    if (GetType() != other.GetType()) {
        return false;
    }
    switch (GetType()) {
    case ValueType::Dictionary: return GetDictionary()->IsEqual(*other.GetDictionary());
    case ValueType::List: return GetList()->IsEqual(*other.GetList());
    default: return content == other.content;
    }
}

// ---- ListValue

ListPtr ListValue::Create() {
    return std::make_shared<ListValue>();
}

std::size_t ListValue::GetSize() const {
    return entries.size();
}

ValueType ListValue::GetType(std::size_t index) const {
    return index < entries.size() ? entries[index]->GetType() : ValueType::Invalid;
}

ValuePtr ListValue::GetValue(std::size_t index) const {
    return index < entries.size() ? entries[index] : nullptr;
}

bool ListValue::GetBool(std::size_t index) const {
    return index < entries.size() && entries[index]->GetBool();
}

int ListValue::GetInt(std::size_t index) const {
    return index < entries.size() ? entries[index]->GetInt() : 0;
}

double ListValue::GetDouble(std::size_t index) const {
    return index < entries.size() ? entries[index]->GetDouble() : 0.0;
}

std::string ListValue::GetString(std::size_t index) const {
    return index < entries.size() ? entries[index]->GetString() : std::string();
}

DictionaryPtr ListValue::GetDictionary(std::size_t index) const {
    return index < entries.size() ? entries[index]->GetDictionary() : nullptr;
}

ListPtr ListValue::GetList(std::size_t index) const {
    return index < entries.size() ? entries[index]->GetList() : nullptr;
}

Value& ListValue::slot(std::size_t index) {
    if (index >= entries.size()) {
        const std::size_t oldSize = entries.size();
        entries.resize(index + 1);
        for (std::size_t i = oldSize; i < entries.size(); ++i) {
            entries[i] = Value::Create();
        }
    }
    // A fresh entry, so that a value handed out earlier by GetValue keeps its old content.
    entries[index] = Value::Create();
    return *entries[index];
}

void ListValue::SetValue(std::size_t index, ValuePtr value) {
    slot(index);
    entries[index] = value ? std::move(value) : Value::Create();
}

void ListValue::SetNull(std::size_t index) {
    slot(index);
}

void ListValue::SetBool(std::size_t index, bool value) {
    slot(index).SetBool(value);
}

void ListValue::SetInt(std::size_t index, int value) {
    slot(index).SetInt(value);
}

void ListValue::SetDouble(std::size_t index, double value) {
    slot(index).SetDouble(value);
}

void ListValue::SetString(std::size_t index, std::string value) {
    slot(index).SetString(std::move(value));
}

void ListValue::SetDictionary(std::size_t index, DictionaryPtr value) {
    slot(index).SetDictionary(std::move(value));
}

void ListValue::SetList(std::size_t index, ListPtr value) {
    slot(index).SetList(std::move(value));
}

bool ListValue::IsEqual(const ListValue& other) const {
    if (entries.size() != other.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!sameValue(entries[i], other.entries[i])) {
            return false;
        }
    }
    return true;
}

// ---- DictionaryValue

DictionaryPtr DictionaryValue::Create() {
    return std::make_shared<DictionaryValue>();
}

std::size_t DictionaryValue::GetSize() const {
    return entries.size();
}

bool DictionaryValue::HasKey(const std::string& key) const {
    return entries.count(key) != 0;
}

std::vector<std::string> DictionaryValue::GetKeys() const {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) {
        keys.push_back(entry.first);
    }
    return keys;
}

ValueType DictionaryValue::GetType(const std::string& key) const {
    const auto found = entries.find(key);
    return found != entries.end() ? found->second->GetType() : ValueType::Invalid;
}

ValuePtr DictionaryValue::GetValue(const std::string& key) const {
    const auto found = entries.find(key);
    return found != entries.end() ? found->second : nullptr;
}

bool DictionaryValue::GetBool(const std::string& key) const {
    const auto value = GetValue(key);
    return value && value->GetBool();
}

int DictionaryValue::GetInt(const std::string& key) const {
    const auto value = GetValue(key);
    return value ? value->GetInt() : 0;
}

double DictionaryValue::GetDouble(const std::string& key) const {
    const auto value = GetValue(key);
    return value ? value->GetDouble() : 0.0;
}

std::string DictionaryValue::GetString(const std::string& key) const {
    const auto value = GetValue(key);
    return value ? value->GetString() : std::string();
}

DictionaryPtr DictionaryValue::GetDictionary(const std::string& key) const {
    const auto value = GetValue(key);
    return value ? value->GetDictionary() : nullptr;
}

ListPtr DictionaryValue::GetList(const std::string& key) const {
    const auto value = GetValue(key);
    return value ? value->GetList() : nullptr;
}

Value& DictionaryValue::slot(const std::string& key) {
    auto& entry = entries[key];
    entry = Value::Create();
    return *entry;
}

void DictionaryValue::SetValue(const std::string& key, ValuePtr value) {
    entries[key] = value ? std::move(value) : Value::Create();
}

void DictionaryValue::SetNull(const std::string& key) {
    slot(key);
}

void DictionaryValue::SetBool(const std::string& key, bool value) {
    slot(key).SetBool(value);
}

void DictionaryValue::SetInt(const std::string& key, int value) {
    slot(key).SetInt(value);
}

void DictionaryValue::SetDouble(const std::string& key, double value) {
    slot(key).SetDouble(value);
}

void DictionaryValue::SetString(const std::string& key, std::string value) {
    slot(key).SetString(std::move(value));
}

void DictionaryValue::SetDictionary(const std::string& key, DictionaryPtr value) {
    slot(key).SetDictionary(std::move(value));
}

void DictionaryValue::SetList(const std::string& key, ListPtr value) {
    slot(key).SetList(std::move(value));
}

bool DictionaryValue::IsEqual(const DictionaryValue& other) const {
    if (entries.size() != other.entries.size()) {
        return false;
    }
    auto mine = entries.begin();
    auto theirs = other.entries.begin();
    for (; mine != entries.end(); ++mine, ++theirs) {
        if (mine->first != theirs->first || !sameValue(mine->second, theirs->second)) {
            return false;
        }
    }
    return true;
}

// ---- ProcessMessage

ProcessMessagePtr ProcessMessage::Create(std::string name) {
    return std::make_shared<ProcessMessage>(std::move(name));
}

ProcessMessage::ProcessMessage(std::string name) : name(std::move(name)), arguments(ListValue::Create()) {}

} // namespace Bridge
