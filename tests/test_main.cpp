// The main of every unit test program: the tests run with a home and XDG
// folders of their own, in a temporary folder removed at the end, so that no
// test reads or writes the user's configuration or the platform's store.
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    const testsupport::TempFolder home;
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(name, (home / name).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
