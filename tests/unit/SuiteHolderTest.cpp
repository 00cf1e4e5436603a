// SuiteHolder over a scripted basic suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/SuiteHolder.h"

namespace dravelin::test {
namespace {

// What the scripted host answers and what it was asked.
struct Script {
    SPErr result = 0;
    const void* suite = nullptr;
    std::vector<std::string> log;
};
// Acquire and Release are plain function pointers with no user data, so they reach the running
// test's script through this global. It is null outside a test.
Script* script = nullptr;

// The pointer is handed out whatever the result, so a script can pair an error with a non-null
// suite.
SPErr Acquire(const char* name, int32_t version, const void** suite) {
    script->log.push_back("acquire " + std::string(name) + " " + std::to_string(version));
    *suite = script->suite;
    return script->result;
}

SPErr Release(const char* name, int32_t version) {
    script->log.push_back("release " + std::string(name) + " " + std::to_string(version));
    return 0;
}

class SuiteHolderTest : public ::testing::Test {
protected:
    void SetUp() override { script = &s; }
    void TearDown() override { script = nullptr; }
    Script s;
    // Lives in the fixture, so it outlasts the holders, which release through it when they are
    // destroyed.
    SPBasicSuite basic{Acquire, Release};
};

// Returns 0 when Get does not throw, which no expected error equals.
PF_Err ThrownBy(SuiteHolder& h, const char* name) {
    try {
        h.Get(name, 1);
    } catch (PF_Err err) {
        return err;
    }
    return 0;
}

TEST_F(SuiteHolderTest, WithoutBasicSuiteThrows516) {
    try {
        SuiteHolder h(nullptr);
        FAIL() << "no throw";
    } catch (PF_Err err) {
        EXPECT_EQ(err, 516);
    }
}

TEST_F(SuiteHolderTest, AcquiresOnceAndReleasesInReverseOrderOnLeavingScope) {
    // Only its address matters: it stands for a suite table and is compared, not read.
    const int table = 0;
    s.suite = &table;
    {
        SuiteHolder h(&basic);
        EXPECT_EQ(h.Get("A", 1), &table);
        EXPECT_EQ(h.Get("B", 2), &table);
        EXPECT_EQ(h.Get("A", 1), &table);
    }
    // Checked after the inner scope, because the releases come from the destructor. The second Get
    // of A leaves no entry, so it was answered from what the holder already had.
    EXPECT_EQ(s.log, (std::vector<std::string>{"acquire A 1", "acquire B 2", "release B 2",
                                               "release A 1"}));
}

TEST_F(SuiteHolderTest, AFailedOrEmptyAcquireFindsNullAndGetThrows516) {
    const int table = 0;
    struct Case {
        SPErr result;
        const void* suite;
        std::vector<std::string> log;
    } cases[] = {
        {0, nullptr, {"acquire A 1"}},
        {7, nullptr, {"acquire A 1"}},
        // A pointer handed out with an error is given back all the same.
        {7, &table, {"acquire A 1", "release A 1"}},
    };
    for (const Case& c : cases) {
        // Assigning in place resets the log while the global still points at s.
        s = Script{c.result, c.suite, {}};
        {
            SuiteHolder h(&basic);
            EXPECT_EQ(h.Find("A", 1), nullptr);
        }
        EXPECT_EQ(s.log, c.log) << "Find " << c.result;
        s = Script{c.result, c.suite, {}};
        {
            SuiteHolder h(&basic);
            EXPECT_EQ(ThrownBy(h, "A"), 516);
        }
        EXPECT_EQ(s.log, c.log) << "Get " << c.result;
    }
}

TEST_F(SuiteHolderTest, ReleasesWhatItHeldWhenAnErrorUnwinds) {
    const int table = 0;
    s.suite = &table;
    try {
        SuiteHolder h(&basic);
        h.Get("A", 1);
        // The acquire of B now reports success but yields null, so Get throws while A is held.
        s.suite = nullptr;
        h.Get("B", 1);
    } catch (PF_Err err) {
        EXPECT_EQ(err, 516);
    }
    // The holder is destroyed before the handler runs, so A's release is logged by now. B gave no
    // pointer and is not released.
    EXPECT_EQ(s.log, (std::vector<std::string>{"acquire A 1", "acquire B 1", "release A 1"}));
}

}  // namespace
}  // namespace dravelin::test
