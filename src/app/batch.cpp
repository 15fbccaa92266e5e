#include "app/batch.h"

#include <cstdio>
#include <optional>

#include "app/setup.h"
#include "platform/console.h"
#include "state/settings.h"
#include "ui/message_table.h"

namespace app {

namespace {

// The widest drive word a field holds ("A:"). A longer word is refused rather
// than cut, so that "C:\DATA" is not silently taken as drive C.
constexpr std::size_t kDriveWordMax = 2;

struct BatchDate {
    int month = 0;
    int day = 0;
    int year = 0;
};

// Applies one keyword and its value; false when the value is not allowed.
bool applyValue(const std::string& keyword, const std::string& value, BatchDate& date, bool& allSeen)
{
    OperationSettings& s = operationSettings;
    if (keyword == "/TYPE") {
        if (value == "INCREMENTAL")
            s.type = kTypeIncremental;
        else if (value == "ALL") {
            s.type = kTypeAllFiles;
            allSeen = true;
        } else if (value == "LIST")
            s.type = kTypeListOfFiles;
        else
            return false;
        return true;
    }
    if (keyword == "/FORM") {
        if (value == "NORMAL")
            s.form = kFormNormal;
        else if (value == "COMPRESS")
            s.form = kFormKrimp;
        else
            return false;
        return true;
    }
    if (keyword == "/LISTTYPE") {
        if (value == "INCREMENTAL")
            s.listType = kListIncremental;
        else if (value == "DATE")
            s.listType = kListSinceDate;
        else
            return false;
        return true;
    }
    if (keyword == "/SOURCE" || keyword == "/DEST") {
        if (value.size() > kDriveWordMax)
            return false;
        (keyword == "/SOURCE" ? s.source : s.dest) = value;
        return true;
    }
    if (keyword == "/LISTFILE") {
        if (value.size() > kListFileMax)
            return false;
        s.listFile = value;
        return true;
    }
    int& number = keyword == "/MONTH" ? date.month : keyword == "/DAY" ? date.day : date.year;
    if (const std::optional<int> parsed = parseDecimal(value))
        number = *parsed;
    return true;
}

bool takesValue(const std::string& word)
{
    static const char* const keywords[] = {"/TYPE",     "/FORM",  "/LISTTYPE", "/SOURCE", "/DEST",
                                           "/LISTFILE", "/MONTH", "/DAY",      "/YEAR"};
    for (const char* keyword : keywords) {
        if (word == keyword)
            return true;
    }
    return false;
}

// Steps through the words; false as soon as one is refused.
bool parseWords(const std::vector<std::string>& words)
{
    OperationSettings& s = operationSettings;
    BatchDate date;
    bool allSeen = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "/BACKUP")
            s.function = kFunctionBackup;
        else if (word == "/RETRIEVE")
            s.function = kFunctionRetrieve;
        else if (word == "/QUIET")
            s.quiet = true;
        else if (takesValue(word)) {
            if (i + 1 == words.size() || !applyValue(word, words[i + 1], date, allSeen))
                return false;
            ++i;
        } else
            return false;
    }
    // Retrieve has no "all files" of its own number: both INCREMENTAL and ALL
    // select Retrieve All files.
    if (allSeen && s.function == kFunctionRetrieve)
        s.type = kTypeRetrieveAll;
    if (s.listType == kListSinceDate && !packDate(date.month, date.day, date.year, s.sinceDate))
        return false;
    return true;
}

}  // namespace

bool parseBatchCommand(const std::vector<std::string>& words)
{
    const bool quiet = operationSettings.quiet;
    operationSettings = OperationSettings{};
    operationSettings.quiet = quiet;
    operationSettings.batch = true;
    if (parseWords(words) && !validateBatchSettings())
        return true;
    platform::printAfterScreen(stdout, std::string(ui::message(104)) + "\n");
    return false;
}

bool validateBatchSettings()
{
    const OperationSettings& s = operationSettings;
    if (s.type == kTypeListOfFiles) {
        if (s.listFile.empty() || s.dest.empty())
            return true;
    } else if (s.dest.empty() || s.source.empty()) {
        return true;
    }
    return s.listType == kListSinceDate && s.sinceDate == 0;
}

}  // namespace app
