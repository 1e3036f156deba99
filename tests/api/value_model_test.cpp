#include "api/Value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Bridge;

namespace {

struct Kind {
    const char* name;
    ValueType type;
    std::function<void(Value&)> set;
};

// One value of every kind, with the type number the readers print.
const std::vector<Kind>& AllKinds() {
    static const std::vector<Kind> kinds{
        {"null", ValueType::Null, [](Value& v) { v.SetNull(); }},
        {"bool", ValueType::Bool, [](Value& v) { v.SetBool(true); }},
        {"int", ValueType::Int, [](Value& v) { v.SetInt(7); }},
        {"double", ValueType::Double, [](Value& v) { v.SetDouble(1.5); }},
        {"string", ValueType::String, [](Value& v) { v.SetString("text"); }},
        {"binary", ValueType::Binary, [](Value& v) { v.SetBinary({1, 2}); }},
        {"dictionary", ValueType::Dictionary, [](Value& v) { v.SetDictionary(DictionaryValue::Create()); }},
        {"list", ValueType::List, [](Value& v) { v.SetList(ListValue::Create()); }},
    };
    return kinds;
}

TEST(ValueModel, TypeNumbersAreTheOnesThePrintedLinesCarry) {
    EXPECT_EQ(static_cast<int>(ValueType::Invalid), 0);
    const std::vector<int> expected{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> numbers;
    for (const auto& kind : AllKinds()) {
        Value value;
        kind.set(value);
        EXPECT_EQ(value.GetType(), kind.type) << kind.name;
        numbers.push_back(static_cast<int>(value.GetType()));
    }
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(Value::Create()->GetType(), ValueType::Null);
}

// Getters never convert: each kind read with every other getter gives that getter's default.
TEST(ValueModel, GettersAcceptOnlyTheirOwnType) {
    for (const auto& kind : AllKinds()) {
        Value value;
        kind.set(value);
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(value.GetBool(), kind.type == ValueType::Bool);
        EXPECT_EQ(value.GetInt(), kind.type == ValueType::Int ? 7 : 0);
        EXPECT_EQ(value.GetDouble(), kind.type == ValueType::Double ? 1.5 : 0.0);
        EXPECT_EQ(value.GetString(), kind.type == ValueType::String ? "text" : "");
        EXPECT_EQ(value.GetBinary(), (kind.type == ValueType::Binary ? Binary{1, 2} : Binary{}));
        EXPECT_EQ(value.GetDictionary() != nullptr, kind.type == ValueType::Dictionary);
        EXPECT_EQ(value.GetList() != nullptr, kind.type == ValueType::List);
    }
}

TEST(ValueModel, ListGrowsWithNullsWhenSetPastItsEnd) {
    auto list = ListValue::Create();
    list->SetInt(3, 9);
    ASSERT_EQ(list->GetSize(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetType(i), ValueType::Null) << i;
    }
    EXPECT_EQ(list->GetInt(3), 9);

    list->SetValue(1, nullptr);
    EXPECT_EQ(list->GetType(1), ValueType::Null);

    // Past the end nothing is there, and reading does not grow the list.
    EXPECT_EQ(list->GetType(10), ValueType::Invalid);
    EXPECT_EQ(list->GetValue(10), nullptr);
    EXPECT_EQ(list->GetInt(10), 0);
    EXPECT_EQ(list->GetSize(), 4u);
}

TEST(ValueModel, DictionaryKeysIterateInByteOrder) {
    auto dictionary = DictionaryValue::Create();
    for (const char* key : {"2", "10", "1", "01", "b", "B", "\xC3\xA9", "a"}) {
        dictionary->SetInt(key, 0);
    }
    const std::vector<std::string> expected{"01", "1", "10", "2", "B", "a", "b", "\xC3\xA9"};
    EXPECT_EQ(dictionary->GetKeys(), expected);
    EXPECT_EQ(dictionary->GetType("missing"), ValueType::Invalid);
    EXPECT_EQ(dictionary->GetValue("missing"), nullptr);

    dictionary->SetString("1", "replaced");
    EXPECT_EQ(dictionary->GetSize(), expected.size());
    EXPECT_EQ(dictionary->GetString("1"), "replaced");
}

// A container taken out of a value or a list is the owner's own, so writes through it show.
TEST(ValueModel, ContainersAreHandedOutByReference) {
    auto outer = ListValue::Create();
    outer->SetDictionary(0, DictionaryValue::Create());
    outer->GetDictionary(0)->SetInt("k", 5);
    EXPECT_EQ(outer->GetDictionary(0)->GetInt("k"), 5);

    auto value = Value::Create();
    value->SetList(ListValue::Create());
    value->GetList()->SetBool(0, true);
    EXPECT_TRUE(value->GetList()->GetBool(0));

    // A scalar handed out earlier keeps its content when its slot is set anew.
    outer->SetInt(1, 1);
    const auto earlier = outer->GetValue(1);
    outer->SetInt(1, 2);
    EXPECT_EQ(earlier->GetInt(), 1);
    EXPECT_EQ(outer->GetInt(1), 2);
}

TEST(ValueModel, EqualityComparesContentDeeply) {
    auto make = [](int leaf) {
        auto dictionary = DictionaryValue::Create();
        auto list = ListValue::Create();
        list->SetInt(0, leaf);
        dictionary->SetList("list", list);
        auto value = Value::Create();
        value->SetDictionary(dictionary);
        return value;
    };
    EXPECT_TRUE(make(1)->IsEqual(*make(1)));
    EXPECT_FALSE(make(1)->IsEqual(*make(2)));

    Value one;
    one.SetInt(1);
    Value oneAsDouble;
    oneAsDouble.SetDouble(1.0);
    EXPECT_FALSE(one.IsEqual(oneAsDouble));
}

TEST(ValueModel, ProcessMessageCarriesNameAndItsOwnArgumentList) {
    auto message = ProcessMessage::Create("GetPortCount");
    EXPECT_EQ(message->GetName(), "GetPortCount");
    EXPECT_EQ(message->GetArgumentList()->GetSize(), 0u);
    message->GetArgumentList()->SetInt(0, 42);
    EXPECT_EQ(message->GetArgumentList()->GetInt(0), 42);
}

} // namespace
