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

// Zero means not given; packDate refuses a zero month or day and any year before 1980.
struct BatchDate {
    int month = 0;
    int day = 0;
    int year = 0;
};

// What the words asked for beyond the settings themselves.
struct Seen {
    BatchDate date;
    bool all = false;  // /TYPE ALL
    bool updated = false;  // /TYPE UPDATED
    bool incremental = false;  // /TYPE INCREMENTAL
};

// Applies one keyword and its value. Answers why the value is refused, or
// nothing when it is taken.
std::optional<std::string> applyValue(const std::string& keyword, const std::string& value, Seen& seen)
{
    OperationSettings& s = operationSettings;
    const std::string named = keyword + " " + value + ": ";
    if (keyword == "/TYPE") {
        seen.all = value == "ALL";
        seen.updated = value == "UPDATED";
        seen.incremental = value == "INCREMENTAL";
        if (value == "INCREMENTAL")
            s.type = kTypeIncremental;
        else if (value == "ALL")
            s.type = kTypeAllFiles;
        else if (value == "UPDATED")
            s.type = kTypeRetrieveUpdated;
        else if (value == "LIST")
            s.type = kTypeListOfFiles;
        else
            return named + "not INCREMENTAL, ALL, UPDATED or LIST";
        return std::nullopt;
    }
    if (keyword == "/FORM") {
        if (value == "NORMAL")
            s.form = kFormNormal;
        else if (value == "COMPRESS")
            s.form = kFormKrimp;
        else
            return named + "not NORMAL or COMPRESS";
        return std::nullopt;
    }
    if (keyword == "/LISTTYPE") {
        if (value == "INCREMENTAL")
            s.listType = kListIncremental;
        else if (value == "DATE")
            s.listType = kListSinceDate;
        else
            return named + "not INCREMENTAL or DATE";
        return std::nullopt;
    }
    if (keyword == "/SOURCE" || keyword == "/DEST") {
        if (value.size() > kDriveWordMax)
            return named + "not a drive (a letter and a colon)";
        (keyword == "/SOURCE" ? s.source : s.dest) = value;
        return std::nullopt;
    }
    if (keyword == "/LISTFILE") {
        if (value.size() > kListFileMax)
            return "/LISTFILE: longer than " + std::to_string(kListFileMax) + " characters";
        s.listFile = value;
        return std::nullopt;
    }
    int& number = keyword == "/MONTH" ? seen.date.month : keyword == "/DAY" ? seen.date.day : seen.date.year;
    if (const std::optional<int> parsed = parseDecimal(value))
        number = *parsed;
    return std::nullopt;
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

// Steps through the words. Answers why the command is refused (the word it
// stopped at), or nothing when every word was taken.
std::optional<std::string> parseWords(const std::vector<std::string>& words, Seen& seen)
{
    OperationSettings& s = operationSettings;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "/BACKUP")
            s.function = kFunctionBackup;
        else if (word == "/RETRIEVE")
            s.function = kFunctionRetrieve;
        else if (word == "/QUIET")
            s.quiet = true;
        else if (takesValue(word)) {
            if (i + 1 == words.size())
                return word + ": no value after it";
            if (std::optional<std::string> refused = applyValue(word, words[i + 1], seen))
                return refused;
            ++i;
        } else
            return word + ": not a batch word";
    }
    // Retrieve numbers its types differently: ALL and INCREMENTAL both select
    // Retrieve All files (0), UPDATED Retrieve Updated files (1), which a
    // backup does not have.
    if (s.function == kFunctionRetrieve && (seen.all || seen.incremental))
        s.type = kTypeRetrieveAll;
    if (s.function == kFunctionBackup && seen.updated)
        return "/TYPE UPDATED: only with /RETRIEVE";
    const BatchDate& d = seen.date;
    if (s.listType == kListSinceDate && !packDate(d.month, d.day, d.year, s.sinceDate))
        return "/MONTH " + std::to_string(d.month) + " /DAY " + std::to_string(d.day) + " /YEAR " +
               std::to_string(d.year) + ": not a date from 1980 to 2099";
    return std::nullopt;
}

// The word an incomplete command lacks, or nothing when it can run.
std::optional<std::string> missingWord()
{
    const OperationSettings& s = operationSettings;
    if (s.type == kTypeListOfFiles) {
        if (s.listFile.empty())
            return "no /LISTFILE";
        if (s.dest.empty())
            return "no /DEST";
    } else {
        if (s.source.empty())
            return "no /SOURCE";
        if (s.dest.empty())
            return "no /DEST";
    }
    if (s.listType == kListSinceDate && s.sinceDate == 0)
        return "no /MONTH, /DAY and /YEAR for /LISTTYPE DATE";
    return std::nullopt;
}

}  // namespace

bool parseBatchCommand(const std::vector<std::string>& words)
{
    const bool quiet = operationSettings.quiet;
    operationSettings = OperationSettings{};
    operationSettings.quiet = quiet;
    operationSettings.batch = true;
    Seen seen;
    std::optional<std::string> refused = parseWords(words, seen);
    if (!refused)
        refused = missingWord();
    if (!refused) {
        // Retrieve All files replaces every file on the target, also one
        // edited since the backup; a user who typed INCREMENTAL may have
        // meant the files that changed.
        if (operationSettings.function == kFunctionRetrieve && seen.incremental)
            platform::printAfterScreen(stderr,
                                       "qelvoran: warning: /RETRIEVE /TYPE INCREMENTAL retrieves all files "
                                       "and replaces files changed since the backup; /TYPE UPDATED "
                                       "retrieves only files newer than those on the target\n");
        return true;
    }
    platform::printAfterScreen(stdout, std::string(ui::message(104)) + "\n");
    platform::printAfterScreen(stderr, "qelvoran: " + *refused + "\n");
    return false;
}

bool validateBatchSettings()
{
    return missingWord().has_value();
}

}  // namespace app
