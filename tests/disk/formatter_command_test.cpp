// The platform's formatter command, run as the DOS services run it.
#include "support/host_commands.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class FormatterCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(formatter_)) << formatter_ << " is not built"; }

    // Runs the formatter with the text on its input; answers its exit code.
    int format(const std::string& input, const std::string& arguments)
    {
        return testsupport::runCommand("printf '" + input + "' | " + formatter_.string() + " " + arguments).exitCode;
    }

    const fs::path formatter_ = fs::path(QELV_BINARY_DIR) / "tools" / "qelv-format";
    const testsupport::TempFolder dir_;
};

TEST_F(FormatterCommandTest, FormatsABlankImageAfterEnter)
{
    const fs::path image = dir_ / "a.img";
    ASSERT_EQ(format("\\n", "A: --image " + image.string()), 0);
    EXPECT_EQ(fs::file_size(image), 1474560u);
    testsupport::expectFsckClean(image);
}

TEST_F(FormatterCommandTest, StopsWithoutAnAnswerOrAnImage)
{
    const fs::path image = dir_ / "a.img";
    // Input that ends without Enter gives 3 and creates no image. The two calls below do get their
    // Enter, so their 4 comes from the arguments: a drive C:, or no drive.
    EXPECT_EQ(format("", "A: --image " + image.string()), 3);
    EXPECT_FALSE(fs::exists(image));
    EXPECT_EQ(format("\\n", "C:"), 4);
    EXPECT_EQ(format("\\n", "--image " + image.string()), 4);
}

}  // namespace
