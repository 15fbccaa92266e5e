// The DeferredQueue's bookkeeping: which files wait, which are offered
// again, and when the queue refuses.
#include "support/virtual_pc.h"

#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

using engine::deferFile;
using engine::deferredQueue;
using engine::dropTaken;
using engine::takeDeferred;

class DeferredQueueTest : public testsupport::VirtualPc {
protected:
    static std::string name(int i) { return "D:\\F" + std::to_string(i); }

    // Every path that takeDeferred offers now, in order.
    static std::vector<std::string> offered()
    {
        std::vector<std::string> paths;
        for (std::string path; takeDeferred(path);)
            paths.push_back(path);
        return paths;
    }

    static std::vector<std::string> queued()
    {
        std::vector<std::string> paths;
        for (int i = 0; i < deferredQueue.count; ++i)
            paths.push_back(deferredQueue.slots[i].path);
        return paths;
    }
};

TEST_F(DeferredQueueTest, TenFilesWaitAndTheEleventhIsRefused)
{
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(deferFile(name(i), 1000u + i));
    // A newly put aside file is not offered again on the same diskette.
    EXPECT_TRUE(offered().empty());

    EXPECT_FALSE(deferFile(name(11), 5000));
    EXPECT_EQ(deferredQueue.count, 10);
    EXPECT_EQ(deferredQueue.slots[9].size, 1010u);
    // Refusing the eleventh sends the queue back to its start: the ten are
    // offered again, in the order they were put aside.
    const std::vector<std::string> again = offered();
    ASSERT_EQ(again.size(), 10u);
    EXPECT_EQ(again.front(), name(1));
    EXPECT_EQ(again.back(), name(10));
}

TEST_F(DeferredQueueTest, AFileTakenFromTheQueueKeepsItsSlotOrIsDropped)
{
    for (int i = 1; i <= 3; ++i)
        deferFile(name(i), i);
    deferredQueue.next = 0;

    std::string path;
    ASSERT_TRUE(takeDeferred(path));
    EXPECT_EQ(path, name(1));
    // Still too large: it stays where it is, and nothing is added.
    EXPECT_TRUE(deferFile(path, 1));
    EXPECT_EQ(queued(), (std::vector<std::string>{name(1), name(2), name(3)}));

    ASSERT_TRUE(takeDeferred(path));
    EXPECT_EQ(path, name(2));
    dropTaken();  // copied
    EXPECT_EQ(queued(), (std::vector<std::string>{name(1), name(3)}));
    ASSERT_TRUE(takeDeferred(path));
    EXPECT_EQ(path, name(3));
    EXPECT_FALSE(takeDeferred(path));

    // A file that did not come from the queue drops nothing.
    dropTaken();
    EXPECT_EQ(deferredQueue.count, 2);
}

TEST_F(DeferredQueueTest, NothingIsPutAsideInTheFinalPass)
{
    engine::engineState.finalPass = true;
    EXPECT_FALSE(deferFile(name(1), 1));
    EXPECT_EQ(deferredQueue.count, 0);
}

}  // namespace
