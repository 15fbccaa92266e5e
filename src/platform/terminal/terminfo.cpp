#include "platform/terminal/terminfo.h"

#include <unistd.h>

// Last: terminfo defines many short macro names.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform {

namespace {

// Loads the description of TERM for this process's output; false when there
// is none. The caller frees it with del_curterm.
bool loadDescription()
{
    int error = 0;
    return setupterm(nullptr, STDOUT_FILENO, &error) == OK;
}

}  // namespace

bool terminalTypeKnown()
{
    if (!loadDescription())
        return false;
    del_curterm(cur_term);
    return true;
}

bool terminalLacksColours()
{
    if (!loadDescription())
        return false;
    const int colours = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    return colours < 8;
}

std::string capability(const char* name)
{
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return {};
    return value;
}

}  // namespace platform
