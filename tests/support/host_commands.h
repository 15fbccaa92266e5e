// Programs of the host that tests run: the built tools, and the independent
// checkers of what the program writes (fsck.fat among them).
#pragma once

#include <string>

namespace testsupport {

struct CommandResult {
    int exitCode = -1;  // -1 when the command did not exit by itself
    std::string output;  // standard output and error together
};

// Runs a shell command line, its standard error joined to its output.
CommandResult runCommand(const std::string& command);

// The text as one word of a shell command line.
std::string shellQuoted(const std::string& text);

// The path of a program on PATH or in /usr/sbin or /sbin, where dosfstools
// puts fsck.fat and mkfs.fat off a plain user's PATH; empty when absent.
std::string findProgram(const std::string& name);

// Expects fsck.fat -n (which repairs nothing) to find the diskette image
// sound. Without fsck.fat the test fails, saying what to install: a check
// that cannot be made never passes.
void expectFsckClean(const std::string& image);

}  // namespace testsupport
