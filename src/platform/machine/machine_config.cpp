/*
 * Turns the text of a machine description into a MachineConfig and works out where that text and
 * the platform's store live on the host. loadMachineConfig reads the file and hands it to
 * parseMachineConfig, which passes each line through splitWords and parseLine; when there is no
 * file, defaultMachineConfig serves instead. The helpers throw LineError with a bare reason, and
 * parseMachineConfig turns it into a MachineConfigError naming file and line, so the first bad
 * line ends the parse. makeMissingFixedFolders works on a finished configuration and uses its
 * origins to word its messages. Nothing is kept between calls: the environment is read anew each
 * time.
 */
#include "platform/machine/machine_config.h"

#include "platform/fat/fat_format.h"
#include "platform/optical/volume_format.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace platform {

namespace {

std::string homeDirectory()
{
    // An empty HOME counts as unset; the root then stands in, so that paths joined to it still
    // begin with a slash.
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// $name when it is an absolute path, else the fallback under the home folder.
std::string xdgDirectory(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    if (value && *value == '/')
        return value;
    return homeDirectory() + "/" + fallback;
}

// Carries a reason without a position, as the helpers don't know which line they are working on.
// It does not derive from std::exception, so a helper that throws it must be called inside the try
// block of parseMachineConfig.
class LineError {
public:
    std::string reason;
};

// Splits a line into words: blanks separate, '#' at the start of a word
// begins a comment, double quotes keep blanks inside a word.
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // The cast matters: a byte above 127, as in a UTF-8 path, may be a negative char, for
        // which isspace is undefined. The carriage return of a CRLF line counts as a blank too.
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        // Reached only at the start of a word, so the '#' in disk#1.img stays part of the name.
        if (line[i] == '#')
            break;
        std::string word;
        // A quote opens only at the start of a word; further in, it is an ordinary character. The
        // whole path has to be quoted: "~/my discs/a.vol", not ~/"my discs"/a.vol.
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                throw LineError{"a quote is not closed"};
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

// "1440K", "650M", "2G" or plain bytes.
std::uint64_t parseSize(const std::string& text)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // Fifteen digits stay far below the 64-bit limit, so stoull cannot throw out_of_range here.
    if (digits == 0 || digits > 15)
        throw LineError{"a size must be a number with an optional K, M or G: " + text};
    const std::uint64_t value = std::stoull(text.substr(0, digits));
    const std::string suffix = text.substr(digits);
    int shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        throw LineError{"a size must be a number with an optional K, M or G: " + text};
    if (value == 0)
        throw LineError{"a size must not be 0"};
    // Host file offsets are signed 64-bit: a larger size cannot be a file.
    if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) >> shift))
        throw LineError{"the size " + text + " is too large"};
    return value << shift;
}

// Only "~" and "~/..." mean the home folder; "~name/x" is taken as a relative path. The
// normalising is purely textual, so the file need not exist and symbolic links are not resolved:
// "../disks/a.img" against /home/u/.config/qelvoran gives /home/u/.config/disks/a.img.
std::string expandPath(const std::string& path, const std::string& baseDirectory)
{
    std::string expanded = path;
    if (path == "~")
        expanded = homeDirectory();
    else if (path.rfind("~/", 0) == 0)
        expanded = homeDirectory() + path.substr(1);
    else if (path.empty() || path[0] != '/')
        expanded = baseDirectory + "/" + path;
    return std::filesystem::path(expanded).lexically_normal().string();
}

// Needs at least one word, which the caller ensures by skipping empty lines. The kind is settled
// before the remaining words are read, because it decides which option is allowed.
DriveSpec parseLine(const std::vector<std::string>& words, const std::string& baseDirectory)
{
    DriveSpec spec;
    const std::string& letter = words[0];
    if (letter.size() != 2 || letter[1] != ':' || !std::isalpha(static_cast<unsigned char>(letter[0])))
        throw LineError{"a line must begin with a drive letter and a colon, e.g. C:"};
    spec.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    if (words.size() < 3)
        throw LineError{"a drive needs a kind (fixed, diskette or optical) and a path"};
    const std::string& kind = words[1];
    if (kind == "fixed")
        spec.kind = DriveKind::Fixed;
    else if (kind == "diskette")
        spec.kind = DriveKind::Diskette;
    else if (kind == "optical")
        spec.kind = DriveKind::Optical;
    else
        throw LineError{"unknown drive kind '" + kind + "' (fixed, diskette or optical)"};

    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        const auto equals = word.find('=');
        // A slash before the '=' marks a path, so ~/a=b/disk.img is a medium while capacity=650M
        // is an option. A relative name with '=' in it needs a leading "./" to count as a path.
        if (equals == std::string::npos || word.find('/') < equals) {
            spec.media.push_back(expandPath(word, baseDirectory));
            continue;
        }
        const std::string key = word.substr(0, equals);
        if (key == "capacity" && spec.kind == DriveKind::Optical) {
            spec.mediumSize = parseSize(word.substr(equals + 1));
            if (spec.mediumSize < optical::format::kHeaderSize)
                throw LineError{"a capacity must hold at least the disc's header (" +
                                std::to_string(optical::format::kHeaderSize) + " bytes)"};
        } else if (key == "size" && spec.kind == DriveKind::Diskette) {
            spec.mediumSize = parseSize(word.substr(equals + 1));
            // Only a standard diskette can ever be formatted.
            if (!fat::standardGeometry(spec.mediumSize))
                throw LineError{"a diskette size must be a standard one: 360K, 720K, 1200K, 1440K or 2880K"};
        } else {
            throw LineError{"'" + key + "=' does not apply to a " + kind + " drive"};
        }
    }
    // Options alone can satisfy the earlier word count, as in "A: diskette size=1440K", so the
    // paths are checked separately. Later code relies on media having a first element.
    if (spec.media.empty())
        throw LineError{"a drive needs a path"};
    bool numbered = false;
    for (const std::string& medium : spec.media)
        numbered = numbered || medium.find("{n}") != std::string::npos;
    if (numbered && (spec.media.size() > 1 || spec.kind == DriveKind::Fixed))
        throw LineError{"{n} is for a single diskette or optical path"};
    if (spec.kind == DriveKind::Fixed && spec.media.size() > 1)
        throw LineError{"a fixed disk has one folder"};
    // parseSize refuses 0, so 0 here can only mean that no size was given. A fixed disk keeps it.
    if (spec.mediumSize == 0)
        spec.mediumSize = spec.kind == DriveKind::Optical    ? kDefaultOpticalCapacity
                          : spec.kind == DriveKind::Diskette ? kDefaultDisketteSize
                                                             : 0;
    return spec;
}

}  // namespace

std::string machineConfigPath()
{
    return xdgDirectory("XDG_CONFIG_HOME", ".config") + "/qelvoran/machine.conf";
}

std::string platformDataDirectory()
{
    return xdgDirectory("XDG_DATA_HOME", ".local/share") + "/qelvoran";
}

MachineConfig parseMachineConfig(const std::string& text, const std::string& fileName, const std::string& baseDirectory)
{
    MachineConfig config;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count as well, so that the number matches what an editor shows.
        ++number;
        try {
            const std::vector<std::string> words = splitWords(line);
            if (words.empty())
                continue;
            DriveSpec spec = parseLine(words, baseDirectory);
            // Letters are already upper case, so "c:" and "C:" collide here.
            for (const DriveSpec& other : config.drives)
                if (other.letter == spec.letter)
                    throw LineError{std::string("drive ") + spec.letter + ": is described twice"};
            config.origins[spec.letter] = fileName + ":" + std::to_string(number);
            config.drives.push_back(std::move(spec));
        } catch (const LineError& error) {
            throw MachineConfigError(fileName + ":" + std::to_string(number) + ": " + error.reason);
        }
    }
    return config;
}

MachineConfig defaultMachineConfig()
{
    const std::string data = platformDataDirectory();
    std::error_code error;
    std::string current = std::filesystem::current_path(error).string();
    // The current folder may have been deleted or be unreachable; the home folder then becomes C:.
    if (error)
        current = homeDirectory();
    MachineConfig config;
    // No origins are recorded for these drives, which is how makeMissingFixedFolders knows to
    // speak of "the default machine".
    config.drives.push_back({'C', DriveKind::Fixed, {current}, 0});
    config.drives.push_back({'D', DriveKind::Optical, {data + "/D.vol"}, kDefaultOpticalCapacity});
    config.drives.push_back({'A', DriveKind::Diskette, {data + "/A{n}.img"}, kDefaultDisketteSize});
    return config;
}

std::vector<std::string> makeMissingFixedFolders(const MachineConfig& config)
{
    namespace fs = std::filesystem;
    std::vector<std::string> made;
    for (const DriveSpec& spec : config.drives) {
        if (spec.kind != DriveKind::Fixed)
            continue;
        const std::string& folder = spec.media.front();
        const auto origin = config.origins.find(spec.letter);
        const std::string where =
            (origin == config.origins.end() ? std::string("the default machine") : origin->second) +
            ": the folder of drive " + spec.letter + ": (" + folder + ")";
        std::error_code error;
        // The overload with an error code reports a missing folder through the status instead of
        // throwing. Links are followed, so a link to a folder passes as one.
        const fs::file_status status = fs::status(folder, error);
        if (fs::is_directory(status))
            continue;
        if (fs::exists(status))
            throw MachineConfigError(where + " is not a folder; change the line.");
        // Also reached when the status could not be determined, in which case the error from this
        // call is what gets reported.
        fs::create_directories(folder, error);
        if (error)
            throw MachineConfigError(where + " does not exist and cannot be made (" + error.message() +
                                     "); make it or change the line.");
        made.push_back(where + " did not exist; it has been made, empty.");
    }
    return made;
}

MachineConfig loadMachineConfig()
{
    const std::string path = machineConfigPath();
    std::ifstream in(path);
    if (!in) {
        // Tells an absent file from one that exists but cannot be opened. Falling back to the
        // default in the second case would quietly give the user other drives than those
        // described.
        if (::access(path.c_str(), F_OK) == 0)
            throw MachineConfigError(path + ": cannot be read");
        return defaultMachineConfig();
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Relative media paths are resolved beside the description, not against the current directory.
    // An empty file gives a machine without drives, not the default one.
    return parseMachineConfig(text.str(), path, std::filesystem::path(path).parent_path().string());
}

}  // namespace platform
