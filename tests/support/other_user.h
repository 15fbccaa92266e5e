// A check made as another user. Root passes every permission check, so a
// test of what a user may not do makes that part, when it runs as root, in a
// child process of the user nobody.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace testsupport {

struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The user nobody; none on a machine without that user.
std::optional<OtherUser> otherUser();

// Runs the check in a forked child of this process as the user, and answers
// whether it held. The child reaches only what that user may: a test gives
// it the files it needs and lets it through their folders first.
bool holdsAsUser(const OtherUser& user, const std::function<bool()>& check);

}  // namespace testsupport
