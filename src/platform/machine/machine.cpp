#include "platform/machine/machine.h"

#include "platform/fat/fat_drive.h"
#include "platform/fat/fat_format.h"
#include "platform/host/host_drive.h"
#include "platform/optical/optical_drive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace platform {

namespace {

struct MachineDrive {
    DriveSpec spec;
    int medium = 1;  // the number for "{n}", or 1 + the index into spec.media
    std::shared_ptr<Drive> mounted;
    CriticalError injected = CriticalError::GeneralFailure;
    int injectedCalls = 0;
    std::optional<DosError> injectedClose;
};

std::array<std::optional<MachineDrive>, 26> machineDrives;

MachineDrive* machineDrive(int drive)
{
    if (drive < 0 || drive >= static_cast<int>(machineDrives.size()) || !machineDrives[drive])
        return nullptr;
    return &*machineDrives[drive];
}

bool numbered(const DriveSpec& spec)
{
    return spec.media.size() == 1 && spec.media[0].find("{n}") != std::string::npos;
}

std::string mediumPath(const MachineDrive& d)
{
    if (!numbered(d.spec))
        return d.spec.media[static_cast<std::size_t>(d.medium - 1)];
    std::string path = d.spec.media[0];
    const std::string number = std::to_string(d.medium);
    for (auto at = path.find("{n}"); at != std::string::npos; at = path.find("{n}", at + number.size()))
        path.replace(at, 3, number);
    return path;
}

// FNV-1a: a stable short name for a drive's store file.
std::string storeName(const std::string& root)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : root) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.attr", static_cast<unsigned long long>(hash));
    return name;
}

// A medium nobody has used yet: no image, or an image whose first sector
// is still all zeros (never formatted).
bool blankMedium(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<char, 512> sector{};
    in.read(sector.data(), sector.size());
    return std::all_of(sector.begin(), sector.end(), [](char c) { return c == 0; });
}

void makeParentDirectory(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
}

// The host paths of every diskette image and optical volume the machine
// names, none of which a fixed disk may show.
MediumPaths allMedia()
{
    MediumPaths media;
    for (const auto& d : machineDrives)
        if (d && d->spec.kind != DriveKind::Fixed)
            media.insert(media.end(), d->spec.media.begin(), d->spec.media.end());
    return media;
}

Status mount(MachineDrive& d)
{
    const std::string path = mediumPath(d);
    std::unique_ptr<Drive> drive;
    Status status = Status::hardware(CriticalError::DriveNotReady);
    switch (d.spec.kind) {
    case DriveKind::Fixed: {
        std::error_code error;
        const auto root = std::filesystem::weakly_canonical(path, error);
        const std::string data = platformDataDirectory();
        status =
            makeHostDrive(path, data + "/fixed/" + storeName(error ? path : root.string()), data, allMedia(), drive);
        break;
    }
    case DriveKind::Diskette:
        // A numbered diskette is made blank (unformatted) when first
        // addressed; a plain path without a file is an empty drive.
        if (numbered(d.spec)) {
            makeParentDirectory(path);
            fat::makeBlankImage(path, d.spec.mediumSize);
        }
        drive = std::make_unique<fat::FatDrive>(path);
        status = Status::done();
        break;
    case DriveKind::Optical:
        makeParentDirectory(path);
        status = optical::makeOpticalDrive(path, d.spec.mediumSize, drive);
        break;
    }
    if (status.ok())
        d.mounted = std::move(drive);
    return status;
}

}  // namespace

int setMachineDrives(const MachineConfig& config)
{
    flushMountedDrives();
    for (auto& d : machineDrives)
        d.reset();
    int current = -1;
    for (const DriveSpec& spec : config.drives) {
        const int index = spec.letter - 'A';
        if (index < 0 || index >= 26 || spec.media.empty())
            continue;
        machineDrives[index].emplace();
        machineDrives[index]->spec = spec;
        if (spec.kind == DriveKind::Fixed && (current < 0 || spec.letter == 'C'))
            current = index;
    }
    // Without a fixed disk, the first drive there is.
    for (int index = 0; current < 0 && index < 26; ++index)
        if (machineDrives[index])
            current = index;
    return current < 0 ? 2 : current;
}

bool driveExists(int drive)
{
    return machineDrive(drive) != nullptr;
}

std::optional<DriveKind> driveKind(int drive)
{
    const MachineDrive* d = machineDrive(drive);
    return d ? std::optional<DriveKind>(d->spec.kind) : std::nullopt;
}

Status mountedDrive(int drive, std::shared_ptr<Drive>& mounted)
{
    MachineDrive* d = machineDrive(drive);
    if (d == nullptr)
        return Status::failed(DosError::InvalidDrive);
    if (!d->mounted) {
        if (Status s = mount(*d); !s.ok())
            return s;
    }
    mounted = d->mounted;
    return Status::done();
}

void resetDrive(int drive)
{
    if (MachineDrive* d = machineDrive(drive)) {
        if (d->mounted)
            d->mounted->flush();
        d->mounted.reset();
    }
}

namespace {

// The drive's optical disc, mounted; null for any other medium.
optical::OpticalDrive* mountedOptical(int drive, std::shared_ptr<Drive>& mounted)
{
    if (!mountedDrive(drive, mounted).ok())
        return nullptr;
    return dynamic_cast<optical::OpticalDrive*>(mounted.get());
}

}  // namespace

std::string mediumDamage(int drive)
{
    std::shared_ptr<Drive> mounted;
    optical::OpticalDrive* optical = mountedOptical(drive, mounted);
    return optical ? optical::damageDescription(optical->volume().scan()) : "";
}

std::string readDamage(int drive)
{
    std::shared_ptr<Drive> mounted;
    optical::OpticalDrive* optical = mountedOptical(drive, mounted);
    if (!optical || optical->volume().lastDataError() == 0)
        return "";
    return "damaged on the disc at byte " + std::to_string(optical->volume().lastDataError());
}

// The discs and diskettes first: a fixed disk's store saves archive stamps
// that count a file as backed up, which must never reach stable storage
// before the copy it counts on. When a disc or diskette could not be
// flushed, no stamps are saved (a later flush saves them).
std::vector<std::string> flushMountedDrives()
{
    std::vector<std::string> failures;
    for (const bool fixed : {false, true}) {
        const bool mediaFailed = !failures.empty();
        for (std::size_t index = 0; index < machineDrives.size(); ++index) {
            auto& d = machineDrives[index];
            if (!d || !d->mounted || (d->spec.kind == DriveKind::Fixed) != fixed)
                continue;
            const std::string letter = std::string{static_cast<char>('A' + index)} + ": ";
            if (mediaFailed) {
                failures.push_back(letter + "the archive stamps were not saved, as a medium could not be written");
                continue;
            }
            if (d->mounted->flush().ok())
                continue;
            const std::string said = d->mounted->flushFailure();
            failures.push_back(letter + (said.empty() ? "could not be written to stable storage" : said));
        }
    }
    return failures;
}

std::string changeMedium(int drive)
{
    MachineDrive* d = machineDrive(drive);
    if (d == nullptr || (!numbered(d->spec) && d->spec.media.size() < 2))
        return "";
    resetDrive(drive);
    if (numbered(d->spec)) {
        // The next number, a fresh blank medium past the last one; from a
        // medium still blank, back to the first.
        const std::string current = mediumPath(*d);
        ++d->medium;
        if (!std::filesystem::exists(mediumPath(*d)) && blankMedium(current))
            d->medium = 1;
    } else {
        d->medium = d->medium % static_cast<int>(d->spec.media.size()) + 1;
    }
    return std::string(1, static_cast<char>('A' + drive)) + ": " +
           std::filesystem::path(mediumPath(*d)).filename().string();
}

std::string currentMediumPath(int drive)
{
    const MachineDrive* d = machineDrive(drive);
    return d ? mediumPath(*d) : std::string();
}

void injectFailure(int drive, CriticalError code, int calls)
{
    if (MachineDrive* d = machineDrive(drive)) {
        d->injected = code;
        d->injectedCalls = calls;
    }
}

std::optional<CriticalError> takeInjectedFailure(int drive)
{
    MachineDrive* d = machineDrive(drive);
    if (d == nullptr || d->injectedCalls <= 0)
        return std::nullopt;
    --d->injectedCalls;
    return d->injected;
}

void injectCloseFailure(int drive, DosError error)
{
    if (MachineDrive* d = machineDrive(drive))
        d->injectedClose = error;
}

std::optional<DosError> takeInjectedCloseFailure(int drive)
{
    MachineDrive* d = machineDrive(drive);
    return d == nullptr ? std::nullopt : std::exchange(d->injectedClose, std::nullopt);
}

}  // namespace platform
