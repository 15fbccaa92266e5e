#include "krimp/command.h"

#include "krimp/driver.h"
#include "krimp/file_host.h"

namespace krimp {

int runKrimpCommand(std::vector<std::string> words, std::ostream& errors)
{
    FileHost host(errors);
    Workspace space;
    try {
        int jobResult = 0;
        const int processed = KrimpFile(host, space, words, &jobResult);
        // Only a whole output takes its name; the host removes any other.
        return processed == 1 && jobResult == 0 && host.keepOutput() ? 0 : FileHost::kFailed;
    } catch (const FileHost::Stop& stop) {
        return stop.exitStatus;
    }
}

}  // namespace krimp
