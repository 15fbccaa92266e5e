#include "platform/terminal/terminal_console.h"

#include "platform/bios_keys.h"
#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/terminal/terminfo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace platform {

namespace {

// The PC's colour numbers in curses' order (the PC counts blue, green, cyan,
// red; curses red, green, yellow, blue).
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How long an announcement covers the program's last row when the terminal
// has no row of its own for the status line.
constexpr std::chrono::milliseconds kAnnouncement{2000};

// The media key has no BIOS key code; it never reaches the program. Nor do
// the marks the terminal puts around a paste.
constexpr std::uint16_t kMediaKey = 0xFFFF;
constexpr std::uint16_t kPasteStart = 0xFFFE;
constexpr std::uint16_t kPasteEnd = 0xFFFD;

// The terminal's sequences for the keys the program needs beyond curses'
// standard key set (xterm's encoding, which most terminals and tmux use).
// The terminal description may know them under a code of its own; otherwise
// they are taught to curses under codes above any it hands out.
struct ExtraSequence {
    const char* sequence;
    std::uint16_t biosKey;
};
constexpr ExtraSequence kExtraSequences[] = {
    {"\033[1;5D", key::CtrlLeft},
    {"\033[1;5C", key::CtrlRight},
    {"\033[1;5S", kMediaKey},
    {"\033O5S", kMediaKey},
    // Home and End as terminal multiplexers and consoles send them whatever
    // the terminal type says.
    {"\033[1~", key::Home},
    {"\033[4~", key::End},
    {"\033[H", key::Home},
    {"\033[F", key::End},
    {"\033[200~", kPasteStart},
    {"\033[201~", kPasteEnd},
};

// Pair numbers are arranged so that pair 0 (which curses keeps for the
// default colours) is light grey on black, the PC's attribute 07h. With 16
// colours every foreground has pairs of its own; with 8, bright shows as bold.
short pairFor(int foreground, int background, bool sixteenColours)
{
    if (sixteenColours)
        return static_cast<short>(background * 16 + (foreground ^ 7));
    return static_cast<short>(background * 8 + ((foreground & 7) ^ 7));
}

// Defines the colour pairs; answers whether the terminal shows 16 colours.
bool initPalette()
{
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const bool sixteen = COLORS >= 16 && COLOR_PAIRS >= 128;
    const int foregrounds = sixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < foregrounds; ++foreground) {
            const short pair = pairFor(foreground, background, sixteen);
            if (pair == 0)
                continue;
            const short color = static_cast<short>(kCursesColor[foreground & 7] + (foreground & 8));
            init_pair(pair, color, kCursesColor[background]);
        }
    }
    return sixteen;
}

// A cell's rendering: the code page 437 character, the curses attributes and
// the pair. The blink bit (7) is ignored.
struct Rendering {
    std::uint8_t character;
    attr_t attributes;
    short pair;
};

Rendering renderColour(std::uint8_t character, std::uint8_t attribute, bool sixteenColours)
{
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    attr_t attributes = A_NORMAL;
    if (!sixteenColours && (foreground & 8))
        attributes |= A_BOLD;
    return {character, attributes, pairFor(foreground, background, sixteenColours)};
}

// The monochrome adapter's reading of an attribute: 70h reverse, 01h
// underline, 00h invisible, bit 3 bright, everything else normal.
Rendering renderMonochrome(std::uint8_t character, std::uint8_t attribute)
{
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    attr_t attributes = (attribute & 0x08) ? A_BOLD : A_NORMAL;
    if (background == 7 && foreground == 0)
        attributes |= A_REVERSE;
    else if (background == 0 && foreground == 1)
        attributes |= A_UNDERLINE;
    else if (background == 0 && foreground == 0)
        character = ' ';
    return {character, attributes, 0};
}

// The characters of code page 437 that the terminal's line-drawing set
// (VT100's, named by the letters of the terminfo acsc string) can stand in
// for. Double and single lines alike become its single lines.
struct LineDrawing {
    char acs;
    std::u32string_view glyphs;
};
constexpr LineDrawing kLineDrawing[] = {
    {'q', U"─═"},   {'x', U"│║"},   {'l', U"┌╔╒╓"}, {'k', U"┐╗╕╖"}, {'m', U"└╚╘╙"}, {'j', U"┘╝╛╜"}, {'t', U"├╠╞╟"},
    {'u', U"┤╣╡╢"}, {'w', U"┬╦╤╥"}, {'v', U"┴╩╧╨"}, {'n', U"┼╬╪╫"}, {'0', U"█▌▐"},  {'a', U"░▒▓"},  {'s', U"▄"},
    {'o', U"▀"},    {'~', U"•∙·"},  {'f', U"°"},    {'g', U"±"},    {'y', U"≤"},    {'z', U"≥"},    {'{', U"π"},
    {'}', U"£"},    {'+', U"→►"},   {',', U"←◄"},   {'-', U"↑▲"},   {'.', U"↓▼"},
};

bool localeCanWrite(char32_t c)
{
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, static_cast<wchar_t>(c), &state) != static_cast<std::size_t>(-1);
}

// How one character is written to this terminal: as itself when the locale's
// character set has it (any character in a UTF-8 locale), else as the
// terminal's line-drawing character, which curses answers in plain ASCII
// (+, -, |) when the terminal has none, else as '?'. So frames, gauges and
// rules show in the C locale too.
TerminalGlyph glyphFor(char32_t c)
{
    if (localeCanWrite(c))
        return {static_cast<wchar_t>(c), false};
    for (const LineDrawing& drawing : kLineDrawing) {
        if (drawing.glyphs.find(c) == std::u32string_view::npos)
            continue;
        const chtype acs = NCURSES_ACS(drawing.acs);
        return {static_cast<wchar_t>(acs & A_CHARTEXT), (acs & A_ALTCHARSET) != 0};
    }
    return {L'?', false};
}

}  // namespace

std::optional<std::string> terminalProblem()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return "the interactive mode needs a terminal (standard input and output are not one).";
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return "the terminal type is unknown (TERM is not set or is \"dumb\").";
    if (!terminalTypeKnown())
        return "the terminal type \"" + std::string(term) + "\" (TERM) is not known to this system.";
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return "cannot read the size of the terminal.";
    if (size.ws_col < kScreenColumns || size.ws_row < kScreenRows) {
        char text[160];
        std::snprintf(text, sizeof text, "the terminal has %u x %u characters; it needs at least %d x %d.", size.ws_col,
                      size.ws_row, kScreenColumns, kScreenRows);
        return std::string(text);
    }
    return std::nullopt;
}

TerminalConsole::TerminalConsole()
{
    // Only the character type follows the user's locale, for the UTF-8
    // output; numbers keep the C locale's format.
    std::setlocale(LC_CTYPE, "");
    if (newterm(nullptr, stdout, stdin) == nullptr)
        throw std::runtime_error("cannot open the terminal");
    setTerminalTaken(true);
    cbreak();  // not raw: Ctrl-C still raises SIGINT
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    leaveok(stdscr, FALSE);
    int nextCode = KEY_MAX + 1;
    for (const ExtraSequence& extra : kExtraSequences) {
        int code = key_defined(extra.sequence);
        if (code <= 0) {
            code = nextCode++;
            define_key(extra.sequence, code);
        }
        extraKeys_[code] = extra.biosKey;
    }
    extraKeys_[KEY_F(28)] = kMediaKey;  // Ctrl-F4 where the terminal names it F28
    for (std::size_t byte = 0; byte < glyphs_.size(); ++byte)
        glyphs_[byte] = glyphFor(kCp437ToUnicode[byte]);
    pasteOn_ = capability("BE");
    pasteOff_ = capability("BD");
    setBracketedPaste(true);
    monochrome_ = !has_colors();
    if (!monochrome_)
        sixteenColours_ = initPalette();
    cells_.fill(0x0720);
    cursor_.shape = 0x2000;
    curs_set(0);
    draw();
}

TerminalConsole::~TerminalConsole()
{
    if (!suspended_) {
        endwin();
        setBracketedPaste(false);
    }
    setTerminalTaken(false);
}

bool TerminalConsole::monochrome() const
{
    return monochrome_;
}

void TerminalConsole::show(const Cells& cells)
{
    cells_ = cells;
    draw();
}

const Cells& TerminalConsole::shown() const
{
    return cells_;
}

void TerminalConsole::draw()
{
    if (suspended_)
        return;
    for (int cell = 0; cell < kScreenCells; ++cell) {
        const std::uint8_t character = cells_[cell] & 0xFF;
        const std::uint8_t attribute = cells_[cell] >> 8;
        const Rendering r =
            monochrome_ ? renderMonochrome(character, attribute) : renderColour(character, attribute, sixteenColours_);
        const TerminalGlyph glyph = glyphs_[r.character];
        const wchar_t text[2] = {glyph.character, L'\0'};
        cchar_t styled;
        setcchar(&styled, text, r.attributes | (glyph.lineDrawing ? A_ALTCHARSET : A_NORMAL), r.pair, nullptr);
        // The last cell of the screen answers an error (the cursor cannot
        // move past it) but is written.
        mvadd_wch(cell / kScreenColumns, cell % kScreenColumns, &styled);
    }
    if (LINES > kScreenRows)
        putStatusLine(kScreenRows, statusLine_);
    else if (announcing())
        putStatusLine(kScreenRows - 1, statusLine_);
    placeCursor();
}

void TerminalConsole::putStatusLine(int row, const std::string& text)
{
    move(row, 0);
    clrtoeol();
    attr_set(A_REVERSE, 0, nullptr);
    addnstr(text.c_str(), std::min(COLS, kScreenColumns));
    attr_set(A_NORMAL, 0, nullptr);
}

void TerminalConsole::setStatusLine(const std::string& text)
{
    statusLine_ = text;
    draw();
}

void TerminalConsole::announce(const std::string& text)
{
    announcedUntil_ = std::chrono::steady_clock::now() + kAnnouncement;
    setStatusLine(text);
}

bool TerminalConsole::announcing() const
{
    return std::chrono::steady_clock::now() < announcedUntil_;
}

void TerminalConsole::placeCursor()
{
    if (suspended_)
        return;
    const bool hidden = (cursor_.shape & 0x2000) != 0;
    curs_set(hidden ? 0 : 1);
    move(cursor_.position >> 8, cursor_.position & 0xFF);
    refresh();
}

std::optional<std::uint16_t> TerminalConsole::nextWaitingKey()
{
    timeout(0);
    for (;;) {
        wint_t input = 0;
        const int kind = get_wch(&input);
        if (kind == ERR)
            return std::nullopt;
        if (const auto code = translate(kind, static_cast<std::uint32_t>(input)))
            return code;
    }
}

std::optional<std::uint16_t> TerminalConsole::translate(int kind, std::uint32_t input)
{
    if (kind == KEY_CODE_YES) {
        const int code = static_cast<int>(input);
        switch (code) {
        case KEY_UP: return key::Up;
        case KEY_DOWN: return key::Down;
        case KEY_LEFT: return key::Left;
        case KEY_RIGHT: return key::Right;
        case KEY_HOME: return key::Home;
        case KEY_END: return key::End;
        case KEY_PPAGE: return key::PageUp;
        case KEY_NPAGE: return key::PageDown;
        case KEY_IC: return key::Insert;
        case KEY_DC: return key::Delete;
        case KEY_BACKSPACE: return key::Backspace;
        case KEY_ENTER: return key::Enter;
        case KEY_BTAB: return key::ShiftTab;
        case KEY_RESIZE:
            clearok(stdscr, TRUE);
            draw();
            return std::nullopt;
        default: break;
        }
        if (const auto extra = extraKeys_.find(code); extra != extraKeys_.end()) {
            switch (extra->second) {
            case kMediaKey:
                if (onMediaKey)
                    onMediaKey();
                return std::nullopt;
            case kPasteStart:
            case kPasteEnd: return std::nullopt;
            default: return extra->second;
            }
        }
        if (code >= KEY_F(1) && code <= KEY_F(12))
            return key::function(code - KEY_F0);
        return std::nullopt;
    }
    switch (input) {
    case 0x1B: return translateEscape();
    case L'\r':
    case L'\n': return key::Enter;
    case 0x7F:
    case 0x08: return key::Backspace;
    default: break;
    }
    const int byte = unicodeToCp437(static_cast<char32_t>(input));
    if (byte < 0)
        return std::nullopt;  // a character the PC cannot type
    return key::forChar(static_cast<unsigned char>(byte));
}

std::optional<std::uint16_t> TerminalConsole::translateEscape()
{
    // What arrives with an Esc at once is one key: Alt with a letter (the
    // terminal sends Esc and the letter), or an escape sequence curses does
    // not know (a key this terminal description lacks), which is dropped
    // whole rather than read as an Esc that gives a dialog up. A lone Esc
    // has nothing behind it.
    wint_t next = 0;
    int kind = get_wch(&next);
    if (kind == OK && (next == L'[' || next == L'O')) {
        const wint_t introducer = next;
        kind = get_wch(&next);
        if (kind == ERR)  // nothing behind it: Alt-O (Alt-[ is dropped)
            return introducer == L'O' ? std::optional(key::forAltLetter('O')) : std::nullopt;
        while (kind == OK && !(next >= 0x40 && next <= 0x7E))
            kind = get_wch(&next);  // up to the final character of the sequence
        if (kind == KEY_CODE_YES)
            ungetch(static_cast<int>(next));
        return std::nullopt;
    }
    if (kind == OK && next < 0x80 && std::isalpha(static_cast<int>(next)))
        return key::forAltLetter(static_cast<char>(next));
    if (kind == OK)
        unget_wch(static_cast<wchar_t>(next));
    else if (kind == KEY_CODE_YES)
        ungetch(static_cast<int>(next));
    return key::Esc;
}

void TerminalConsole::waitForInput()
{
    // An announcement over the program's last row is taken away when its
    // moment is over.
    int timeout = -1;
    if (LINES <= kScreenRows && announcing()) {
        const auto left = announcedUntil_ - std::chrono::steady_clock::now();
        timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
    }
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {endRequestDescriptor(), POLLIN, 0}};
    const int ready = poll(waits, waits[1].fd >= 0 ? 2 : 1, timeout);
    if (ready == 0)
        draw();
    if (ready <= 0)
        return;  // a signal (a resize, Ctrl-C) or the time is up: the caller looks again
    const short input = waits[0].revents;
    int waiting = 0;
    // Readable with nothing to read is the end of the input: the terminal
    // was closed.
    if ((input & (POLLHUP | POLLERR | POLLNVAL)) ||
        ((input & POLLIN) && (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting == 0)))
        requestEnd(kTerminalLost);
}

std::uint16_t TerminalConsole::readKey()
{
    for (;;) {
        std::optional<std::uint16_t> next = std::exchange(pending_, std::nullopt);
        if (!next)
            next = nextWaitingKey();
        if (next)
            return *next;
        if (endRequest() != 0)
            return key::Esc;
        waitForInput();
    }
}

bool TerminalConsole::keyPending()
{
    if (!pending_)
        pending_ = nextWaitingKey();
    return pending_.has_value();
}

void TerminalConsole::setBracketedPaste(bool on)
{
    const std::string& sequence = on ? pasteOn_ : pasteOff_;
    if (sequence.empty())
        return;
    std::fputs(sequence.c_str(), stdout);
    std::fflush(stdout);
}

void TerminalConsole::setCursor(const CursorState& cursor)
{
    cursor_ = cursor;
    placeCursor();
}

CursorState TerminalConsole::cursor() const
{
    return cursor_;
}

void TerminalConsole::sound(int frequencyHz, int)
{
    // The terminal has one sound, the bell. The notes of a tune follow each
    // other closely; one bell stands for the whole tune.
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (frequencyHz > 0 && now - lastBell_ > milliseconds(500)) {
        beep();
        lastBell_ = now;
    }
}

void TerminalConsole::suspend()
{
    if (suspended_)
        return;
    endwin();
    setBracketedPaste(false);
    suspended_ = true;
    setTerminalTaken(false);
}

void TerminalConsole::resume()
{
    if (!suspended_)
        return;
    suspended_ = false;
    setTerminalTaken(true);
    setBracketedPaste(true);
    reset_prog_mode();
    clearok(stdscr, TRUE);
    draw();
}

}  // namespace platform
