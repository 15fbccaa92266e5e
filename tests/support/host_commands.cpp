/*
 * Runs host programs through the shell and collects what they print and how they end. The check of
 * a diskette image is built from the other three functions: it finds the checker, quotes both
 * paths into one command line, runs it and expects exit code 0.
 */
#include "support/host_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        result.output.append(chunk, n);
    // The output is read to its end first, so the command never stalls on a full pipe while pclose
    // waits for it to exit.
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

void expectFsckClean(const std::string& image)
{
    const std::string fsck = findProgram("fsck.fat");
    if (fsck.empty()) {
        ADD_FAILURE() << "fsck.fat is not installed (bash scripts/install-deps tests): " << image
                      << " cannot be checked";
        return;
    }
    const CommandResult result = runCommand(shellQuoted(fsck) + " -n " + shellQuoted(image));
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace testsupport
