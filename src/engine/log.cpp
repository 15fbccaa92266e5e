/*
 * Each log line scrolls the message area up one row, then goes on the fixed log row; a file left
 * out is also kept in engineState.notCopied, which the summary counts.
 */
#include "engine/log.h"

#include "engine/engine.h"
#include "state/settings.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace engine {

namespace {

constexpr int kLogRows = 10;

void scrollLog()
{
    ui::scrollRegionUp(ui::kMessageOrigin, kLogRows, ui::messageWidth, app::screenState.normalAttr);
}

}  // namespace

void reportNotCopied(const std::string& path, const std::string& reason)
{
    std::string said = reason;
    // Trailing line ends go before inner ones become blanks: "bad\nsector\n" gives "bad sector".
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
        said.pop_back();
    for (char& c : said)
        if (c == '\n')
            c = ' ';
    // Stored even in quiet mode, when both log lines below are dropped. checkDamage searches for
    // this exact "path: reason" form to avoid a second entry, so change both together.
    engineState.notCopied.push_back(path + ": " + said);
    logProgress(ui::shortened(path));
    logProgress("  not copied: " + said);
}

void logProgress(const std::string& text)
{
    if (app::operationSettings.quiet)
        return;
    scrollLog();
    ui::putLine(text, app::screenState.normalAttr, ui::kSecondMessageOrigin);
}

void logAlways(const std::string& text)
{
    scrollLog();
    ui::putLineAlways(text, app::screenState.normalAttr, ui::kSecondMessageOrigin);
}

}  // namespace engine
