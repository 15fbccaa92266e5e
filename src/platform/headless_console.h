// The console of a run without any terminal (a batch run from cron): nothing
// is shown, and every key read answers Esc, so a dialog that needs an answer
// gives the operation up instead of waiting for ever.
#pragma once

#include "platform/console.h"

namespace platform {

class HeadlessConsole final : public Console {
public:
    bool monochrome() const override { return false; }
    bool hasTerminal() const override { return false; }
    void show(const Cells& cells) override { cells_ = cells; }
    const Cells& shown() const override { return cells_; }
    std::uint16_t readKey() override;
    bool keyPending() override { return false; }
    void setCursor(const CursorState& cursor) override { cursor_ = cursor; }
    CursorState cursor() const override { return cursor_; }
    void sound(int, int) override { }
    void suspend() override { }
    void resume() override { }

private:
    Cells cells_ = blankCells();
    CursorState cursor_{};

    static Cells blankCells();
};

}  // namespace platform
