/*
 * Expands the file under the cursor into entries for its versions. The first request brings the
 * count, and each later one refills the same query with one version, whose number, attribute, date
 * and time go into a copy of the file's entry. The batch is inserted in one step, then the window
 * is recomputed and redrawn.
 */
#include "listbuilder/versions.h"

#include "listbuilder/file_list.h"
#include "listbuilder/list_builder.h"
#include "optical/driver.h"
#include "optical/versions.h"

namespace listbuilder {

void showVersions()
{
    DirectoryList& list = directoryList;
    ListView& v = listView;
    if (list.entries.empty())
        return;
    const ListEntry file = list.entries[v.cursor];
    const char letter = list.directoryPrefix.empty() ? '\0' : list.directoryPrefix[0];
    const int drive = letter - 'A' + 1;
    if (file.version != 0 || optical::QueryOpticalDrive(drive) != 0) {
        errorBeep();
        return;
    }
    const std::string path = list.directoryPrefix + file.name;
    optical::VersionQuery query = optical::makeVersionQuery(path.size());
    if (!optical::requestVersion(drive, query, path))
        return;
    if (!growDirectoryList(list.entries.size() + query.versionCount)) {
        showNoMemory();
        return;
    }
    std::vector<ListEntry> versions;
    // A refusal part way ends the loop, and the versions gathered so far are still inserted.
    for (int i = 0; i < query.versionCount && optical::requestVersion(drive, query, path); ++i) {
        ListEntry entry = file;
        entry.version = query.versionNumber;
        entry.mark = kUnmarked;
        entry.annotation.clear();
        entry.attribute = query.versionAttribute;
        entry.date = query.versionDate;
        entry.time = query.versionTime;
        versions.push_back(std::move(entry));
    }
    list.entries.insert(list.entries.begin() + v.cursor + 1, versions.begin(), versions.end());
    const int count = entryCount();
    // The span is the distance from the first to the last visible row, so 5 entries give 4.
    v.span = count > kListRows - 1 ? kListRows - 1 : count - 1;
    v.bottom = v.top + v.span;
    drawFileList(0);
}

}  // namespace listbuilder
