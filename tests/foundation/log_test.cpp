#include "foundation/Log.h"
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Quorvane::LogLevel;
using Quorvane::makeLogLine;

namespace {

struct Captured {
    std::int32_t level;
    std::string text;
};

// Installs a capturing callback and restores the sink's defaults afterwards.
class LogSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorvaneConfig::setLoggingEnabled(1);
        QuorvaneConfig::setLogCallback([this](std::int32_t level, const char* text) {
            captured.push_back({level, text});
        });
    }
    void TearDown() override {
        QuorvaneConfig::setLogCallback(nullptr);
        QuorvaneConfig::setLoggingEnabled(1);
    }
    std::vector<Captured> captured;
};

struct CountsInsertions {
    int* count;
};
std::ostream& operator<<(std::ostream& out, const CountsInsertions& c) {
    ++*c.count;
    return out << "counted";
}

TEST_F(LogSinkTest, LineEndsAreStrippedBeforeTheSink) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"abc\r\n\n", {"abc"}},
        {"\n\r\n", {}},
        {"", {}},
        {"first\nsecond\n", {"first\nsecond"}},
    };
    for (const auto& [text, expected] : cases) {
        captured.clear();
        makeLogLine(LogLevel::INFO) << text;
        std::vector<std::string> texts;
        for (const auto& c : captured) texts.push_back(c.text);
        EXPECT_EQ(texts, expected) << "input " << Quorvane::escapeForLog(text);
    }
}

TEST_F(LogSinkTest, CallbackGetsLevelAndJoinedText) {
    makeLogLine(LogLevel::WARN) << "port " << 3 << ' ' << std::string("ok") << 7u << std::endl;
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].level, 3);
    EXPECT_EQ(captured[0].text, "port 3 ok7");
}

TEST_F(LogSinkTest, EightBitIntegersAreWrittenAsNumbers) {
    const std::uint8_t small = 5;
    const std::int8_t negative = -2;
    makeLogLine(LogLevel::DEBUG) << small << ' ' << negative << ' ' << 'c';
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].text, "5 -2 c");
}

TEST_F(LogSinkTest, DisabledLoggingBuildsNoTextAndDropsEverything) {
    QuorvaneConfig::setLoggingEnabled(0);
    int insertions = 0;
    for (auto level : {LogLevel::TRACE, LogLevel::DEBUG, LogLevel::INFO, LogLevel::WARN, LogLevel::ERROR}) {
        auto line = makeLogLine(level);
        EXPECT_FALSE(line);
        line << CountsInsertions{&insertions};
        Quorvane::logSink(level, "dropped");
    }
    EXPECT_EQ(insertions, 0);
    EXPECT_TRUE(captured.empty());

    QuorvaneConfig::setLoggingEnabled(7); // neither 0 nor 1: unchanged
    EXPECT_FALSE(makeLogLine(LogLevel::ERROR));
    QuorvaneConfig::setLoggingEnabled(1);
    makeLogLine(LogLevel::TRACE) << CountsInsertions{&insertions};
    EXPECT_EQ(insertions, 1);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].text, "counted");
}

TEST_F(LogSinkTest, CallbackThatLogsAgainDoesNotDeadlock) {
    bool nested = false;
    QuorvaneConfig::setLogCallback([&](std::int32_t, const char* text) {
        captured.push_back({0, text});
        if (!nested) {
            nested = true;
            makeLogLine(LogLevel::INFO) << "from inside";
            // Replacing the callback from inside a call must not deadlock either.
            QuorvaneConfig::setLogCallback([&](std::int32_t, const char* t) { captured.push_back({1, t}); });
        }
    });
    makeLogLine(LogLevel::INFO) << "outer";
    makeLogLine(LogLevel::INFO) << "after";
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[0].text, "outer");
    EXPECT_EQ(captured[1].text, "from inside");
    EXPECT_EQ(captured[2].text, "after");
    EXPECT_EQ(captured[2].level, 1);
}

TEST(LogSinkStderr, PrefixesWithoutCallback) {
    QuorvaneConfig::setLogCallback(nullptr);
    QuorvaneConfig::setLoggingEnabled(1);
    const std::vector<std::pair<LogLevel, std::string>> cases = {
        {LogLevel::TRACE, "[TRACE]  x\n"}, {LogLevel::DEBUG, "[DEBUG]  x\n"}, {LogLevel::INFO, "[INFO]   x\n"},
        {LogLevel::WARN, "[WARN]   x\n"},  {LogLevel::ERROR, "[ERROR]  x\n"}, {LogLevel::NONE, ""},
    };
    for (const auto& [level, expected] : cases) {
        ::testing::internal::CaptureStderr();
        Quorvane::logSink(level, "x");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    }
}

TEST(LogSinkStderr, ClearingTheCallbackRestoresStderr) {
    std::vector<std::string> seen;
    QuorvaneConfig::setLogCallback([&](std::int32_t, const char* text) { seen.emplace_back(text); });
    ::testing::internal::CaptureStderr();
    Quorvane::logSink(LogLevel::ERROR, "to callback");
    QuorvaneConfig::setLogCallback(nullptr);
    Quorvane::logSink(LogLevel::ERROR, "to stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ERROR]  to stderr\n");
    EXPECT_EQ(seen, std::vector<std::string>{"to callback"});
}

TEST(EscapeForLog, ControlCharactersCannotForgeALine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MIDI Port 1", "MIDI Port 1"},
        {"evil\n[ERROR]  forged", "evil\\n[ERROR]  forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31m\x7f", "\\x1B[31m\\x7F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"}, // UTF-8 passes unchanged
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(Quorvane::escapeForLog(in), expected);
    }
}

// Well-formed UTF-8 stays as it is; every byte of what is not (Unicode's table of well-formed
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short) becomes
// \xHH, and the byte after a broken sequence is read afresh. C1 controls and the line and
// paragraph separators are escaped too: some readers end a line there. Two changes of the code
// cannot be told apart here: checking the second byte again against 80..BF (its own, narrower
// range lies within), and sending 7F down the path of the bytes above it (\x7F either way).
TEST(EscapeForLog, WellFormedUtf8StaysAndEveryOtherByteIsEscaped) {
    struct Case {
        const char* name;
        std::string in;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the last C0 control, a blank and the last printable ASCII", "\x1f \x7e", "\\x1F ~"},
        {"U+00A0, the first after the C1 controls", "\xC2\xA0", "\xC2\xA0"},
        {"U+00C5", "\xC3\x85", "\xC3\x85"},
        {"U+07FF, the last of two bytes", "\xDF\xBF", "\xDF\xBF"},
        {"U+0800, the first of three bytes", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"U+1000", "\xE1\x80\x80", "\xE1\x80\x80"},
        {"U+D7FF, below the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"U+E000, above the surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"U+FFFF, the last of three bytes", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"U+10000, the first of four bytes", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"U+40000", "\xF1\x80\x80\x80", "\xF1\x80\x80\x80"},
        {"U+FFFFF, BF second after F3", "\xF3\xBF\xBF\xBF", "\xF3\xBF\xBF\xBF"},
        {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"text around a sequence", "a\xE2\x82\xAC" "b", "a\xE2\x82\xAC" "b"},

        {"a continuation byte alone", "\x80" "a\xBF", "\\x80a\\xBF"},
        {"the overlong C0 form of /", "\xC0\xAF", "\\xC0\\xAF"},
        {"the overlong C1 form", "\xC1\xBF", "\\xC1\\xBF"},
        {"an overlong form of three bytes", "\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},
        {"the surrogate U+D800", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"the surrogate U+DFFF", "\xED\xBF\xBF", "\\xED\\xBF\\xBF"},
        {"an overlong form of four bytes", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
        {"U+110000, above the last code point", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"F5, a lead of no code point", "\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"FE and FF", "\xFE\xFF", "\\xFE\\xFF"},
        {"two bytes cut short at the end", "a\xC3", "a\\xC3"},
        {"three bytes cut short at the end", "\xE2\x82", "\\xE2\\x82"},
        {"four bytes cut short at the end", "\xF0\x9F\x98", "\\xF0\\x9F\\x98"},
        {"an ASCII byte second", "\xC3" "A", "\\xC3" "A"},
        {"7F second after a lead of two", "\xC3\x7F", "\\xC3\\x7F"},
        {"7F second after a lead of three", "\xE1\x7F\x80", "\\xE1\\x7F\\x80"},
        {"7F second after a lead of four", "\xF1\x7F\x80\x80", "\\xF1\\x7F\\x80\\x80"},
        {"7F third", "\xE2\x82\x7F", "\\xE2\\x82\\x7F"},
        {"a lead second, then a whole sequence", "\xC3\xC3\xA9", "\\xC3\xC3\xA9"},
        {"an ASCII byte third", "\xE2\x82" "A", "\\xE2\\x82" "A"},
        {"a lead third", "\xE2\x82\xC0", "\\xE2\\x82\\xC0"},
        {"an ASCII byte fourth", "\xF0\x9F\x98" "A", "\\xF0\\x9F\\x98" "A"},
        {"a lead fourth", "\xF0\x9F\x98\xC0", "\\xF0\\x9F\\x98\\xC0"},

        {"U+0080, the first C1 control", "\xC2\x80", "\\xC2\\x80"},
        {"U+0085, next line", "\xC2\x85", "\\xC2\\x85"},
        {"U+009F, the last C1 control", "\xC2\x9F", "\\xC2\\x9F"},
        {"U+2027", "\xE2\x80\xA7", "\xE2\x80\xA7"},
        {"U+2028, the line separator", "\xE2\x80\xA8", "\\xE2\\x80\\xA8"},
        {"U+2029, the paragraph separator", "\xE2\x80\xA9", "\\xE2\\x80\\xA9"},
        {"U+202A", "\xE2\x80\xAA", "\xE2\x80\xAA"},
        {"U+2128, like U+2028 but in its second byte", "\xE2\x84\xA8", "\xE2\x84\xA8"},
        {"U+3028, like U+2028 but in its first byte", "\xE3\x80\xA8", "\xE3\x80\xA8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quorvane::escapeForLog(c.in), c.expected) << c.name;
    }
}

// Structured logger --------------------------------------------------------------

struct RecordingDestination : Quorvane::Logger::Destination {
    struct Entry {
        std::int32_t level;
        std::string text;
        Quorvane::Logger::Fields fields;
    };
    void write(std::int32_t level, const std::string& text, const Quorvane::Logger::Fields& fields) override {
        entries.push_back({level, text, fields});
    }
    std::vector<Entry> entries;
};

TEST(StructuredLogger, WithAddsFieldsInOrderAndLeavesTheSourceUnchanged) {
    RecordingDestination destination;
    const Quorvane::Logger base(&destination);
    const std::uint8_t five = 5;
    const auto logger = base.with("port", five).with(std::string("name"), std::string("Out A"));
    logger.warn("value {} of {}", 1, "x");
    base.info("plain");

    ASSERT_EQ(destination.entries.size(), 2u);
    EXPECT_EQ(destination.entries[0].level, Quorvane::Logger::Warn);
    EXPECT_EQ(destination.entries[0].text, "value 1 of x");
    const Quorvane::Logger::Fields expected = {{"port", "5"}, {"name", "Out A"}};
    EXPECT_EQ(destination.entries[0].fields, expected);
    EXPECT_TRUE(destination.entries[1].fields.empty());
    EXPECT_TRUE(Quorvane::defaultLogger().with("k", 1).fields().size() == 1);
    EXPECT_TRUE(Quorvane::defaultLogger().fields().empty());
}

TEST_F(LogSinkTest, ConsoleDestinationMapsLevelsAndAppendsFields) {
    const auto& logger = Quorvane::defaultLogger();
    logger.error("{} get a response with wrong response type", "SysEx2Device::PresetName");
    logger.with("response type", 67).warn("bad reply");
    logger.log(9, "odd level");
    logger.with("a", "b c").with("k", "v=w").info("fields");

    ASSERT_EQ(captured.size(), 4u);
    EXPECT_EQ(captured[0].level, 4);
    EXPECT_EQ(captured[0].text, "SysEx2Device::PresetName get a response with wrong response type");
    EXPECT_EQ(captured[1].level, 3);
    EXPECT_EQ(captured[1].text, "bad reply response type=67");
    EXPECT_EQ(captured[2].level, 2);
    EXPECT_EQ(captured[2].text, "odd level");
    EXPECT_EQ(captured[3].text, "fields a=b c k=v=w");
}

TEST_F(LogSinkTest, VoidDestinationWritesNothing) {
    Quorvane::Logger logger(&Quorvane::voidLogDestination());
    logger.with("x", 1).error("nothing {}", 2);
    EXPECT_TRUE(captured.empty());
}

} // namespace
