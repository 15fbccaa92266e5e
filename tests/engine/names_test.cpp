// Names through whole operations: wildcards, version tags, case, and names
// the DOS view cannot carry.
#include "engine_fixture.h"

#include "app/settings.h"
#include "engine/engine.h"

namespace enginetest {
namespace {

namespace key = platform::key;
namespace dos = platform::dos;

class NamesTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        app::operationSettings.function = app::kFunctionBackup;
        app::operationSettings.type = app::kTypeAllFiles;
    }

    Outcome operation() { return run([] { engine::runOperation(); }); }

    // A backup of the entries of a list file on C:, ended with Enter at the
    // summary.
    Outcome backupList(const std::string& lines)
    {
        makeFile('C', "RUN.LST", lines);
        app::operationSettings.type = app::kTypeListOfFiles;
        app::operationSettings.listFile = "C:\\RUN.LST";
        app::operationSettings.source.clear();
        console.press(key::Enter);
        return operation();
    }
};

TEST_F(NamesTest, AStarTakesEveryNameOfTheFolderAndAPrefixTakesItsOwn)
{
    for (const char* name : {"README.gz", "acct.h", "Long File Name.text", "NOEXT"})
        makeFile('C', std::string("D/") + name, name);
    ASSERT_EQ(backupList("C:\\D\\*\r\nC:\\D\\R*\r\n"), Outcome::Returned);
    for (const char* name : {"README.gz", "acct.h", "Long File Name.text", "NOEXT"})
        EXPECT_EQ(readDosFile(std::string("D:\\D\\") + name), name) << name;
    // "R*" took README.gz a second time, and nothing else.
    EXPECT_TRUE(readDosFile("D:\\D\\README.gz[2]"));
    EXPECT_FALSE(readDosFile("D:\\D\\acct.h[2]"));
}

}  // namespace
}  // namespace enginetest
