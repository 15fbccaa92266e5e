// A console that takes the terminal only when the program first shows
// something or reads a key. A batch command line that is refused, or a run
// that never draws, prints its messages on the plain terminal instead of on
// a screen that vanishes when the program ends.
#pragma once

#include <functional>
#include <memory>

#include "platform/console.h"

namespace app {

class OnDemandConsole final : public platform::Console {
public:
    using Factory = std::function<std::unique_ptr<platform::Console>()>;

    // `open` makes the real console; `probeMonochrome` answers monochrome()
    // before it is open, without touching the terminal.
    OnDemandConsole(Factory open, std::function<bool()> probeMonochrome);

    bool isOpen() const { return real_ != nullptr; }

    bool monochrome() const override;
    void show(const platform::Cells& cells) override;
    const platform::Cells& shown() const override;
    std::uint16_t readKey() override;
    bool keyPending() override;
    void setCursor(const platform::CursorState& cursor) override;
    platform::CursorState cursor() const override;
    void sound(int frequencyHz, int milliseconds) override;
    void suspend() override;
    void resume() override;

private:
    platform::Console& real();
    // Not yet open, and the program was asked to end (a signal, the terminal
    // gone): the terminal is not taken any more.
    bool endingUnopened() const;

    Factory open_;
    std::function<bool()> probeMonochrome_;
    std::unique_ptr<platform::Console> real_;
    platform::Cells blank_{};
    platform::CursorState cursor_{};
};

}  // namespace app
