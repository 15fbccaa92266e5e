/*
 * Takes one job from its command words to a closed output: the words become settings, the files
 * are opened, a direction is chosen, and the codec runs with callbacks that move bytes and codes
 * through the job. Per-file state lives in a FileJob built anew for each attempt, while the work
 * areas and buffers in the Workspace outlast it. Direction detection consumes input bytes, which
 * it leaves in the FileJob for the encoder or decoder to pick up. A thrown Recovery leads back to
 * KrimpFile, which starts another attempt or gives the file up.
 */
#include "krimp/driver.h"

#include "platform/little_endian.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

namespace krimp {

namespace {

enum class Direction { Automatic, Encode, Decode };

// The two names point into the caller's words and are not copies, so a path changed by
// createTarget reaches the caller and the next attempt. The words must outlive the settings.
struct Settings {
    Direction direction = Direction::Automatic;
    bool messages = true;
    bool replace = false;
    bool progressDigits = false;
    std::string* input = nullptr;
    std::string* output = nullptr;
};

// The throw is reached only if the host's refuseArguments returns. It keeps the noreturn promise,
// on which parseArguments relies when it later dereferences both names.
[[noreturn]] void refuse(Host& host, const std::string& message)
{
    host.errorStream(message);
    host.refuseArguments();
    throw std::logic_error("the host returned from refuseArguments");
}

Settings parseArguments(Host& host, std::span<std::string> vector)
{
    Settings settings;
    bool encode = false;
    bool decode = false;
    bool flagsEnded = false;
    for (std::size_t i = 1; i < vector.size(); ++i) {
        std::string& word = vector[i];
        // Only the first "--" ends the flags; a second one is taken as a file name.
        if (!flagsEnded && word == "--") {
            flagsEnded = true;
            continue;
        }
        // A word with a second "/" is a name: an absolute path needs no "--".
        if (!flagsEnded && !word.empty() && word[0] == '/' && word.find('/', 1) == std::string::npos) {
            // The rest of the word is ignored: "/decode" acts as "/d", while "/tmp" is refused as
            // flag t unless it follows "--". A lone "/" yields the zero character and is refused
            // too.
            const char letter = word.size() > 1 ? word[1] : '\0';
            switch (letter) {
            case 'c': settings.messages = false; break;
            case 'd':
            case 'u': decode = true; break;
            case 'e': encode = true; break;
            case 'n': settings.progressDigits = true; break;
            case 'r': settings.replace = true; break;
            case 'f':
            case 's':
            case 'x': break;
            default:
                refuse(host, "ILLEGAL flag /" + (letter != '\0' ? std::string(1, letter) : std::string()) + "\n\n");
            }
            continue;
        }
        if (settings.input == nullptr) {
            settings.input = &word;
        } else if (settings.output == nullptr) {
            settings.output = &word;
        } else {
            refuse(host, "INVALID arguement list, too many files\n\n");
        }
    }
    // The output is filled only after the input, so this one test also catches a missing input.
    if (settings.output == nullptr) {
        refuse(host, "INVALID arguement list two files not given\n\n");
    }
    if (encode && decode) {
        refuse(host, "ERROR, both encode and decode flag given\n\n");
    }
    settings.direction = encode ? Direction::Encode : decode ? Direction::Decode : Direction::Automatic;
    return settings;
}

void ensureWorkAreas(Host& host, Workspace& space)
{
    if (space.areas) {
        return;
    }
    // The allocation does not throw, so a host that declines and a failed new both leave the
    // pointer empty and end in the same memoryFull call.
    if (host.reserveMemory(sizeof(WorkAreas))) {
        space.areas.reset(new (std::nothrow) WorkAreas);
    }
    if (!space.areas) {
        host.memoryFull();
        throw std::logic_error("the host returned from memoryFull");
    }
}

void reportFailure(Host& host, int code)
{
    char text[64];
    std::snprintf(text, sizeof text, "I/O error %d occured during processing\n", code);
    host.errorStream(text);
}

// The bytes read here are gone from the input, so they are kept in the job. Fewer than 6 bytes
// always mean Encode: a 4-byte file is encoded even if it begins with 0x06 0xFF.
Direction detectDirection(FileJob& job)
{
    const Window first = ReadWindow(job, kHeaderSize);
    if (first.count > 0) {
        job.detectedCount = static_cast<std::size_t>(first.count);
        std::copy_n(first.data, job.detectedCount, job.detected.begin());
    }
    return job.detectedCount == kHeaderSize && isCompacted(job.detected) ? Direction::Decode : Direction::Encode;
}

// One attempt at the file, from opening the input to closing both files.
int processFile(Host& host, Workspace& space, const Settings& settings, int& jobResult)
{
    ensureWorkAreas(host, space);
    // Leaving this function in any way, a thrown Recovery included, destroys the job and closes
    // whatever it still holds open. The next attempt therefore starts with fresh counters.
    FileJob job{host, space, *settings.output};
    // The input is opened before the output is made, so that an input that
    // cannot be read never costs an existing output its contents.
    job.input = host.openInput(*settings.input);
    if (!job.input) {
        return 0;
    }
    job.fileSize = job.input->size();
    job.output = host.createTarget(*settings.output);
    if (!job.output) {
        return 0;
    }
    const std::uint64_t free = host.diskFree(*settings.output);
    // A host may answer with the largest 64-bit value when it cannot tell the free space. Cast
    // directly, that would become -1, a full disk; the clamp makes it the largest positive value.
    space.buffers.freeSpace =
        static_cast<std::int64_t>(std::min<std::uint64_t>(free, std::numeric_limits<std::int64_t>::max()));
    job.progressDigits = settings.progressDigits;
    PrepareBuffers(job);

    Direction direction = settings.direction;
    if (direction == Direction::Automatic) {
        direction = detectDirection(job);
    }
    if (direction == Direction::Encode) {
        if (settings.messages) {
            host.errorStream("Compressing . . . .\n");
        }
        jobResult = EncodeFile(job);
    } else {
        if (settings.messages) {
            host.errorStream("Decompressing . . .\n");
        }
        jobResult = DecodeFile(job);
    }
    return 1;
}

}  // namespace

int EncodeFile(FileJob& job)
{
    WorkAreas& areas = *job.space.areas;
    CodecTables& tables = areas.tables;
    const FileStamp stamp = job.input->getTime().value_or(FileStamp{});
    areas.staging[0] = kSignature0;
    areas.staging[1] = kSignature1;
    platform::putLe16(&areas.staging[2], stamp.time);
    platform::putLe16(&areas.staging[4], stamp.date);
    // The header waits in the staging area and goes out with the first codes. Of the 768 bytes,
    // 762 remain, room for exactly 254 triples of 3 bytes.
    job.stagingCount = kHeaderSize;
    job.codePending = false;

    // Detection has already taken these bytes from the input, so they must open the encoder's
    // queue or the start of the file would be lost. With /e nothing was detected, the count is 0
    // and the queue starts empty.
    std::copy_n(job.detected.begin(), job.detectedCount, areas.byteArea.begin());
    ByteQueue input{areas.byteArea.data(), kByteArea - 1, 0, static_cast<std::uint16_t>(job.detectedCount), false};
    // The code queue sits in the job, not in a local as in DecodeFile, because PutCode reaches it
    // through the job after Encode has returned.
    job.codes = CodeQueue{areas.codeSlots.data(), kCodeSlots - 1, 0, 0};

    InitEncoder(tables.links, tables.chains, tables.state);
    const ByteCallback refill = [&job](ByteQueue& queue) { return RefillBytes(job, queue); };
    const CodeCallback flush = [&job](CodeQueue& queue) { return FlushCodes(job, queue); };
    const CodecResult result = Encode(refill, flush, tables.links, tables.chains, tables.state, input, job.codes);
    if (result != CodecResult::Done) {
        reportFailure(job.host, static_cast<int>(result));
        return static_cast<int>(result);
    }

    // Three codes become five with the end codes; the fifth is dropped and two triples, 6 bytes,
    // are stored. Four codes become six and fill three triples.
    PutCode(job, kEndCode);
    PutCode(job, kEndCode);
    FlushCodes(job, job.codes);
    // The order matters from here: codes into staging, staging into the write buffer, the buffer
    // into the file. Only then is the time set, since a later write would change it again.
    if (job.stagingCount != 0) {
        WriteOrAbort(job, areas.staging.data(), job.stagingCount);
    }
    if (job.progressDigits) {
        job.host.errorStream("\n");
    }
    FlushWrites(job);
    job.output->setTime(stamp);
    job.output.reset();
    return 0;
}

int DecodeFile(FileJob& job)
{
    WorkAreas& areas = *job.space.areas;
    CodecTables& tables = areas.tables;
    job.unpackPending = false;
    ByteQueue output{areas.byteArea.data(), kByteArea - 1, 0, 0, false};
    CodeQueue input{areas.codeSlots.data(), kCodeSlots - 1, 0, 0};

    // The window holds whole triples either way: 768 bytes are 256 triples after detection, and
    // 768 less a 6-byte header are 254 without it.
    const Window first = ReadWindow(job, kDecodeWindow);
    if (first.count < 0) {
        job.host.errorStream("input error\n");
        return static_cast<int>(DecodeResult::InputError);
    }
    std::array<std::uint8_t, kHeaderSize> header = job.detected;
    std::size_t streamStart = 0;
    // Under /d nothing was detected, so the header is still at the front of this window and is
    // checked here. After detection it is already in the job and the window starts with codes.
    if (job.detectedCount == 0) {
        if (first.count < static_cast<std::int64_t>(kHeaderSize)) {
            job.host.errorStream("input file must be at least 6 bytes long\n");
            return static_cast<int>(DecodeResult::TooShort);
        }
        if (!isCompacted({first.data, 2})) {
            job.host.errorStream("This file was not encoded by KRIMPER\n");
            return static_cast<int>(DecodeResult::NotCompacted);
        }
        std::copy_n(first.data, kHeaderSize, header.begin());
        streamStart = kHeaderSize;
    }
    // This points into the read buffer itself, so it holds only until the next ReadWindow call.
    job.window = first.data + streamStart;
    job.windowCount = static_cast<std::size_t>(first.count) - streamStart;
    job.windowPos = 0;
    const FileStamp stamp{platform::readLe16(header, 2), platform::readLe16(header, 4)};

    InitDecoder(tables.links, tables.state);
    const CodeCallback refill = [&job](CodeQueue& queue) { return RefillCodes(job, queue); };
    const ByteCallback flush = [&job](ByteQueue& queue) { return FlushBytes(job, queue); };
    const CodecResult result = Decode(refill, flush, tables.entries, tables.links, tables.state, output, input);
    // Even a failed decode keeps every byte it could restore.
    FlushBytes(job, output);
    FlushWrites(job);
    // A failed decode returns before the stored time is applied, so the partial output keeps the
    // time of its writing.
    if (result != CodecResult::Done) {
        reportFailure(job.host, static_cast<int>(result));
        return static_cast<int>(DecodeResult::CodecFailed);
    }
    job.output->setTime(stamp);
    job.output.reset();
    if (job.progressDigits) {
        job.host.errorStream("\n");
    }
    return 0;
}

int KrimpFile(Host& host, Workspace& space, std::span<std::string> vector, int* jobResult)
{
    const Settings settings = parseArguments(host, vector);
    // Checked before anything is created: an output that may not be replaced
    // is left exactly as it is.
    if (!settings.replace && host.exists(*settings.output)) {
        refuse(host, "Output file exists, specify /r (for replace)\n");
    }
    // The /r flag does not lift this refusal.
    if (host.sameFile(*settings.input, *settings.output)) {
        refuse(host, "Input and output are the same file\n");
    }
    // A Recovery other than 2 falls out of the catch and goes round again, reopening both files
    // from the start. Any other exception, such as one thrown by the host to stop, passes through
    // and leaves *jobResult untouched.
    for (bool again = false;; again = true) {
        if (again) {
            host.touchDrive(*settings.output);
        }
        try {
            int result = 0;
            const int processed = processFile(host, space, settings, result);
            if (jobResult != nullptr) {
                *jobResult = result;
            }
            return processed;
        } catch (const Recovery& recovery) {
            if (recovery.value == 2) {
                if (jobResult != nullptr) {
                    *jobResult = 0;
                }
                return 0;
            }
        }
    }
}

}  // namespace krimp
