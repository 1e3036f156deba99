/*
 * Unit tests for the device manager's smaller pieces: the bounded inbound queue and how it reports
 * drops, the bulk-transfer window, discovery transaction ids and probes, the product-id to model
 * lookup with serial-number text, and the per-platform application data folder. Parts that depend
 * on time take a manual clock, so the tests step time exactly, and a recorded log captures what
 * the code logs during each test. Environment variables are changed through a scoped helper that
 * restores the earlier values when it is destroyed, so each folder case starts from the process's
 * own settings plus only its own overrides.
 */
#include "foundation/SysExMessage.h"
#include "manager/ApplicationDataFolder.h"
#include "manager/BulkTransferWindow.h"
#include "sysex1/SysEx1Identity.h"
#include "manager/Discovery.h"
#include "manager/InboundQueue.h"
#include "support/DeviceManagerTesting.h"
#include "support/ManualClock.h"
#include "support/RecordedLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Quorvane::InboundEntry;
using Quorvane::InboundQueue;
using Quorvane::LogLevel;
using Quorvane::Testing::ManualClock;
using Quorvane::Testing::RecordedLog;

// The marker goes in the second byte so that drain can tell which entries survived the drops.
InboundEntry entry(std::uint8_t marker) { return InboundEntry{{0xF0, marker, 0xF7}, 1, "Unit"}; }

// Stops the queue first so that pop hands out what is left and then nothing, which ends the loop.
std::vector<std::uint8_t> drain(InboundQueue& queue) {
    queue.stop();
    std::vector<std::uint8_t> markers;
    while (auto next = queue.pop()) markers.push_back(next->bytes[1]);
    return markers;
}

TEST(InboundQueue, FullQueueDropsTheOldestAndReportsAtMostOncePerSecond) {
    RecordedLog log;
    ManualClock clock;
    InboundQueue queue(clock.source());
    // Capacity 4 is passed on each push, with the transfer flag off; four entries fill it exactly
    // without a drop, so nothing is logged yet.
    for (std::uint8_t i = 0; i < 4; ++i) queue.push(entry(i), 4, false);
    EXPECT_TRUE(log.lines().empty());

    queue.push(entry(4), 4, false); // the first drop after start always reports
    queue.push(entry(5), 4, false);
    queue.push(entry(6), 4, false);
    // Entries 5 and 6 dropped entries 1 and 2 within the same second as the first report, so they
    // were counted but not logged; at 999ms the drop of entry 3 is still inside that second.
    clock.advance(999ms);
    queue.push(entry(7), 4, false);
    // At exactly 1000ms after the first report the next drop reports again, and its count is the
    // three unreported drops plus this one, giving 4.
    clock.advance(1ms);
    queue.push(entry(8), 4, false); // a second after the last report: the three since then

    const std::vector<RecordedLog::Line> expected{
        {LogLevel::WARN, "Inbound MIDI queue full (4); dropped 1 message(s) since the last warning"},
        {LogLevel::WARN, "Inbound MIDI queue full (4); dropped 4 message(s) since the last warning"},
    };
    EXPECT_EQ(log.lines(), expected);
    // Dropping the oldest first leaves the last four pushed, 5 to 8, in the order they arrived.
    EXPECT_EQ(drain(queue), (std::vector<std::uint8_t>{5, 6, 7, 8}));
}

TEST(InboundQueue, DropDuringATransferIsAnError) {
    RecordedLog log;
    ManualClock clock;
    InboundQueue queue(clock.source());
    // Capacity 2 with the transfer flag set; the third push drops entry 0 and logs at error level
    // with no warning.
    for (std::uint8_t i = 0; i < 2; ++i) queue.push(entry(i), 2, true);
    queue.push(entry(9), 2, true);
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              std::vector<std::string>{"Inbound MIDI queue hit its HARD cap (2) during a firmware/bulk transfer; "
                                       "dropped 1 message(s) -- the transfer may stall"});
    EXPECT_TRUE(log.textsAt(LogLevel::WARN).empty());
    // Entry 0 was the oldest and was dropped, so entries 1 and 9 remain.
    EXPECT_EQ(drain(queue), (std::vector<std::uint8_t>{1, 9}));
}

TEST(InboundQueue, StoppedQueueHandsOutWhatIsLeftThenNothing) {
    InboundQueue queue(ManualClock().source());
    queue.push(entry(1), 8, false);
    queue.push(entry(2), 8, false);
    // pop works before stop too; drain then returns the single entry left, and a later pop gives
    // an empty optional.
    EXPECT_EQ(queue.pop()->bytes[1], 1);
    EXPECT_EQ(drain(queue), std::vector<std::uint8_t>{2});
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(BulkTransferWindowTest, OpenForThirtySecondsFromTheLastOpening) {
    ManualClock clock;
    Quorvane::BulkTransferWindow window;
    EXPECT_FALSE(window.isOpen(clock.now()));
    // Key 0 counts as no key, so opening with it leaves the window closed.
    window.open(0, clock.now());
    EXPECT_FALSE(window.isOpen(clock.now())) << "key 0 opens nothing";
    window.open(42, clock.now());
    clock.advance(29s);
    EXPECT_TRUE(window.isOpen(clock.now()));
    // Reopening at 29s restarts the thirty seconds from now, so the window stays open up to 30s
    // minus 1ns after this call and closes at exactly 30s.
    window.open(42, clock.now());
    clock.advance(30s - 1ns);
    EXPECT_TRUE(window.isOpen(clock.now()));
    clock.advance(1ns);
    EXPECT_FALSE(window.isOpen(clock.now()));
    // key() reports 42, the key given to the last opening that had a nonzero key.
    EXPECT_EQ(window.key(), 42u);
}

TEST(Discovery, IdsRunThroughTheFourteenBitRangeAndWrapToOne) {
    // Ids stay within 14 bits: after 0x3FFF the next id is 1, so 0 is skipped, and starting from 0
    // also gives 1.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 2}, {0x3FFE, 0x3FFF}, {0x3FFF, 1}};
    for (const auto& [last, next] : cases) EXPECT_EQ(Quorvane::nextDiscoveryTransactionId(last), next) << last;
}

TEST(Discovery, ProbesOfBothGenerationsCarryTheIdAndTheSession) {
    // Both probes carry device key 0 and the transaction id they were given, and each parses as
    // valid under its own generation.
    const auto sysEx1Bytes = Quorvane::sysEx1DiscoveryProbe(0x155);
    const Quorvane::SysExMessage sysEx1{Quorvane::ByteSpan(sysEx1Bytes)};
    EXPECT_TRUE(sysEx1.valid);
    EXPECT_EQ(sysEx1.version, Quorvane::SysExMessage::VersionSysEx1);
    EXPECT_EQ(sysEx1.deviceKey(), 0u);
    EXPECT_EQ(sysEx1.transactionId, 0x155u);
    EXPECT_EQ(sysEx1Bytes[14], 0x40); // the command as its two bytes
    EXPECT_EQ(sysEx1Bytes[15], 0x01);
    EXPECT_TRUE(sysEx1.data.empty());

    // The second-generation probe also carries the session id 0x0ABCDEF, which the parser reads
    // back, together with a fixed ten-byte payload.
    const auto sysEx2Bytes = Quorvane::sysEx2DiscoveryProbe(0x0ABCDEF, 0x155);
    const Quorvane::SysExMessage sysEx2{Quorvane::ByteSpan(sysEx2Bytes)};
    EXPECT_TRUE(sysEx2.valid);
    EXPECT_EQ(sysEx2.version, Quorvane::SysExMessage::VersionSysEx2);
    EXPECT_EQ(sysEx2.deviceKey(), 0u);
    EXPECT_EQ(sysEx2.sessionId, 0x0ABCDEFu);
    EXPECT_EQ(sysEx2.transactionId, 0x155u);
    EXPECT_EQ(sysEx2.data, (Quorvane::ByteVector{0x01, 0x01, 0x01, 0x07, 0x03, 0x01, 0x04, 0x01, 0x04, 0x00}));
}

TEST(DeviceIdentity, ModelCodesAndSerialNumberTexts) {
    // Every id from 0 to 13, so a row keyed by its neighbour's id shows as a missing model.
    const std::pair<std::uint16_t, std::optional<std::string>> models[] = {
        {0, std::nullopt},  {1, std::nullopt},      {2, "port-10"},     {3, "port-01"},     {4, "qvport-01"},
        {5, "qvport-02"},   {6, "qvport-04"},       {7, "qvsound-04"},  {8, "qvsound-02"},  {9, "port-02"},
        {10, "port-04"},    {11, "sound-0012"},     {12, "qvsound4c"},  {13, std::nullopt}};
    // Each id is checked against its expected model or nullopt; ids 0, 1 and 13 have no model.
    for (const auto& [productId, model] : models) {
        EXPECT_EQ(Quorvane::modelCodeForProductId(productId), model) << productId;
    }
    // Serial text is upper-case hex padded to at least eight digits; a value that needs nine
    // digits, 0x7FFFFFFFF, is printed in full and not cut.
    EXPECT_EQ(Quorvane::serialNumberText(0x1A), "0000001A");
    EXPECT_EQ(Quorvane::serialNumberText(0xABCDEF), "00ABCDEF");
    EXPECT_EQ(Quorvane::serialNumberText(0x7FFFFFFFFull), "7FFFFFFFF");
}

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvironmentOverride {
public:
    // Only the first value seen for each name is saved, so setting a name twice in one scope still
    // restores the value from before the scope; a null value unsets the variable.
    void set(const char* name, const char* value) {
        if (!saved.count(name)) {
            const char* old = std::getenv(name);
            // An absent variable is saved as nullopt, so the destructor unsets it instead of
            // setting it to an empty string.
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Every saved name is put back on destruction, whether it held a value before or not.
    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

TEST(ApplicationDataFolder, PlatformMappingAndMissingParentsCreated) {
    Quorvane::Testing::TemporaryFolder root;
    const std::string base = root.path().string();
    struct Case {
        const char* localAppData;
        const char* xdgDataHome;
        const char* home;
        std::string expected;
    };
    const std::string local = base + "/local";
    const std::string xdg = base + "/xdg";
    const std::string home = base + "/home";
    // The cases follow the order the expectations imply: a set LOCALAPPDATA wins; otherwise an
    // absolute XDG_DATA_HOME is used; an empty LOCALAPPDATA and a relative XDG_DATA_HOME are both
    // passed over for HOME/.local/share.
    const Case cases[] = {
        {local.c_str(), xdg.c_str(), home.c_str(), local + "/Velmora X"},
        {nullptr, xdg.c_str(), home.c_str(), xdg + "/Velmora X"},
        {"", "relative/xdg", home.c_str(), home + "/.local/share/Velmora X"},
        {nullptr, nullptr, home.c_str(), home + "/.local/share/Velmora X"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each case's overrides are undone before the next case
        // sets its own.
        EnvironmentOverride environment;
        environment.set("LOCALAPPDATA", c.localAppData);
        environment.set("XDG_DATA_HOME", c.xdgDataHome);
        environment.set("HOME", c.home);
        const auto folder = Quorvane::applicationDataFolder();
        EXPECT_EQ(folder.string(), c.expected);
        // The folder must exist after the call, along with any missing parents under the temporary
        // root.
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << c.expected;
    }
}

TEST(ApplicationDataFolder, UncreatableFolderIsReported) {
    Quorvane::Testing::TemporaryFolder root;
    const auto blocker = root.path() / "file";
    { std::ofstream(blocker) << "not a folder"; }
    RecordedLog log;
    EnvironmentOverride environment;
    environment.set("LOCALAPPDATA", blocker.c_str());
    // The path is returned even though creating it fails; the failure shows only as one error line
    // that starts with the fixed prefix.
    EXPECT_EQ(Quorvane::applicationDataFolder(), blocker / "Velmora X");
    const auto errors = log.textsAt(LogLevel::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not create the application data folder ", 0), 0u);
}

} // namespace
