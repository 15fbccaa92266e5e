// Directory searches (INT 21h 4Eh, 4Fh) and DOS's wildcard matching.
#include "platform/dos/dos.h"

#include "platform/dos/dos_internal.h"

#include <cctype>

namespace platform::dos {

namespace {

// The cast keeps bytes from 80h up out of toupper as negative values, for which it is undefined.
char upperAscii(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// "*" any run, "?" any one character; ASCII case ignored.
bool globMatch(const char* name, const char* pattern)
{
    // Matches greedily and remembers only the latest star. On a mismatch the star takes one more
    // character and matching resumes behind it. "ABAC" against "*AC": A matches, B fails against
    // C, so the star takes A, then B, and "AC" matches the rest. An earlier star never needs a
    // retry.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern && (*pattern == '?' || upperAscii(*pattern) == upperAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up here, so what is left of the pattern may only be stars, which match an
    // empty run.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Either name is enough, so a file with a long name is also found by its 8.3 alias.
bool matchesEntry(const DirEntry& entry, const std::string& pattern)
{
    return matchesPattern(entry.name, pattern) ||
           (!entry.shortName.empty() && matchesPattern(entry.shortName, pattern));
}

// Hidden, system and directory entries only when the mask asks for them.
bool maskAllows(std::uint8_t attribute, std::uint8_t mask)
{
    constexpr std::uint8_t kSpecial = attr::kHidden | attr::kSystem | attr::kDirectory;
    // Leaves the special bits the mask did not ask for. A hidden directory (12h) under mask 10h
    // leaves 02h and is refused; read-only and archive bits never count.
    return (attribute & kSpecial & ~mask) == 0;
}

// Copies only the answer fields; the match list and the position stay, so the search can go on.
void fill(SearchRecord& record, const DirEntry& entry)
{
    record.attribute = entry.attribute;
    record.time = entry.time;
    record.date = entry.date;
    record.size = entry.size;
    record.name = entry.name;
    record.shortName = entry.shortName;
}

// "." and ".." answer a pattern made only of wildcards and dots, or their
// own name.
bool dotsMatch(const std::string& dots, const std::string& pattern)
{
    return pattern == dots || pattern.find_first_not_of("*?.") == std::string::npos;
}

}  // namespace

bool matchesPattern(const std::string& name, const std::string& pattern)
{
    if (globMatch(name.c_str(), pattern.c_str()))
        return true;
    // "X.*" also takes a name without an extension, so "*.*" takes every name.
    return pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
           globMatch(name.c_str(), pattern.substr(0, pattern.size() - 2).c_str());
}

// Collects every match at once, the label first, then the dot entries, then the directory's
// entries. findNext only steps through that list, so later changes to the directory do not show in
// a running search.
DosError findFirst(const std::string& pattern, std::uint8_t mask, SearchRecord& record)
{
    // Cleared before anything can fail, so a reused record keeps no matches of its previous
    // search.
    record.matches.clear();
    record.leftOut.clear();
    record.next = 0;
    ResolvedPath resolved;
    std::shared_ptr<Drive> mounted;
    if (DosError e = resolvePath(pattern, resolved); e != DosError::None)
        return e;
    // A pattern ending in a separator has no name to match.
    const char last = pattern.back();
    // The empty test also guards back() and pop_back() below.
    if (resolved.path.empty() || last == '\\' || last == '/' || last == ':')
        return DosError::NoMoreFiles;
    const std::string namePattern = resolved.path.back();
    // From here the path names the directory to search; empty means the root.
    resolved.path.pop_back();
    if (DosError e = enterDrive(resolved.drive, mounted); e != DosError::None)
        return e;

    // The label is offered only in the root, and the name pattern applies to it too.
    if ((mask & attr::kVolumeLabel) && resolved.path.empty()) {
        std::string label;
        if (DosError e = answer(resolved.drive, mounted->volumeLabel(label)); e != DosError::None)
            return e;
        if (!label.empty() && matchesPattern(label, namePattern)) {
            DirEntry entry;
            entry.name = label;
            entry.attribute = attr::kVolumeLabel;
            record.matches.push_back(entry);
        }
    }
    // A mask of exactly 08h asks for the label alone, so the directory is not read; 18h gives
    // both.
    if (mask != attr::kVolumeLabel) {
        std::vector<DirEntry> entries;
        // What was not found here is the directory itself, hence the path error.
        if (DosError e = answer(resolved.drive, mounted->list(resolved.path, entries)); e != DosError::None)
            return e == DosError::FileNotFound ? DosError::PathNotFound : e;
        // The root has no dot entries.
        if ((mask & attr::kDirectory) && !resolved.path.empty()) {
            DirEntry self;
            if (DosError e = answer(resolved.drive, mounted->stat(resolved.path, self)); e != DosError::None)
                return e;
            for (const char* dots : {".", ".."}) {
                if (!dotsMatch(dots, namePattern))
                    continue;
                // Both dot entries take their time and date from the searched directory.
                DirEntry entry = self;
                entry.name = dots;
                entry.shortName.clear();
                entry.attribute = attr::kDirectory;
                entry.size = 0;
                record.matches.push_back(entry);
            }
        }
        for (DirEntry& entry : entries) {
            // Filtering comes first, so leftOut reports only entries this search would otherwise
            // have answered.
            if (!maskAllows(entry.attribute, mask) || !matchesEntry(entry, namePattern))
                continue;
            if (!carriedName(entry.name))
                record.leftOut.push_back({std::move(entry.name), "a name DOS cannot carry"});
            else if (entry.leftOut)
                record.leftOut.push_back({std::move(entry.name), entry.leftOut});
            else
                record.matches.push_back(std::move(entry));
        }
    }
    // With no match at all this answers NoMoreFiles, so an empty result needs no case of its own.
    return findNext(record);
}

DosError findNext(SearchRecord& record)
{
    if (record.next >= record.matches.size())
        return DosError::NoMoreFiles;
    fill(record, record.matches[record.next++]);
    return DosError::None;
}

}  // namespace platform::dos
