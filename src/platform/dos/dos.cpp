/*
 * Answers DOS calls for files, directories, drives and volume labels from one shared Services
 * record: the current drive, a directory for each drive letter, the handle table and the
 * critical-error handlers. A path call resolves its text to a drive and names, enters that drive
 * and hands the names to the mounted medium. A handle call finds its table entry and works on the
 * OpenFile there. answer() turns a Status into a DosError and reports hardware errors to the
 * installed handler. The sector calls return the Status itself.
 */
#include "platform/dos/dos.h"

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_state.h"
#include "platform/machine/machine.h"

#include <array>
#include <cctype>
#include <optional>

namespace platform::dos {

namespace {

// DOS gives a program handles 0 to 4 at the start: input, output, error, auxiliary and printer.
// resetHandles opens all five as the console, so the first file opened after a reset gets handle
// 5.
constexpr int kStandardHandles = 5;
// Limit on the size of the table, so the highest handle given out is 254.
constexpr int kMaxHandles = 255;

// Device information bits (IOCTL 4400h).
constexpr std::uint16_t kCharacterDevice = 0x80;
constexpr std::uint16_t kConsoleInput = 0x01;
constexpr std::uint16_t kConsoleOutput = 0x02;
constexpr std::uint16_t kNullDevice = 0x04;

// One slot of the handle table, whose index is the handle. Three kinds share it: a device has
// drive -1 and deviceInfo, a file has a drive, a medium and a file, and a volume label has a drive
// and a medium but no file. Calls that move data therefore test file, not drive.
struct HandleEntry {
    bool open = false;
    int drive = -1;  // -1 for a device
    std::uint16_t deviceInfo = 0;  // for a device
    // Members are destroyed in reverse order, so file goes before this hold on its medium is
    // released. Keep medium declared above file.
    std::shared_ptr<Drive> medium;  // keeps the medium alive while the file is open
    std::unique_ptr<OpenFile> file;  // null for a device and a volume label
};

struct Services {
    // Drives are numbered from 0 for A:, so this starts on C:.
    int currentDrive = 2;
    // Names from the root down, one list for each letter A to Z. An empty list is the root.
    std::array<DrivePath, 26> currentDirectories;
    std::vector<HandleEntry> handles;
    CriticalErrorHandler criticalHandler = nullptr;
    // The one earlier handler that removeCriticalErrorHandler can put back.
    CriticalErrorHandler previousCriticalHandler = nullptr;
};

Services services;

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The device information of a DOS device name (CON, NUL, AUX, PRN, COMn,
// LPTn, CLOCK$, with any extension), or 0 for an ordinary name.
std::uint16_t deviceNamed(const std::string& name)
{
    // Cut at the first dot, so "con.txt" counts as CON. The whole base must match: "CONSOLE" is an
    // ordinary name.
    const std::string base = upper(name.substr(0, name.find('.')));
    if (base == "CON")
        return kCharacterDevice | kConsoleInput | kConsoleOutput;
    if (base == "NUL")
        return kCharacterDevice | kNullDevice;
    static const std::array<const char*, 10> others = {"AUX",  "PRN",  "COM1", "COM2", "COM3",
                                                       "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* other : others)
        if (base == other)
            return kCharacterDevice;
    return 0;
}

// Clearing the table drops old entries without going through close(), so no close error is
// reported for them.
void resetHandles()
{
    services.handles.clear();
    services.handles.resize(kStandardHandles);
    for (HandleEntry& entry : services.handles) {
        entry.open = true;
        entry.deviceInfo = kCharacterDevice | kConsoleInput | kConsoleOutput;
    }
}

// Takes the lowest free slot, as DOS does, and grows the table only when there is none: with 0 to
// 4 and 6 open, the next handle is 5. On TooManyOpenFiles the entry is dropped and handle keeps
// its old value.
DosError addHandle(HandleEntry entry, Handle& handle)
{
    entry.open = true;
    for (std::size_t i = 0; i < services.handles.size(); ++i) {
        if (!services.handles[i].open) {
            services.handles[i] = std::move(entry);
            handle = static_cast<Handle>(i);
            return DosError::None;
        }
    }
    if (services.handles.size() >= kMaxHandles)
        return DosError::TooManyOpenFiles;
    services.handles.push_back(std::move(entry));
    handle = static_cast<Handle>(services.handles.size() - 1);
    return DosError::None;
}

// Null for a handle that is out of range or closed. A lookup in an empty table first sets up the
// standard handles. The pointer leads into the vector, so don't keep it across addHandle or a
// reset.
HandleEntry* handleEntry(Handle handle)
{
    if (services.handles.empty())
        resetHandles();
    if (handle < 0 || handle >= static_cast<Handle>(services.handles.size()) || !services.handles[handle].open)
        return nullptr;
    return &services.handles[handle];
}

// Looks up an open file handle and counts the call on its drive.
DosError enterHandle(Handle handle, HandleEntry*& entry)
{
    entry = handleEntry(handle);
    if (entry == nullptr)
        return DosError::InvalidHandle;
    // A device has drive -1 and skips this check. A volume label handle has a drive, so an
    // injected failure can strike it although it has no file.
    if (entry->drive >= 0) {
        if (auto injected = takeInjectedFailure(entry->drive))
            return answer(entry->drive, Status::hardware(*injected));
    }
    return DosError::None;
}

// A volume label as DOS makes it from a file name: the name and extension
// side by side in the 11 characters of a directory entry, upper case.
std::string labelFromName(const std::string& name)
{
    std::string label = name;
    const auto dot = name.find('.');
    // "BACKUP.001" has its dot at 6, so two spaces fill the name up to 8 and the label is "BACKUP
    // 001". With the dot beyond 8 the name is taken as it stands, dot included, and cut to 11.
    if (dot != std::string::npos && dot <= 8)
        label = name.substr(0, dot) + std::string(8 - dot, ' ') + name.substr(dot + 1);
    label = upper(label.substr(0, 11));
    // A name made only of spaces ends up empty here, and create refuses an empty label.
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
    return label;
}

// Case is ignored because resolved paths keep the case in which they were typed.
bool sameNames(const DrivePath& a, const DrivePath& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// DOS calls count drives from 1 and use 0 for the current one: 3 becomes 2, which is C:. The
// result may be out of range, so callers still have to pass it through driveExists, enterDrive or
// driveKind.
int driveArgument(int drive)
{
    return drive == 0 ? services.currentDrive : drive - 1;
}

}  // namespace

// ---- state ----

void resetServices(int currentDrive)
{
    // The critical-error handlers are left installed; only the handles, the directories and the
    // current drive start afresh.
    resetHandles();
    for (DrivePath& path : services.currentDirectories)
        path.clear();
    services.currentDrive = currentDrive;
}

// The remembered directory belonged to the old medium and need not exist on the new one, so the
// drive goes back to its root. Numbers outside A: to Z: are ignored.
void mediumChanged(int drive)
{
    if (drive >= 0 && drive < 26)
        services.currentDirectories[drive].clear();
}

// ---- shared helpers ----

DosError answer(int drive, const Status& status)
{
    // A hardware error comes before status.error: the handler is told the drive and the error
    // code, and once it returns the caller gets AccessDenied. With no handler installed,
    // AccessDenied is all that is reported.
    if (status.critical) {
        if (services.criticalHandler)
            services.criticalHandler(drive, static_cast<int>(*status.critical));
        return DosError::AccessDenied;
    }
    return status.error;
}

// Works on the text alone and doesn't ask a medium whether the names exist. A path without a
// leading slash starts from the current directory of its own drive: if that is "OLD" on B:, then
// "B:..\X" becomes drive 1 with the single name X.
DosError resolvePath(const std::string& text, ResolvedPath& resolved)
{
    if (text.empty())
        return DosError::PathNotFound;
    std::string rest = text;
    resolved.drive = services.currentDrive;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        resolved.drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    if (!driveExists(resolved.drive))
        return DosError::PathNotFound;
    const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    resolved.path = absolute ? DrivePath{} : services.currentDirectories[resolved.drive];
    std::size_t start = 0;
    // Either slash separates names. A doubled or trailing slash gives an empty name, which is
    // skipped just like ".".
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string name = rest.substr(start, end - start);
        if (name == "..") {
            // At the root, ".." has nothing to remove and stays there.
            if (!resolved.path.empty())
                resolved.path.pop_back();
        } else if (!name.empty() && name != ".") {
            resolved.path.push_back(name);
        }
        start = end + 1;
    }
    return DosError::None;
}

// The order matters: the drive must exist, then an injected failure may end the call, and only
// then is the medium mounted. After an injected failure mounted keeps the value it had.
DosError enterDrive(int drive, std::shared_ptr<Drive>& mounted)
{
    if (!driveExists(drive))
        return DosError::InvalidDrive;
    if (auto injected = takeInjectedFailure(drive))
        return answer(drive, Status::hardware(*injected));
    return answer(drive, mountedDrive(drive, mounted));
}

DosError enterPath(const std::string& text, ResolvedPath& resolved, std::shared_ptr<Drive>& mounted)
{
    if (DosError e = resolvePath(text, resolved); e != DosError::None)
        return e;
    // Entering a drive asks for an injected failure, so a call should come through here once.
    return enterDrive(resolved.drive, mounted);
}

// ---- handlers ----

void installCriticalErrorHandler(CriticalErrorHandler handler)
{
    // The history is one deep. After handlers A, B and C are installed in turn, the first removal
    // brings back B and the second leaves none.
    services.previousCriticalHandler = services.criticalHandler;
    services.criticalHandler = handler;
}

void removeCriticalErrorHandler()
{
    services.criticalHandler = services.previousCriticalHandler;
    services.previousCriticalHandler = nullptr;
}

// ---- drives and directories ----

int currentDrive()
{
    return services.currentDrive;
}

DosError setCurrentDrive(int drive)
{
    // Only existence is checked. The drive isn't entered, so an injected failure can't show up
    // here.
    if (!driveExists(drive))
        return DosError::InvalidDrive;
    services.currentDrive = drive;
    return DosError::None;
}

DosError currentDirectory(int drive, std::string& path)
{
    const int number = driveArgument(drive);
    if (!driveExists(number))
        return DosError::InvalidDrive;
    // The names come from services, yet the drive is entered first, so that a mount error is
    // reported instead of a path.
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterDrive(number, mounted); e != DosError::None)
        return e;
    // Written without drive letter or leading backslash, as DOS gives it: DATA and OLD make
    // "DATA\OLD", and the root is an empty string.
    path.clear();
    for (const std::string& name : services.currentDirectories[number])
        path += (path.empty() ? "" : "\\") + name;
    return DosError::None;
}

DosError changeDirectory(const std::string& path)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    DirEntry entry;
    const Status status = mounted->stat(resolved.path, entry);
    if (status.critical)
        return answer(resolved.drive, status);
    // A file, or a name that can't be found, counts as a missing path. The directory is stored
    // only after this check, so a failed call leaves the old one in force.
    if (!status.ok() || !(entry.attribute & attr::kDirectory))
        return DosError::PathNotFound;
    services.currentDirectories[resolved.drive] = resolved.path;
    return DosError::None;
}

DosError makeDirectory(const std::string& path)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    // An empty path is the root, which can't be made.
    if (resolved.path.empty())
        return DosError::AccessDenied;
    return answer(resolved.drive, mounted->makeDirectory(resolved.path));
}

DosError removeDirectory(const std::string& path)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    // The comparison uses the directory of the drive named in the path, which need not be the
    // current drive. Two empty lists match as well, so the root is refused here while the drive
    // stands at its root.
    if (sameNames(resolved.path, services.currentDirectories[resolved.drive]))
        return DosError::RemoveCurrentDirectory;
    return answer(resolved.drive, mounted->removeDirectory(resolved.path));
}

DosError diskFree(int drive, DiskSpace& space)
{
    const int number = driveArgument(drive);
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterDrive(number, mounted); e != DosError::None)
        return e;
    return answer(number, mounted->diskSpace(space));
}

DosError isDiskette(int drive, bool& diskette)
{
    // Answered from the kind of drive without entering it, so no mount error or injected failure
    // can come back.
    const std::optional<DriveKind> kind = driveKind(driveArgument(drive));
    if (!kind)
        return DosError::InvalidDrive;
    diskette = *kind == DriveKind::Diskette;
    return DosError::None;
}

// ---- files ----

DosError open(const std::string& path, OpenMode mode, Handle& handle)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    HandleEntry entry;
    std::unique_ptr<OpenFile> file;
    const Status status = mounted->open(resolved.path, mode, file);
    if (status.ok()) {
        entry.drive = resolved.drive;
        entry.medium = mounted;
        entry.file = std::move(file);
        return addHandle(std::move(entry), handle);
    }
    // A device name opens the device, unless the drive holds an entry of
    // that name (a host folder may): the user's file is never hidden.
    if (status.error == DosError::FileNotFound && !resolved.path.empty()) {
        // Only the last name is looked at, so a device name counts in whatever folder the path
        // gives. The drive has been entered by now, so even CON fails if its drive does. The entry
        // keeps drive -1, which marks it as a device.
        if (const std::uint16_t device = deviceNamed(resolved.path.back())) {
            entry.deviceInfo = device;
            return addHandle(std::move(entry), handle);
        }
    }
    return answer(resolved.drive, status);
}

DosError create(const std::string& path, std::uint8_t attribute, Handle& handle)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    if (resolved.path.empty())
        return DosError::AccessDenied;
    HandleEntry entry;
    entry.drive = resolved.drive;
    entry.medium = mounted;
    // With this bit the last name of the path becomes the volume label, not a file. An existing
    // label is refused and has to be removed first with deleteWithFcb. The handle that comes back
    // has no file behind it.
    if (attribute & attr::kVolumeLabel) {
        std::string existing;
        if (DosError e = answer(resolved.drive, mounted->volumeLabel(existing)); e != DosError::None)
            return e;
        const std::string label = labelFromName(resolved.path.back());
        if (!existing.empty() || label.empty())
            return DosError::AccessDenied;
        if (DosError e = answer(resolved.drive, mounted->setVolumeLabel(label)); e != DosError::None)
            return e;
        return addHandle(std::move(entry), handle);
    }
    // Unlike DOS, a device name here makes an ordinary file: a file being
    // restored under such a name must not vanish into a device.
    const Status status = mounted->create(resolved.path, attribute, entry.file);
    if (!status.ok())
        return answer(resolved.drive, status);
    return addHandle(std::move(entry), handle);
}

DosError read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& moved)
{
    // Cleared before the handle is checked, so a caller sees 0 bytes moved even for an invalid
    // handle.
    moved = 0;
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    if (!entry->file)
        return DosError::None;  // devices and labels read as empty
    return answer(entry->drive, entry->file->read(buffer, moved));
}

DosError write(Handle handle, std::span<const std::uint8_t> buffer, std::size_t& moved)
{
    moved = 0;
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    // Volume label handles land here too: create has already set the label, and whatever is
    // written afterwards is counted and dropped.
    if (!entry->file) {
        moved = buffer.size();  // devices take everything
        return DosError::None;
    }
    return answer(entry->drive, entry->file->write(buffer, moved));
}

DosError seek(Handle handle, std::int64_t offset, SeekOrigin origin, std::uint64_t& position)
{
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    // Devices and labels have no position, so a seek on them succeeds and answers 0.
    if (!entry->file) {
        position = 0;
        return DosError::None;
    }
    return answer(entry->drive, entry->file->seek(offset, origin, position));
}

DosError fileSize(Handle handle, std::uint64_t& size)
{
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    size = 0;
    if (!entry->file)
        return DosError::None;
    std::uint64_t position = 0;
    // The size is found by seeking: note the position, go to the end, then return. At position 100
    // of a 4096-byte file, size becomes 4096 and the next read still starts at 100. Without the
    // return it would start at the end.
    Status status = entry->file->seek(0, SeekOrigin::Current, position);
    if (status.ok())
        status = entry->file->seek(0, SeekOrigin::End, size);
    if (status.ok()) {
        std::uint64_t ignored = 0;
        status = entry->file->seek(static_cast<std::int64_t>(position), SeekOrigin::Start, ignored);
    }
    return answer(entry->drive, status);
}

namespace {

// Takes an open handle's entry out of the table: the handle is gone
// whatever the close answers, as in DOS.
std::optional<HandleEntry> takeHandle(Handle handle)
{
    // Uses handleEntry and not enterHandle, because an injected failure there would return early
    // and leave the handle open.
    HandleEntry* entry = handleEntry(handle);
    if (entry == nullptr)
        return std::nullopt;
    // Moving empties the two pointers but merely copies open and drive, so the slot has to be
    // overwritten before addHandle can reuse it.
    HandleEntry taken = std::move(*entry);
    *entry = HandleEntry{};
    return taken;
}

}  // namespace

DosError close(Handle handle)
{
    std::optional<HandleEntry> taken = takeHandle(handle);
    if (!taken)
        return DosError::InvalidHandle;
    HandleEntry& closing = *taken;
    if (!closing.file)
        return DosError::None;
    // The file is closed even when a hardware error is injected; the result of that close gives
    // way to the injected error.
    if (auto injected = takeInjectedFailure(closing.drive)) {
        closing.file->close();
        return answer(closing.drive, Status::hardware(*injected));
    }
    // An injected refusal discards the file in place of closing it, then reports the refusal, not
    // the result of the discard.
    if (auto refused = takeInjectedCloseFailure(closing.drive)) {
        closing.file->discard();
        return answer(closing.drive, Status::failed(*refused));
    }
    return answer(closing.drive, closing.file->close());
}

DosError discard(Handle handle)
{
    // Frees the handle whatever the outcome, as close does, but asks for no injected failure.
    std::optional<HandleEntry> taken = takeHandle(handle);
    if (!taken)
        return DosError::InvalidHandle;
    HandleEntry& closing = *taken;
    if (!closing.file)
        return DosError::None;
    return answer(closing.drive, closing.file->discard());
}

DosError remove(const std::string& path)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    if (resolved.path.empty())
        return DosError::FileNotFound;
    return answer(resolved.drive, mounted->remove(resolved.path));
}

DosError rename(const std::string& from, const std::string& to)
{
    ResolvedPath source, target;
    // The target is resolved but not entered, so the call asks for an injected failure once, on
    // the source drive. The two drives must be compared here, because the medium's rename receives
    // names without a drive.
    if (DosError e = resolvePath(to, target); e != DosError::None)
        return e;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(from, source, mounted); e != DosError::None)
        return e;
    if (source.drive != target.drive)
        return DosError::NotSameDevice;
    if (source.path.empty() || target.path.empty())
        return DosError::AccessDenied;
    return answer(source.drive, mounted->rename(source.path, target.path));
}

DosError deviceInformation(Handle handle, std::uint16_t& information)
{
    HandleEntry* entry = handleEntry(handle);
    if (entry == nullptr)
        return DosError::InvalidHandle;
    // Bit 7 tells the two apart: a device reports its stored bits, with 80h among them, while a
    // file on C: reports only its drive number, 0002h.
    information = entry->drive < 0 ? entry->deviceInfo : static_cast<std::uint16_t>(entry->drive & 0x3F);
    return DosError::None;
}

DosError getFileTime(Handle handle, std::uint16_t& time, std::uint16_t& date)
{
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    if (!entry->file) {
        time = date = 0;
        return DosError::None;
    }
    return answer(entry->drive, entry->file->getTime(time, date));
}

DosError setFileTime(Handle handle, std::uint16_t time, std::uint16_t date)
{
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    if (!entry->file)
        return DosError::None;
    return answer(entry->drive, entry->file->setTime(time, date));
}

DosError getHostMeta(Handle handle, std::optional<HostMeta>& meta)
{
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    // Devices and labels clear meta and still succeed, so callers must check for a value as well
    // as for an error.
    meta = entry->file ? entry->file->hostMeta() : std::nullopt;
    return DosError::None;
}

DosError setHostMeta(Handle handle, const HostMeta& meta)
{
    HandleEntry* entry = nullptr;
    if (DosError e = enterHandle(handle, entry); e != DosError::None)
        return e;
    if (!entry->file)
        return DosError::None;
    return answer(entry->drive, entry->file->setHostMeta(meta));
}

DosError getAttributes(const std::string& path, std::uint16_t& attribute)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    DirEntry entry;
    if (DosError e = answer(resolved.drive, mounted->stat(resolved.path, entry)); e != DosError::None)
        return e;
    attribute = entry.attribute;
    return DosError::None;
}

DosError trueName(const std::string& path, std::string& stored)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    // Swaps each typed name for the spelling on the medium, from the root down. The first failed
    // lookup ends the loop and the rest stays as typed: "c:\data\new.txt" with a stored DATA but
    // no such file gives "C:\DATA\new.txt".
    DrivePath names = resolved.path;
    for (std::size_t depth = 1; depth <= names.size(); ++depth) {
        DirEntry entry;
        if (!mounted->stat(DrivePath(names.begin(), names.begin() + depth), entry).ok())
            break;
        names[depth - 1] = entry.name;
    }
    stored = std::string(1, static_cast<char>('A' + resolved.drive)) + ":";
    for (const std::string& name : names)
        stored += "\\" + name;
    // The root has no name to bring a backslash with it, so one is added to make "C:\".
    if (names.empty())
        stored += "\\";
    return DosError::None;
}

DosError setAttributes(const std::string& path, std::uint8_t attribute)
{
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterPath(path, resolved, mounted); e != DosError::None)
        return e;
    if (resolved.path.empty())
        return DosError::AccessDenied;
    // Directory and volume label bits are masked off without an error: archive and directory
    // together go on as archive alone.
    const std::uint8_t settable = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
    return answer(resolved.drive, mounted->setAttribute(resolved.path, attribute & settable));
}

// ---- volume labels ----

DosError deleteWithFcb(std::span<const std::uint8_t> fcb)
{
    // An extended file control block has FFh at 0, the attribute at 6, the drive at 7 and eleven
    // name characters from 8, so at least 19 bytes are needed.
    constexpr std::size_t kName = 8, kNameLength = 11;
    if (fcb.size() < kName + kNameLength || fcb[0] != 0xFF)
        return DosError::InvalidFunction;
    // Only the volume label is deleted through a control block here; files
    // are deleted by name (remove).
    if (!(fcb[6] & attr::kVolumeLabel))
        return DosError::InvalidFunction;
    const int drive = fcb[7] == 0 ? services.currentDrive : fcb[7] - 1;
    std::shared_ptr<Drive> mounted;
    if (DosError e = enterDrive(drive, mounted); e != DosError::None)
        return e;
    std::string label;
    if (DosError e = answer(drive, mounted->volumeLabel(label)); e != DosError::None)
        return e;
    if (label.empty())
        return DosError::FileNotFound;
    std::string wanted(fcb.begin() + kName, fcb.begin() + kName + kNameLength);
    // Padded and cut to eleven characters to line up with the fixed field: BACKUP compares as
    // BACKUP and five spaces. Both sides are in upper case, and a '?' in the wanted name matches
    // whatever stands there.
    const std::string have = upper(label + std::string(kNameLength, ' ')).substr(0, kNameLength);
    wanted = upper(wanted);
    for (std::size_t i = 0; i < kNameLength; ++i)
        if (wanted[i] != '?' && wanted[i] != have[i])
            return DosError::FileNotFound;
    return answer(drive, mounted->deleteVolumeLabel());
}

// ---- absolute sectors ----

Status readSectors(int drive, std::uint64_t first, std::uint32_t count, std::span<std::uint8_t> buffer)
{
    // The Status goes straight back without answer(), so the critical-error handler isn't called
    // and the caller can see which hardware error it was.
    if (!driveExists(drive))
        return Status::failed(DosError::InvalidDrive);
    if (auto injected = takeInjectedFailure(drive))
        return Status::hardware(*injected);
    std::shared_ptr<Drive> mounted;
    if (Status s = mountedDrive(drive, mounted); !s.ok())
        return s;
    return mounted->readSectors(first, count, buffer);
}

Status writeSectors(int drive, std::uint64_t first, std::uint32_t count, std::span<const std::uint8_t> buffer)
{
    // Checks in the same order as readSectors, so an injected failure returns before a sector is
    // written.
    if (!driveExists(drive))
        return Status::failed(DosError::InvalidDrive);
    if (auto injected = takeInjectedFailure(drive))
        return Status::hardware(*injected);
    std::shared_ptr<Drive> mounted;
    if (Status s = mountedDrive(drive, mounted); !s.ok())
        return s;
    return mounted->writeSectors(first, count, buffer);
}

std::vector<std::string> flushBuffers()
{
    return flushMountedDrives();
}

}  // namespace platform::dos
