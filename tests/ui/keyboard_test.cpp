/*
 * Feeds scripted keystrokes to the virtual console and checks what the key readers, the line
 * editor, the cursor calls and the tunes make of them. Tests on the fixture queue their keys first
 * and then call the function under test, which takes them from the script as it waits; a check
 * queued between keys runs at that point and sees the field half typed. One script serves
 * consecutive calls, so each call must use up the keys meant for it and leave the rest. Tests
 * declared without the fixture check the key codes, the letter and code page tables and the
 * headless console.
 */
#include "screen_fixture.h"

#include "platform/cp437.h"
#include "platform/headless_console.h"
#include "ui/keyboard.h"

namespace {

namespace key = ui::key;
using testsupport::cursorColumn;
using testsupport::cursorRow;
using testsupport::cursorVisible;
using testsupport::runScript;
using KeyboardTest = ScreenTest;

TEST_F(KeyboardTest, ReadMenuKeyTranslation)
{
    struct Case {
        std::uint16_t key;
        std::uint16_t menuKey;
    };
    // A menu key is reduced to its character in upper case, without the scan code: 'q' would be
    // 0x51, but as the quit letter it gives 0, the same answer as Esc. The arrows keep their whole
    // code, so a caller can tell them from characters.
    const Case cases[] = {
        {key::Esc, 0},
        {key::forChar('q'), 0},  // the quit answer letter, either case
        {key::forChar('Q'), 0},
        {key::F1, 0},  // extended keys other than the arrows
        {key::Home, 0},
        {key::Enter, 0x0D},
        {key::Left, key::Left},
        {key::Down, key::Down},
        {key::forChar('b'), 'B'},
        {key::forChar('7'), '7'},
        {0x0082, 0x90},  // é as its capital É
    };
    // All keys are queued before the first read, so the second loop holds only if each call takes
    // exactly one key, in order.
    for (const Case& c : cases)
        console.press(c.key);
    for (const Case& c : cases)
        EXPECT_EQ(ui::readMenuKey(), c.menuKey) << std::hex << c.key;
}

TEST_F(KeyboardTest, ReadKeyDropsKeysTypedAheadButReadMenuKeyKeepsThem)
{
    // Keys from typeAhead are already waiting when the key before them is read, while typed ones
    // come at the next wait. So readKey returns 'a', discards 'b' and 'c', and its next call gets
    // 'd'.
    console.type("a").typeAhead(key::forChar('b')).typeAhead(key::forChar('c')).type("d");
    EXPECT_EQ(ui::readKey(), key::forChar('a'));
    EXPECT_EQ(ui::readKey(), key::forChar('d'));

    // With readMenuKey the early 'b' survives: it is pending after 'A', and the second call takes
    // it.
    console.type("a").typeAhead(key::forChar('b'));
    EXPECT_EQ(ui::readMenuKey(), 'A');
    EXPECT_TRUE(ui::keyPending());
    EXPECT_EQ(ui::readMenuKey(), 'B');
    EXPECT_FALSE(ui::keyPending());
}

TEST(UpperCaseTable, LettersAndTheSevenAccentedCapitals)
{
    for (int c = 0; c < 256; ++c) {
        int expected = c >= 'a' && c <= 'z' ? c - 0x20 : c;
        // These are ü, é, ä, å, ç, æ and ö with their capitals in code page 437. Every other code
        // above 'z' must map to itself, even ñ (0xA4), whose capital is 0xA5.
        switch (c) {
        case 0x81: expected = 0x9A; break;
        case 0x82: expected = 0x90; break;
        case 0x84: expected = 0x8E; break;
        case 0x86: expected = 0x8F; break;
        case 0x87: expected = 0x80; break;
        case 0x91: expected = 0x92; break;
        case 0x94: expected = 0x99; break;
        }
        EXPECT_EQ(ui::UpperCaseTable[c], expected) << c;
    }
}

// The editor's field at row 18, column 14, as the drive prompts use it.
struct Edit {
    // The length of the finished text, or -1 when the field was given up.
    int result = 0;
    std::string buffer;
};

// Runs the editor on its own copy of the start text and hands back both the answer and the buffer
// as the editor left it.
Edit edit(int maximum, bool upperCase, std::string buffer = {}, int startLength = 0)
{
    Edit e{0, std::move(buffer)};
    e.result = ui::editLine(e.buffer, maximum, 18, 14, 0x07, startLength, upperCase);
    return e;
}

TEST_F(KeyboardTest, EditLineOneKeystrokeCompletesAFieldOfOne)
{
    console.check([](const testsupport::VirtualConsole& c) {
        EXPECT_TRUE(cursorVisible(c));
        EXPECT_EQ(c.cursor().shape, 0x0607);
        EXPECT_EQ(cursorRow(c), 18);
        EXPECT_EQ(cursorColumn(c), 14);
    });
    // No Enter is queued: a field with a maximum of 1 ends on its first character, while a longer
    // field that is full goes on waiting for Enter.
    console.type("c");
    const Edit e = edit(1, true);
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.buffer, "C");
    EXPECT_EQ(shownText(18, 14, 2), "C ");
    EXPECT_FALSE(cursorVisible(console));
    EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(KeyboardTest, EditLineKeepsToItsMaximumAndTakesCharactersBack)
{
    console
        .type("abcdef")  // the sixth is ignored
        .check([this](const testsupport::VirtualConsole& c) {
            EXPECT_EQ(shownText(18, 14, 6), "abcde ");
            // Five characters fill columns 14 to 18, so the cursor stands at 19. Backspace and
            // Left each take one back, which puts it at 17, and "Z" then makes four characters.
            EXPECT_EQ(cursorColumn(c), 19);
        })
        .press(key::Backspace)
        .press(key::Left)
        .check([this](const testsupport::VirtualConsole& c) {
            EXPECT_EQ(shownText(18, 14, 6), "abc   ");
            EXPECT_EQ(cursorColumn(c), 17);
        })
        .type("Z")
        .press(key::Enter);
    const Edit e = edit(5, false);
    EXPECT_EQ(e.result, 4);
    EXPECT_EQ(e.buffer, "abcZ");
}

TEST_F(KeyboardTest, EditLineGivingUpAnswersMinusOne)
{
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keys;
    };
    // Esc and Enter on an empty field give the same -1, so a caller cannot tell them apart. Taking
    // back from an empty field does nothing and does not end it.
    const Case cases[] = {
        {"Enter on an empty field", {key::Enter}},
        {"Esc", {key::forChar('x'), key::Esc}},
        {"Backspace at the start, then Enter", {key::Backspace, key::Left, key::Enter}},
        {"everything taken back", {key::forChar('x'), key::Backspace, key::Enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::uint16_t k : c.keys)
            console.press(k);
        EXPECT_EQ(edit(10, true).result, -1);
        EXPECT_FALSE(cursorVisible(console));
        // A key left over here would be read by the next case and spoil its result.
        EXPECT_EQ(console.keysLeft(), 0u);
    }
}

TEST_F(KeyboardTest, EditLineUpperCasesOnlyAsciiLettersAndIgnoresControlKeys)
{
    // The editor's upper-casing is narrower than that of readMenuKey: 0x82 stays as it is instead
    // of becoming 0x90. Tab, F1 and Up add nothing, so three characters remain.
    console.press(0x0082).type("a1").press(key::Tab).press(key::F1).press(key::Up).press(key::Enter);
    const Edit e = edit(10, true);
    EXPECT_EQ(e.result, 3);
    EXPECT_EQ(e.buffer,
              "\x82"
              "A1");  // é stays é
}

TEST_F(KeyboardTest, EditLineContinuesAfterTheStartLength)
{
    console.type("x").press(key::Enter);
    // The start length counts towards the result, 2 + 1 = 3, and moves the echo to column 16.
    // Columns 14 and 15 stay blank because the editor does not draw the text it was given.
    const Edit e = edit(10, false, "ab", 2);
    EXPECT_EQ(e.result, 3);
    EXPECT_EQ(e.buffer, "abx");
    EXPECT_EQ(shownText(18, 14, 3), "  x");  // the caller shows the start
}

TEST_F(KeyboardTest, EditLineTakesAPasteOrABurstWholeButQuestionsDropTypeAhead)
{
    // A paste is one act of the user: its characters are not type-ahead.
    console.paste("c:\\lists\\a.lst").press(key::Enter);
    Edit e = edit(100, true);
    EXPECT_EQ(e.buffer, "C:\\LISTS\\A.LST");
    EXPECT_EQ(shownText(18, 14, 15), "C:\\LISTS\\A.LST ");

    // Keys that arrive in a burst while the field reads (an expect script,
    // keystrokes bunched by SSH) are all taken, also after a paste.
    console.press(key::forChar('a')).typeAhead(key::forChar('b')).typeAhead(key::forChar('c')).press(key::Enter);
    EXPECT_EQ(edit(100, false).buffer, "abc");
    console.paste("ab").typeAhead(key::forChar('x')).typeAhead(key::forChar('y')).press(key::Enter);
    EXPECT_EQ(edit(100, false).buffer, "abxy");

    // What is left of a paste when the field ends is not for the next one.
    console.paste("dz").press(key::forChar('e'));
    // "d" completes the field of one and the rest of the paste, "z", is thrown away. The "e" is a
    // separate key press and so reaches the next field.
    EXPECT_EQ(edit(1, true).buffer, "D");
    EXPECT_EQ(edit(1, true).buffer, "E");
    EXPECT_EQ(console.keysLeft(), 0u);

    // Outside a field (a question) a paste or a burst is type-ahead, dropped.
    console.paste("pq").press(key::Enter);
    // readKey takes "p" and drops "q" as type-ahead; Enter, pressed after the paste, is still
    // there for the second call.
    EXPECT_EQ(ui::readKey(), key::forChar('p'));
    EXPECT_EQ(ui::readKey(), key::Enter);
}

TEST_F(KeyboardTest, EditLineEchoesInQuietMode)
{
    app::operationSettings.quiet = true;
    console.type("ab").press(key::Backspace).press(key::Enter);
    const Edit e = edit(10, false);
    app::operationSettings.quiet = false;
    EXPECT_EQ(e.buffer, "a");
    EXPECT_EQ(shownText(18, 14, 2), "a ");
}

TEST_F(KeyboardTest, TheLastQuestionIsTheMessageAreaWhenAKeyWasRead)
{
    // The answer joins the rows of the message area with single spaces and leaves out the empty
    // row between them. It is fixed when the key is read, so the line drawn afterwards does not
    // appear.
    ui::putLineAlways("Insert a diskette", 0x07, ui::kMessageOrigin);
    ui::putLineAlways("Press any key", 0x07, ui::kMessageOrigin + 2 * 80);
    ui::putLineAlways("outside the message width", 0x07, ui::cellIndex(10, 64));
    console.press(key::Esc);
    ui::readKey();
    ui::putLineAlways("drawn after the key", 0x07, ui::kMessageOrigin + 80);
    EXPECT_EQ(ui::lastQuestion(), "Insert a diskette Press any key");
}

TEST_F(KeyboardTest, MonochromeEditCursorShape)
{
    app::screenState.colorDisplay = false;
    console.check([](const testsupport::VirtualConsole& c) { EXPECT_EQ(c.cursor().shape, 0x0B0C); }).press(key::Esc);
    edit(3, false);
}

TEST_F(KeyboardTest, CursorCallsReachTheConsole)
{
    ui::setCursor(0x0305, 0x0607, 0);
    EXPECT_EQ(ui::getCursor().position, 0x0305);
    // Hiding replaces only the shape; the position must survive it.
    ui::hideCursor();
    EXPECT_EQ(ui::getCursor().shape, ui::kHiddenCursor);
    EXPECT_EQ(ui::getCursor().position, 0x0305);
}

TEST_F(KeyboardTest, TunesAndTone)
{
    ui::playTune(ui::attentionTune);
    using Note = testsupport::VirtualConsole::Note;
    EXPECT_EQ(console.notes, (std::vector<Note>{{262, 150}, {523, 300}, {330, 150}, {392, 150}, {523, 150}}));

    console.notes.clear();
    ui::playTune(ui::completionTune);
    ASSERT_EQ(console.notes.size(), 5u);
    EXPECT_EQ(console.notes.front(), (Note{488, 263}));

    // A tune ends at its first note of duration 0.
    console.notes.clear();
    // The last note has values of its own and would be recorded if playing went on past the end
    // note. The end note itself makes no sound.
    const ui::Note shortTune[] = {{10, 440}, {0, 0}, {10, 880}};
    ui::playTune(shortTune);
    EXPECT_EQ(console.notes.size(), 1u);

    console.notes.clear();
    ui::tone(ui::kErrorBeepDivisor);
    // The PC timer runs at about 1193182 Hz, so a count of 65536 gives 18.2 Hz, cut to 18. Divisor
    // 0 therefore needs its own case before any division.
    ui::tone(0);  // the timer's divisor 0 counts 65536
    ASSERT_EQ(console.notes.size(), 2u);
    EXPECT_EQ(console.notes[0].frequencyHz, 198);
    EXPECT_EQ(console.notes[1].frequencyHz, 18);
}

TEST(HeadlessConsole, EveryKeyIsEscSoADialogGivesUp)
{
    platform::HeadlessConsole headless;
    platform::installConsole(&headless);
    // No key is ever pending here, yet a read returns at once with Esc, so code that polls first
    // and code that simply reads both come to an end.
    EXPECT_FALSE(ui::keyPending());
    EXPECT_EQ(ui::readKey(), key::Esc);
    std::string buffer;
    EXPECT_EQ(ui::editLine(buffer, 100, 15, 14, 0x07, 0, true), -1);
    EXPECT_EQ(ui::waitForKeys('C', ui::kEsc, ui::kEsc, ui::kEsc), ui::kEsc);
    // The console is a local object, so it has to be uninstalled before it goes out of scope.
    platform::installConsole(nullptr);
}

TEST(BiosKeys, CharactersCarryTheScanCodeOfTheirKey)
{
    struct Case {
        unsigned char c;
        std::uint16_t code;
    };
    // The high byte is the scan code and the low byte the character: 'q' is 0x10 and 0x71, and 'Q'
    // differs only in the low byte. A character without a key, such as 0x82, has scan code 0.
    const Case cases[] = {
        {'Q', 0x1051},          {'q', 0x1071},    {' ', 0x3920},  {'a', 0x1E61},  {'Z', 0x2C5A},      {'1', 0x0231},
        {'0', 0x0B30},          {'!', 0x0221},    {':', 0x273A},  {'\\', 0x2B5C}, {'\r', key::Enter}, {0x1B, key::Esc},
        {0x08, key::Backspace}, {'\t', key::Tab}, {0x03, 0x2E03}, {0x82, 0x0082},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key::forChar(c.c), c.code) << int(c.c);
    EXPECT_EQ(key::function(10), key::F10);
    // The scan codes of F11 and F12 do not follow on from that of F10, so counting up from F1
    // works only as far as 10.
    EXPECT_EQ(key::function(11), 0x8500);
    EXPECT_EQ(key::function(12), 0x8600);
    // Alt with a letter: the letter key's scan code, no character.
    EXPECT_EQ(key::forAltLetter('a'), 0x1E00);
    EXPECT_EQ(key::forAltLetter('A'), 0x1E00);
    EXPECT_EQ(key::forAltLetter('q'), 0x1000);
    EXPECT_EQ(key::forAltLetter('z'), 0x2C00);
}

TEST(CodePage437, EveryByteRoundTripsThroughUnicode)
{
    for (int b = 1; b < 256; ++b) {
        // Bytes 0 and 0x20 both show as a space, so the way back cannot return both; the loop
        // leaves them out.
        if (b == 0x20)
            continue;
        EXPECT_EQ(platform::unicodeToCp437(platform::kCp437ToUnicode[b]), b) << b;
    }
    EXPECT_EQ(platform::utf8ToCp437("╔═é↑"), "\xC9\xCD\x82\x18");
    EXPECT_EQ(platform::cp437ToUtf8("\xC9\xCD\x82\x18"), "╔═é↑");
    // The explicit length keeps the NUL, which a plain literal would lose as its terminator.
    EXPECT_EQ(platform::cp437ToUtf8(std::string_view("\0", 1)), " ");
}

}  // namespace
