// SPDX-License-Identifier: MIT
// The suite's main: gtest's, with this process answering for what its tests
// start (tests/support.hpp), and with each test's report kept to its first
// few failures, so that one fault that fails every case of a loop is shown
// once rather than hundreds of times.

#include "support.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

namespace {

// gtest's own printer, given each test's first `shown` failures, each cut
// to `longest` bytes, and at the test's end a line that says how many more
// there were, with the test's own note (the first failing seed, say).
class BoundedReport : public testing::TestEventListener {
public:
    explicit BoundedReport(testing::TestEventListener* printer) : printer_(printer) {}

    void OnTestProgramStart(const testing::UnitTest& unit) override { printer_->OnTestProgramStart(unit); }
    void OnTestIterationStart(const testing::UnitTest& unit, int iteration) override
    {
        printer_->OnTestIterationStart(unit, iteration);
    }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& unit) override { printer_->OnEnvironmentsSetUpStart(unit); }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& unit) override { printer_->OnEnvironmentsSetUpEnd(unit); }
    void OnTestSuiteStart(const testing::TestSuite& suite) override { printer_->OnTestSuiteStart(suite); }
    void OnTestDisabled(const testing::TestInfo& test) override { printer_->OnTestDisabled(test); }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override { printer_->OnTestSuiteEnd(suite); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& unit) override
    {
        printer_->OnEnvironmentsTearDownStart(unit);
    }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& unit) override
    {
        printer_->OnEnvironmentsTearDownEnd(unit);
    }
    void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override
    {
        printer_->OnTestIterationEnd(unit, iteration);
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override { printer_->OnTestProgramEnd(unit); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
    // gtest's own printer takes these where they are there, and not the
    // two above.
    void OnTestCaseStart(const testing::TestCase& suite) override  // OnTestSuiteStart's old name
    {
        printer_->OnTestCaseStart(suite);
    }
    void OnTestCaseEnd(const testing::TestCase& suite) override  // OnTestSuiteEnd's old name
    {
        printer_->OnTestCaseEnd(suite);
    }
#endif

    void OnTestStart(const testing::TestInfo& test) override
    {
        failures_ = 0;
        static_cast<void>(takeReportNote());
        printer_->OnTestStart(test);
    }
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.failed()) {
            printer_->OnTestPartResult(result);
            return;
        }
        if (++failures_ > shown) {
            return;
        }
        std::string message = result.message();
        if (message.size() > longest) {
            const std::size_t cut = message.size() - longest;
            message.resize(longest);
            message += "\n... (" + std::to_string(cut) + " more bytes of this failure not shown)";
        }
        // GoogleTest takes the message as a C string up to 1.16, as a
        // string_view in 1.18.
        const testing::TestPartResult bounded(result.type(), result.file_name(), result.line_number(),
                                              message.c_str());  // NOLINT(readability-redundant-string-cstr)
        printer_->OnTestPartResult(bounded);
    }
    void OnTestEnd(const testing::TestInfo& test) override
    {
        // Whatever the test left running ends with it.
        endDescendants();
        const std::string note = takeReportNote();
        if (test.result()->Failed() && (failures_ > shown || !note.empty())) {
            std::cout << test.test_suite_name() << "." << test.name() << ": " << failures_ << " failures";
            if (failures_ > shown) {
                std::cout << ", the first " << shown << " shown";
            }
            std::cout << (note.empty() ? "" : "; ") << note << "\n" << std::flush;
        }
        printer_->OnTestEnd(test);
    }

private:
    static constexpr int shown = 3;
    static constexpr std::size_t longest = 2000;

    std::unique_ptr<testing::TestEventListener> printer_;
    int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    answerForDescendants();
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new BoundedReport(listeners.Release(listeners.default_result_printer())));
    return RUN_ALL_TESTS();
}
