/*
 * Keeps messages from vanishing with a full screen: while the terminal is taken they are queued
 * with their stream, and giving it back prints them in their order and empties the queue.
 */
#include "platform/console.h"

#include <cassert>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

Console* installed = nullptr;

bool terminalTaken = false;
std::vector<std::pair<std::FILE*, std::string>> keptMessages;

void print(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

Console& console()
{
    // installConsole must have run with a non-null pointer before the first call, and that Console
    // must outlive its use.
    assert(installed != nullptr && "no console installed");
    return *installed;
}

void installConsole(Console* console)
{
    installed = console;
}

void printAfterScreen(std::FILE* stream, std::string_view text)
{
    if (terminalTaken)
        keptMessages.emplace_back(stream, std::string(text));
    else
        print(stream, text);
}

void setTerminalTaken(bool taken)
{
    terminalTaken = taken;
    if (taken)
        return;
    for (const auto& [stream, text] : keptMessages)
        print(stream, text);
    keptMessages.clear();
}

}  // namespace platform
