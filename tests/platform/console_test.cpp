// Messages for a stream wait while a full screen holds the terminal, so that
// they are not drawn over it and lost when it goes.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string contents(std::FILE* stream)
{
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text.push_back(static_cast<char>(c));
    return text;
}

TEST(PrintAfterScreen, WaitsForTheTerminalToBeGivenBack)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);

    platform::printAfterScreen(out, "at once\n");
    EXPECT_EQ(contents(out), "at once\n");

    platform::setTerminalTaken(true);
    platform::printAfterScreen(out, "first\n");
    platform::printAfterScreen(err, "second\n");
    platform::printAfterScreen(out, "third\n");
    std::fseek(out, 0, SEEK_END);
    EXPECT_EQ(contents(out), "at once\n");
    EXPECT_EQ(contents(err), "");

    std::fseek(out, 0, SEEK_END);
    platform::setTerminalTaken(false);
    EXPECT_EQ(contents(out), "at once\nfirst\nthird\n");
    EXPECT_EQ(contents(err), "second\n");
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
