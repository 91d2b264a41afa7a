// The progress of a long open: nothing for a short one; for a long one a
// line that changes in place and is erased at the end, so the console reads
// as if it had never been there.

#include "container/open_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a terminal shows of `output`: each carriage return goes back to the
// start of the line, and later characters overwrite earlier ones.
std::string seen_on_terminal(const std::string &output)
{
    std::string line;
    size_t column = 0;
    for (char c : output) {
        if (c == '\r') {
            column = 0;
            continue;
        }
        if (column < line.size())
            line[column] = c;
        else
            line += c;
        column++;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

TEST(OpenProgress, NothingShowsOffATerminal)
{
    testing::internal::CaptureStdout();  // a pipe, not a terminal
    open_progress progress;
    open_progress_start(&progress);
    progress.started_ns -= 1000000000;
    open_progress_update(&progress, 1, 4);
    open_progress_finish(&progress);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(OpenProgress, ShortOpenShowsNothing)
{
    testing::internal::CaptureStdout();
    open_progress progress;
    open_progress_start(&progress);
    progress.to_terminal = true;
    open_progress_update(&progress, 50, 100);
    open_progress_finish(&progress);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(OpenProgress, LongOpenShowsPercentThenErasesIt)
{
    testing::internal::CaptureStdout();
    open_progress progress;
    open_progress_start(&progress);
    progress.to_terminal = true;        // as on the viewer's console
    progress.started_ns -= 1000000000;  // as if the open began a second ago
    open_progress_update(&progress, 1, 4);
    std::string during = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen_on_terminal(during), "indexing  25%");

    testing::internal::CaptureStdout();
    open_progress_finish(&progress);
    std::string after = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen_on_terminal(during + after), "");
    EXPECT_EQ(after.back(), '\r') << "the next line starts at the left edge";
}

} // namespace
