// The platform's formatter command, run as the DOS services run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets a temporary directory of its own, and the formatter runs through the shell, so
// its input, arguments and exit code are the real ones.
class FormatterCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        formatter_ = fs::path(QELV_BINARY_DIR) / "tools" / "qelv-format";
        if (!fs::exists(formatter_))
            GTEST_SKIP() << "qelv-format is not built";
        std::string pattern = (fs::temp_directory_path() / "qelv-format-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The error code keeps a failed cleanup from throwing. After a skipped SetUp dir_ is still
        // empty and there is nothing to remove.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Runs the formatter with the text on its input; answers its exit code.
    int format(const std::string& input, const std::string& arguments)
    {
        // The input is used as printf's format, so a backslash and n become Enter and an empty
        // text is end of input at once. The pipe's status is that of its last command, the
        // formatter.
        const std::string command = "printf '" + input + "' | " + formatter_.string() + " " + arguments +
                                    " > " + (dir_ / "out").string() + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool fsckPasses(const fs::path& image)
    {
        return std::system(("fsck.fat -n " + image.string() + " >/dev/null 2>&1").c_str()) == 0;
    }

    fs::path formatter_;
    fs::path dir_;
};

TEST_F(FormatterCommandTest, FormatsABlankImageAfterEnter)
{
    const fs::path image = dir_ / "a.img";
    ASSERT_EQ(format("\\n", "A: --image " + image.string()), 0);
    // 2880 sectors of 512 bytes.
    EXPECT_EQ(fs::file_size(image), 1474560u);
    EXPECT_TRUE(fsckPasses(image));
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
