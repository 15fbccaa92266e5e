#include "engine/copy.h"
#include "platform/disc_names.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "disk/dialog.h"
#include "disk/disk.h"
#include "engine/engine.h"
#include "engine/krimp_access.h"
#include "engine/log.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "state/critical.h"
#include "state/give_up.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace engine {

namespace {

using platform::DosError;
namespace dos = platform::dos;

constexpr int kFooterRow = 23;
constexpr int kFilecountColumn = 11;
constexpr int kDiskspaceBlankColumn = 54;
constexpr int kDiskspaceBlankCells = 12;
constexpr int kDiskspaceColumn = 57;
constexpr std::size_t kLargestPiece = 65024;
constexpr std::size_t kPieceStep = 4096;
constexpr int kPieceSizes = 16;
constexpr std::size_t kSmallestPiece = 512;

// A message at the message origin, and "Press any key to continue.." some
// rows below it, visible even in quiet mode; then a key.
void showAndWait(int messageNumber, int rowsToPrompt)
{
    ui::putLineAlways(ui::message(messageNumber), app::screenState.normalAttr, ui::kMessageOrigin);
    ui::putLineAlways(ui::message(0), app::screenState.normalAttr,
                      ui::kMessageOrigin + rowsToPrompt * platform::kScreenColumns);
    ui::refreshScreen();
    ui::readKey();
}

std::uint64_t targetFreeBytes()
{
    std::uint64_t bytes = 0;
    disk::diskFree(targetDriveNumber(), bytes);
    return bytes;
}

// The free space for the nine cells under "Diskspace": the bytes while nine
// digits hold them (a free space of 0 leaves the field blank), else the
// figure in K, M, G or T (units of 1024, as machine.conf counts) in eight
// digits and the unit's letter. The figure is cut down, never rounded up:
// it never shows more room than there is.
std::string diskspaceFigure(std::uint64_t freeBytes)
{
    constexpr std::uint64_t kLargestInBytes = 999'999'999;
    constexpr std::uint64_t kLargestWithUnit = 99'999'999;
    if (freeBytes <= kLargestInBytes)
        return disk::formatText("%9.0llu", static_cast<unsigned long long>(freeBytes));
    std::uint64_t figure = freeBytes;
    char unit = 'K';
    for (const char larger : {'K', 'M', 'G', 'T'}) {
        figure >>= 10;
        unit = larger;
        if (figure <= kLargestWithUnit)
            break;
    }
    return disk::formatText("%8llu%c", static_cast<unsigned long long>(figure), unit);
}

void showProgress(const std::string& path)
{
    const EngineState& e = engineState;
    const std::uint8_t attr = app::screenState.normalAttr;
    ui::drawStatisticsFooter();
    ui::drawSpaceGauge(e.targetCapacity, e.targetFree);
    logProgress(ui::shortened(path));
    ui::putLine(disk::formatText("%d", e.filesProcessed), attr, ui::cellIndex(kFooterRow, kFilecountColumn));
    // The blanks after the size wipe out the digits of a longer previous one.
    ui::putLine(disk::formatText("%llu           ", static_cast<unsigned long long>(e.fileSize)), attr,
                ui::cellIndex(kFooterRow, ui::barLabels[1].cell % platform::kScreenColumns));
    ui::putText(' ', -kDiskspaceBlankCells, attr, ui::cellIndex(kFooterRow, kDiskspaceBlankColumn));
    ui::putLine(diskspaceFigure(e.targetFree), attr, ui::cellIndex(kFooterRow, kDiskspaceColumn));
    ui::refreshScreen();
}

// Waits for a key and answers whether it was Esc; in quiet mode the screen
// kept when the dialog opened is put back first.
bool waitKeyIsEscape()
{
    const std::uint16_t key = ui::readKey();
    disk::restoreQuietScreen();
    return disk::isEscape(key);
}

// The host's metadata go with the date and time, where the source's medium
// has them: the target's medium keeps what it can of them. A copy gives them
// before its data, so that an optical disc keeps their room.
void takeHostMeta(dos::Handle from, dos::Handle to)
{
    std::optional<platform::HostMeta> meta;
    if (dos::getHostMeta(from, meta) == DosError::None && meta)
        dos::setHostMeta(to, *meta);
}

// The source's date and time go to a target the copy has just written: its
// entry is written when it is closed anyway.
void takeSourceTime(dos::Handle from, dos::Handle to)
{
    std::uint16_t time = 0, date = 0;
    if (disk::getFileTime(from, time, date) == DosError::None)
        disk::setFileTime(to, time, date);
}

// The same for a target already whole on its medium (the codec's), which is
// only touched when its stamp differs: setting an unchanged one would make
// the medium write again. Its host metadata are the source's too (an
// optical disc keeps them only with a version it records).
void copyTime(dos::Handle from, dos::Handle to)
{
    takeHostMeta(from, to);
    std::uint16_t time = 0, date = 0, targetTime = 0, targetDate = 0;
    if (disk::getFileTime(from, time, date) != DosError::None)
        return;
    if (disk::getFileTime(to, targetTime, targetDate) == DosError::None && targetTime == time && targetDate == date)
        return;
    disk::setFileTime(to, time, date);
}

bool startsCompacted(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == kKrimpSignature[0] && bytes[1] == kKrimpSignature[1];
}

// Whether the form alone sends the file through the codec: a Backup in KRIMP
// form compacts every file over 1000 bytes.
bool formCompacts()
{
    const app::OperationSettings& s = app::operationSettings;
    return s.function == app::kFunctionBackup && s.form == app::kFormKrimp &&
           engineState.fileSize > kSmallestCompactedFile;
}

RoomAnswer answerOfDiskFull(const std::string& targetPath)
{
    return disk::handleDiskFull(targetPath) == 1 ? RoomAnswer::CopyAgain : RoomAnswer::Skip;
}

// Copies the source to the target: `piece` bytes of it are already in the
// copy buffer (its first read), the rest follows. A read shorter than asked
// ends the file, as every drive fills a read up to the file's end. False
// when the target took fewer bytes than given (a full disk).
bool copyData(dos::Handle source, dos::Handle target, std::size_t piece, const std::string& sourcePath)
{
    std::uint8_t* buffer = engineState.copyBuffer.get();
    for (;;) {
        if (piece > 0 && !writeChunk(target, {buffer, piece}))
            return false;
        if (piece < engineState.copyPiece)
            return true;
        piece = readChunk(source, {buffer, engineState.copyPiece}, sourcePath);
    }
}

// One attempt at the file. CopyAgain when the whole copy must start again on
// the diskette now in the drive.
RoomAnswer copyOnce(const std::string& path)
{
    EngineState& e = engineState;
    checkBreak();
    allocateCopyBuffer();
    std::optional<dos::File> opened = openSource(path);
    if (!opened)
        return RoomAnswer::Skip;
    dos::File& source = *opened;
    if (rejectDevice(source, path))
        return RoomAnswer::Skip;
    dos::fileSize(source.handle(), e.fileSize);
    e.targetFree = targetFreeBytes();
    showProgress(path);

    std::string targetPath = targetPathOf(path);
    // Which way the file goes: through the codec (compacted in a Backup,
    // expanded in a Retrieve) or copied as it is. A retrieve expands every
    // file that starts with the signature, so a Backup compacts every source
    // that starts with it, whatever the form and size: stored as it is, it
    // would come back "expanded" into something else. The first read of a
    // plain copy shows the signature.
    bool viaCodec = formCompacts();
    std::size_t firstPiece = 0;
    if (!viaCodec) {
        firstPiece = readChunk(source.handle(), {e.copyBuffer.get(), e.copyPiece}, path);
        viaCodec = startsCompacted({e.copyBuffer.get(), firstPiece});
    }

    const RoomAnswer room = checkRoom(targetPath, viaCodec);
    if (room != RoomAnswer::GoAhead)
        return room;

    if (viaCodec) {
        source.close();
        e.createAttribute = targetAttribute(e.currentAttribute);
        // The source counts as backed up only once its compacted copy is
        // whole on the target: a failed or given-up compaction keeps the
        // archive bit for the next Incremental Backup.
        if (runKrimpDriver(path, targetPath)) {
            finishAttributes(path, e.currentAttribute);
            const dos::File target = openForRead(targetPath);
            const dos::File again = openForRead(path);
            copyTime(again.handle(), target.handle());
        }
        dropTaken();
        return RoomAnswer::GoAhead;
    }

    e.createAttribute = targetAttribute(e.currentAttribute);
    std::optional<dos::File> created = createTarget(targetPath);
    if (!created)
        return RoomAnswer::Skip;
    // A copy given up (the operation abandoned) discards the target as it
    // goes: it leaves the target as it was before it.
    dos::File& target = *created;
    enterTargetDirectory(targetPath);
    takeHostMeta(source.handle(), target.handle());
    if (!copyData(source.handle(), target.handle(), firstPiece, path)) {
        target.discard();
        source.close();
        const RoomAnswer answer = answerOfDiskFull(targetPath);
        if (answer == RoomAnswer::Skip)
            dropTaken();
        return answer;
    }
    takeSourceTime(source.handle(), target.handle());
    const DosError committed = target.close();
    source.close();
    if (committed != DosError::None) {
        // The target was not committed: the source keeps its archive bit so
        // that the file is not lost to the next Incremental Backup, and a
        // disk error is put to the user, whose retry copies the file again.
        // Any other failure is reported with the files not copied.
        if (disk::checkCriticalError() == 1)
            return RoomAnswer::CopyAgain;
        reportNotCopied(path, "the target could not be written");
        dropTaken();
        return RoomAnswer::Skip;
    }
    finishAttributes(path, e.currentAttribute);
    dropTaken();
    return RoomAnswer::GoAhead;
}

}  // namespace

platform::MemoryBlock allocOrFail(std::size_t size)
{
    platform::MemoryBlock block = platform::allocateBlock(size);
    if (block)
        return block;
    ui::showMainScreenForMessage();
    showAndWait(47, 1);
    app::abandonOperation();
}

void checkBreak()
{
    // Asked to end from outside: no one may be there to answer a question.
    if (platform::endRequest() != 0)
        app::abandonOperation();
    if (!disk::breakRequested)
        return;
    disk::breakRequested = 0;
    ui::drawMainScreenAlways();
    showAndWait(24, 3);
    app::abandonOperation();
}

int targetDriveNumber()
{
    return app::driveLetter(app::operationSettings.dest) - 'A' + 1;
}

void copyFile(const std::string& path)
{
    EngineState& e = engineState;
    e.fileInHand = path;
    // A damaged version of a disc is lost, not the run: the copy leaves it
    // out (its target as it was) and goes on with the next file.
    const bool retrieving = app::operationSettings.function == app::kFunctionRetrieve && e.sourceIsOptical;
    std::optional<disk::SkipDamagedFile> skippable;
    if (retrieving)
        skippable.emplace(app::driveLetter(app::operationSettings.source) - 'A');
    try {
        while (copyOnce(path) == RoomAnswer::CopyAgain) {
        }
    } catch (const app::FileSkipped& skipped) {
        reportNotCopied(path, skipped.reason);
        dropTaken();
    }
    e.fileInHand.clear();
}

std::string targetPathOf(const std::string& sourcePath)
{
    // An optical disc shows a name that ends in "[n]" with a mark, so that
    // "[n]" always names a version (drive.h). From the disc, a last name's
    // version tag says which version to read and the copy takes the file's
    // own name; every name loses its mark. To the disc, every name gets the
    // mark it needs. Brackets on other media are part of the name.
    const bool fromDisc = engineState.sourceIsOptical;
    const bool toDisc = engineState.targetKind == TargetKind::Optical;
    const std::size_t root = sourcePath.find('\\');
    std::string target = sourcePath.substr(0, root == std::string::npos ? root : root + 1);  // "C:\\"
    if (!target.empty())
        target[0] = app::driveLetter(app::operationSettings.dest);
    if (root == std::string::npos)
        return target;
    std::size_t start = root + 1;
    while (start <= sourcePath.size()) {
        const std::size_t end = std::min(sourcePath.find('\\', start), sourcePath.size());
        std::string name = sourcePath.substr(start, end - start);
        if (fromDisc) {
            const auto tag = end == sourcePath.size() ? platform::splitVersionTag(name) : std::nullopt;
            name = platform::storedDiscName(tag ? tag->first : name);
        }
        if (toDisc)
            name = platform::shownDiscName(name);
        target += name;
        if (end < sourcePath.size())
            target += '\\';
        start = end + 1;
    }
    return target;
}

RoomAnswer checkRoom(const std::string& targetPath, bool viaCodec)
{
    EngineState& e = engineState;
    if (e.targetKind == TargetKind::Optical)
        e.targetFree += e.targetFree / 200;  // counted 0.5 % higher
    if (viaCodec || e.fileSize < e.targetFree)
        return RoomAnswer::GoAhead;
    if (e.targetKind == TargetKind::Ordinary) {
        // A file of that name gives its space back when it is replaced.
        const std::uint64_t existing = disk::existingFileSize(targetPath);
        if (existing != 0 && e.fileSize <= e.targetFree + existing)
            return RoomAnswer::GoAhead;
    }
    return answerOfDiskFull(targetPath);
}

bool rejectDevice(dos::File& file, const std::string& path)
{
    std::uint16_t information = 0;
    if (dos::deviceInformation(file.handle(), information) != DosError::None || !(information & 0x80))
        return false;
    file.close();
    ui::playTune(ui::attentionTune);
    ui::showMainScreenForMessage();
    disk::putRow(1, ui::message(98));
    disk::putRow(2, ui::message(99));
    disk::putRow(3, ui::message(0));
    disk::putRow(6, ui::shortened(path));
    ui::refreshScreen();
    if (waitKeyIsEscape())
        app::abandonOperation();
    return true;
}

void allocateCopyBuffer()
{
    EngineState& e = engineState;
    if (e.copyBuffer)
        return;
    std::size_t size = kLargestPiece;
    for (int i = 0; i < kPieceSizes; ++i, size -= kPieceStep) {
        if ((e.copyBuffer = platform::allocateBlock(size))) {
            e.copyPiece = size;
            return;
        }
    }
    e.copyBuffer = allocOrFail(kSmallestPiece);
    e.copyPiece = kSmallestPiece;
}

void enterTargetDirectory(const std::string& targetPath)
{
    std::string directory = targetPath.substr(0, targetPath.rfind('\\'));
    if (directory.size() == 2)
        directory += '\\';  // the root: "C:\"
    std::string& last = engineState.lastTargetDirectory;
    const auto sameIgnoringCase = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return ui::upperCase(static_cast<std::uint8_t>(x)) == ui::upperCase(static_cast<std::uint8_t>(y));
               });
    };
    if (sameIgnoringCase(directory, last))
        return;
    dos::changeDirectory(directory);
    last = directory;
}

std::uint8_t targetAttribute(std::uint16_t sourceAttribute)
{
    return static_cast<std::uint8_t>(sourceAttribute & ~platform::attr::kArchive);
}

void finishAttributes(const std::string& sourcePath, std::uint16_t attribute)
{
    EngineState& e = engineState;
    ++e.filesCopied;
    e.bytesCopied += e.fileSize;
    e.createAttribute = targetAttribute(attribute);
    if (app::operationSettings.function == app::kFunctionBackup && !e.sourceIsOptical)
        disk::setAttributes(sourcePath, e.createAttribute);
}

std::size_t readChunk(dos::Handle handle, std::span<std::uint8_t> buffer, const std::string& sourcePath)
{
    const std::int64_t n = disk::retried([&] { return disk::dosRead(handle, buffer); });
    if (n >= 0)
        return static_cast<std::size_t>(n);
    ui::showMainScreenForMessage();
    logAlways(ui::shortened(sourcePath));
    logAlways(disk::text(17));
    logAlways(disk::text(18));
    ui::refreshScreen();
    waitKeyIsEscape();
    app::abandonOperation();
}

bool writeChunk(dos::Handle target, std::span<const std::uint8_t> buffer)
{
    return disk::retried([&] { return disk::dosWrite(target, buffer); }) == static_cast<std::int64_t>(buffer.size());
}

namespace {

DosError openRetried(const std::string& path, dos::File& file)
{
    return disk::retried([&] { return dos::open(path, platform::OpenMode::Read, file); });
}

[[noreturn]] void reportOpenFailure(const std::string& path, DosError error)
{
    ui::showMainScreenForMessage();
    logAlways(ui::shortened(path));
    switch (error) {
    case DosError::FileNotFound:
    case DosError::PathNotFound: logAlways(disk::text(49)); break;
    case DosError::TooManyOpenFiles: logAlways(disk::text(48)); break;
    default: logAlways(""); break;
    }
    logAlways(disk::text(18));
    ui::refreshScreen();
    waitKeyIsEscape();
    app::abandonOperation();
}

}  // namespace

dos::File openForRead(const std::string& path)
{
    dos::File file;
    const DosError error = openRetried(path, file);
    if (error != DosError::None)
        reportOpenFailure(path, error);
    return file;
}

std::optional<dos::File> openSource(const std::string& path)
{
    dos::File file;
    const DosError error = openRetried(path, file);
    if (error == DosError::None)
        return file;
    if (error != DosError::AccessDenied)
        reportOpenFailure(path, error);
    reportNotCopied(path, "cannot be read (access denied)");
    return std::nullopt;
}

}  // namespace engine
