// The child-program call (INT 21h 4Bh): a host executable on a fixed disk,
// or the platform's own formatter for FORMAT.COM.
#include "platform/dos/dos.h"

#include "platform/console.h"
#include "platform/dos/dos_internal.h"
#include "platform/host/host_drive.h"
#include "platform/machine/machine.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

extern char** environ;

namespace platform::dos {

namespace {

bool isFormatCommand(const std::string& program)
{
    std::string name;
    for (char c : program)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "FORMAT.COM";
}

DosError fromSpawnError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return DosError::FileNotFound;
    case E2BIG: return DosError::BadEnvironment;
    case ENOEXEC:
    case EACCES:
    case EISDIR: return DosError::BadFormat;
    case ENOMEM:
    case EAGAIN: return DosError::InsufficientMemory;
    default: return DosError::InvalidFunction;
    }
}

// Runs the child on the user's terminal and waits for it. A path with a
// slash runs that file; a bare name is looked up on PATH.
DosError spawnAndWait(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    console().suspend();
    pid_t child = 0;
    const bool bareName = arguments.front().find('/') == std::string::npos;
    const int error =
        (bareName ? ::posix_spawnp : ::posix_spawn)(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    console().resume();
    return error == 0 ? DosError::None : fromSpawnError(error);
}

// The formatter beside this program's executable (the build folder, or the
// folder the commands were installed in), else the one on PATH.
std::string formatterPath()
{
    constexpr const char* kFormatter = "qelv-format";
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return kFormatter;
    const std::string beside = (self.parent_path() / kFormatter).string();
    return ::access(beside.c_str(), X_OK) == 0 ? beside : kFormatter;
}

}  // namespace

DosError runProgram(const std::string& program, const std::string& argument)
{
    if (isFormatCommand(program)) {
        // The formatter is told the drive and the host image now in it.
        ResolvedPath target;
        if (resolvePath(argument, target) != DosError::None || driveKind(target.drive) != DriveKind::Diskette)
            return spawnAndWait({formatterPath(), argument});
        const std::string image = currentMediumPath(target.drive);
        resetDrive(target.drive);
        const DosError result = spawnAndWait({formatterPath(), argument, "--image", image});
        resetDrive(target.drive);
        return result;
    }
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(program, resolved, mounted); e != DosError::None)
        return e == DosError::PathNotFound ? DosError::FileNotFound : e;
    std::string hostPath;
    const Status status = hostFilePath(*mounted, resolved.path, hostPath);
    if (status.critical)
        return answer(resolved.drive, status);
    if (!status.ok())
        return mounted->kind() == DriveKind::Fixed ? DosError::FileNotFound : DosError::BadFormat;
    return spawnAndWait({hostPath, argument});
}

}  // namespace platform::dos
