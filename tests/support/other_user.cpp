/*
 * Looks up the user nobody and runs a check under its identity in a forked child, whose exit
 * status carries the answer back to the parent.
 */
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::optional<OtherUser> otherUser()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    return OtherUser{nobody->pw_uid, nobody->pw_gid};
}

bool holdsAsUser(const OtherUser& user, const std::function<bool()>& check)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go first and the user id last: once setuid has given up root, the other two
        // calls would be refused.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
