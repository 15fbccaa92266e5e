#include "listbuilder/list_store.h"

#include <algorithm>

#include "engine/list_file.h"
#include "listbuilder/list_builder.h"
#include "listbuilder/tree.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/file.h"
#include "state/critical.h"
#include "ui/color_table.h"
#include "ui/keyboard.h"
#include "ui/message_table.h"
#include "ui/screen_names.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

namespace listbuilder {

ListStore listStore;

namespace {

namespace dos = platform::dos;

constexpr std::size_t kFirstCapacity = 1024;
constexpr std::size_t kStoreGrowth = 512;
// What one item took on the PC: its text pointer and a 70-byte text.
constexpr std::size_t kItemBytes = sizeof(void*) + 70;
constexpr int kFieldMax = 75;
// The longest path the Add item field takes; it scrolls in its 75 cells.
constexpr int kAddItemMax = 1024;

// The new block is obtained before the old one is let go, so a refused block leaves items, memory
// and itemCapacity as they were.
bool reserveStore(std::size_t capacity)
{
    platform::MemoryBlock memory = platform::allocateBlock(capacity * kItemBytes);
    if (!memory)
        return false;
    listStore.memory = std::move(memory);
    listStore.items.reserve(capacity);
    listStore.itemCapacity = capacity;
    return true;
}

std::uint8_t windowMessageAttr()
{
    return ui::pickColor(ui::COLORWINDOWMSG, ui::MONOWINDOWMSG);
}

void showEditCursor()
{
    ui::setCursor(static_cast<std::uint16_t>(2 << 8 | 3), ui::editCursorShape(), 0);
}

void showWriteError()
{
    ui::clearTopRows();
    ui::drawTopWindow();
    ui::putTopWindowLines(ui::helpLine(28), ui::helpLine(29), ui::message(74));
    ui::refreshScreen();
    ui::readKey();
}

// Asks in the prompt's box whether the file `name`, which is no list file,
// is to be replaced: true for the yes letter.
bool confirmReplace(const std::string& name)
{
    for (const int row : {1, 2})
        ui::putText(' ', -77, windowMessageAttr(), ui::cellIndex(row, 1));
    const char yes = static_cast<char>(ui::answerLetter(ui::Answer::Yes));
    const char no = static_cast<char>(ui::answerLetter(ui::Answer::No));
    ui::putLine(shownName(name, 74), windowMessageAttr(), ui::cellIndex(1, 3));
    ui::putLine(std::string("is not a list file. Replace it? ") + yes + "/" + no, windowMessageAttr(),
                ui::cellIndex(2, 3));
    ui::hideCursor();
    ui::refreshScreen();
    const std::uint8_t answer = ui::upperCase(static_cast<std::uint8_t>(ui::readKey() & 0xFF));
    return answer == static_cast<std::uint8_t>(yes);
}

// Whether the list may be written under `name`: a new name, or a list file
// this program reads (saved again); a folder or a link never, another file
// only when the user says so, as a document typed by mistake would be lost.
bool mayWriteList(const std::string& name)
{
    std::uint16_t attribute = 0;
    const platform::DosError found = dos::getAttributes(name, attribute);
    disk::criticalErrorRecord.pending = 0;
    if (found == platform::DosError::FileNotFound || found == platform::DosError::PathNotFound)
        return true;
    if (found != platform::DosError::None || (attribute & platform::attr::kDirectory) != 0) {
        showWriteError();
        return false;
    }
    return engine::isListFile(name) || confirmReplace(name);
}

// The save or quit prompt: asks for a name until a list file is written or
// the user leaves it empty or presses Esc.
void listPrompt(std::string_view prompt)
{
    saveScreenForPrompt();
    for (;;) {
        ui::clearTopRows();
        showEditCursor();
        for (const int row : {1, 2})
            ui::putText(' ', -77, windowMessageAttr(), ui::cellIndex(row, 1));
        ui::drawFrame(0, 1, 3, 78, ui::pickColor(ui::COLORWINDOW, ui::MONOWINDOW));
        ui::putLine(prompt, windowMessageAttr(), ui::cellIndex(1, 15));
        ui::putLine(">", windowMessageAttr(), ui::cellIndex(2, 2));
        ui::refreshScreen();
        std::string typed;
        if (ui::editLine(typed, kFieldMax, 2, 3, windowMessageAttr(), 0, false) <= 0)
            break;
        // Typed on the PC keyboard in code page 437; host names are UTF-8.
        const std::string name = platform::cp437ToUtf8(typed);
        if (mayWriteList(name) && writeListFile(name) == 1)
            break;
    }
    ui::hideCursor();
    restoreScreenAfterPrompt();
}

// A count below the size is a failure too: DOS reports a full disk by a short write without an
// error code.
bool writeLine(dos::Handle handle, const std::string& line)
{
    const std::string bytes = line + "\r\n";
    std::size_t moved = 0;
    return dos::write(handle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, moved) ==
               platform::DosError::None &&
           moved == bytes.size();
}

// ASCII letters compare without regard to case, as the drives' lookups do.
bool samePath(const std::string& a, const std::string& b)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

// The store's item for the entry of the folder `prefix` (the same version),
// or none.
StoreItem* storedItem(const std::string& prefix, const ListEntry& entry)
{
    const std::string path = prefix + entry.name;
    std::string folder;
    for (StoreItem& item : listStore.items) {
        if (item.isHeader)
            folder = item.prefix;
        else if (item.entry.version == entry.version && samePath(folder + item.entry.name, path))
            return &item;
    }
    return nullptr;
}

}  // namespace

// The result is not tested: without memory itemCapacity stays 0, and the next append tries to
// reserve again.
void prepareListStore()
{
    listStore = {};
    reserveStore(kFirstCapacity);
}

void releaseListStore()
{
    listStore = {};
    directoryList = {};
}

void appendMarkedToStore()
{
    const DirectoryList& list = directoryList;
    if (list.entries.empty())
        return;
    ListStore& store = listStore;
    // An entry the store holds keeps its one item: still marked, it takes
    // the entry as it is now (its annotation); unmarked, it leaves the store.
    // Only what the store lacks is appended, so no entry is written twice.
    std::vector<const ListEntry*> added;
    for (const ListEntry& entry : list.entries) {
        StoreItem* stored = storedItem(list.directoryPrefix, entry);
        if (stored)
            stored->entry = entry;
        else if (entry.mark == kMarked)
            added.push_back(&entry);
    }
    std::erase_if(store.items, [](const StoreItem& item) { return !item.isHeader && item.entry.mark != kMarked; });
    if (!added.empty()) {
        const std::size_t needed = store.items.size() + 1 + added.size();
        if (needed >= store.itemCapacity) {
            const std::size_t extra = std::max(kStoreGrowth, needed - store.itemCapacity);
            if (!reserveStore(store.itemCapacity + extra)) {
                showNoMemory();
                return;
            }
        }
        store.items.push_back({true, list.directoryPrefix, {}});
        for (const ListEntry* entry : added)
            store.items.push_back({false, {}, *entry});
    }
    store.hasEntries =
        std::any_of(store.items.begin(), store.items.end(), [](const StoreItem& item) { return !item.isHeader; });
}

void markStoredEntries()
{
    DirectoryList& list = directoryList;
    for (ListEntry& entry : list.entries) {
        if (const StoreItem* stored = storedItem(list.directoryPrefix, entry)) {
            entry.mark = kMarked;
            entry.annotation = stored->entry.annotation;
        }
    }
}

int addItemByName(const std::string& text)
{
    // "C:\DOS\A.TXT" splits at index 6 into the prefix "C:\DOS\" and the name "A.TXT".
    std::size_t split = text.rfind('\\');
    if (split == std::string::npos || split < 1)
        split = 0;
    // The shared DirectoryList is emptied and reused for the one item, so the entries it held
    // before are gone.
    DirectoryList& list = directoryList;
    if (!resetDirectoryList())
        return 0;
    list.directoryPrefix = text.substr(0, split + 1);
    ListEntry entry;
    entry.name = text.substr(split + 1);
    // Without the mark appendMarkedToStore would pass over the entry.
    entry.mark = kMarked;
    list.entries.push_back(std::move(entry));
    resetListView();
    appendMarkedToStore();
    return 1;
}

void addItemPrompt()
{
    saveScreenForPrompt();
    ui::clearTopRows();
    showEditCursor();
    std::string path = nodePath(treeView.current);
    if (path.size() != 3)
        path += '\\';
    // The field holds code page 437 characters, one a cell.
    const std::string prefilled = ui::nameForScreen(path);
    std::string field = prefilled;
    ui::drawFrame(0, 1, 3, 78, 0x0F);
    // A path longer than the field scrolls in it (the editor shows it).
    if (field.size() < kFieldMax)
        ui::putLine(field, windowMessageAttr(), ui::cellIndex(2, 3));
    ui::putLine(">", windowMessageAttr(), ui::cellIndex(2, 2));
    ui::refreshScreen();
    const int length =
        ui::editScrolledLine(field, kAddItemMax, kFieldMax, 2, 3, windowMessageAttr(), static_cast<int>(field.size()));
    // Nothing typed after the folder's own path names the folder, not a
    // file: Enter then is Esc, and adds no item a backup would stop on.
    if (length > 0 && field != prefilled && field.back() != '\\')
        addItemByName(platform::cp437ToUtf8(field));
    ui::hideCursor();
    restoreScreenAfterPrompt();
}

void saveListPrompt()
{
    listPrompt(ui::message(80));
}

void quitListPrompt()
{
    listPrompt(ui::helpLine(27));
}

std::string listLine(const std::string& prefix, const ListEntry& entry)
{
    const std::string path = prefix + entry.name;
    // The entry's text with the whole name: the name field of 15, and an
    // annotation from character 30 (or one blank after a longer text).
    std::string field = entry.name;
    if (field.size() < kNameField)
        field.resize(kNameField, ' ');
    std::string tag;
    std::string text = field;
    if (entry.version != 0) {
        tag = "[" + std::to_string(entry.version) + "]";
        text = std::string(std::max<int>(kVersionTagField - static_cast<int>(tag.size()), 0), ' ') + field;
        text.insert(0, tag);
    }
    if (!entry.annotation.empty()) {
        // "A.TXT" is padded to 15, then to 30, and the annotation follows. A text of 40 grows to
        // 41, which keeps one blank between.
        text.resize(std::max<std::size_t>(text.size() + 1, kAnnotationStart), ' ');
        text += entry.annotation;
    }
    std::string rest;
    if (entry.version == 0) {
        rest = text.substr(entry.name.size());
    } else {
        // The tag moves behind the name; the blank after the name goes.
        const std::size_t nameAt = std::max<std::size_t>(tag.size(), kVersionTagField);
        // For version 3 of "A.TXT" the tag is "[3]", nameAt is 7 and afterName is 13. The rest is
        // the 4 blanks before the name and the 9 left after it.
        const std::size_t afterName = nameAt + entry.name.size() + 1;
        rest = text.substr(tag.size(), nameAt - tag.size());
        if (afterName < text.size())
            rest += text.substr(afterName);
        // A tag of 7 or more characters has no blanks behind it, so after a long name the
        // annotation could otherwise touch what precedes it.
        if (!rest.empty() && rest[0] != ' ')
            rest.insert(0, 1, ' ');
    }
    return engine::listFileLine(path, tag, rest);
}

int writeListFile(const std::string& name)
{
    dos::File file;
    const bool created = dos::create(name, 0, file) == platform::DosError::None;
    // The box below tells the user; the retry prompt of a hardware error
    // would end the list builder and lose what was marked.
    disk::criticalErrorRecord.pending = 0;
    bool written = created;
    std::string prefix;
    for (const StoreItem& item : listStore.items) {
        if (!written)
            break;
        if (item.isHeader)
            prefix = item.prefix;
        else
            written = writeLine(file.handle(), listLine(prefix, item.entry));
    }
    if (created)
        written = file.close() == platform::DosError::None && written;
    disk::criticalErrorRecord.pending = 0;
    if (written)
        return 1;
    showWriteError();
    return 0;
}

}  // namespace listbuilder
