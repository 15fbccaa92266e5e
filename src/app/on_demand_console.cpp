#include "app/on_demand_console.h"

#include "platform/bios_keys.h"
#include "platform/signals.h"

namespace app {

namespace {

constexpr std::uint16_t kBlankCell = 0x0720;  // a blank in light grey on black

}  // namespace

OnDemandConsole::OnDemandConsole(Factory open, std::function<bool()> probeMonochrome)
    : open_(std::move(open)), probeMonochrome_(std::move(probeMonochrome))
{
    blank_.fill(kBlankCell);
}

platform::Console& OnDemandConsole::real()
{
    if (!real_) {
        real_ = open_();
        real_->setCursor(cursor_);
    }
    return *real_;
}

bool OnDemandConsole::monochrome() const
{
    return real_ ? real_->monochrome() : probeMonochrome_();
}

bool OnDemandConsole::endingUnopened() const
{
    return !real_ && platform::endRequest() != 0;
}

void OnDemandConsole::show(const platform::Cells& cells)
{
    // A refresh that shows nothing new (a quiet run draws nothing) leaves the
    // terminal to the user; so does everything once the program is ending.
    if (!real_ && (cells == blank_ || endingUnopened()))
        return;
    real().show(cells);
}

const platform::Cells& OnDemandConsole::shown() const
{
    return real_ ? real_->shown() : blank_;
}

std::uint16_t OnDemandConsole::readKey()
{
    // A program asked to end answers a question it never showed with Esc,
    // as a run without a terminal does, rather than open a terminal that may
    // be gone.
    if (endingUnopened())
        return platform::key::Esc;
    return real().readKey();
}

bool OnDemandConsole::keyPending()
{
    return real_ && real_->keyPending();
}

void OnDemandConsole::setCursor(const platform::CursorState& cursor)
{
    if (real_)
        real_->setCursor(cursor);
    else
        cursor_ = cursor;
}

platform::CursorState OnDemandConsole::cursor() const
{
    return real_ ? real_->cursor() : cursor_;
}

void OnDemandConsole::sound(int frequencyHz, int milliseconds)
{
    if (!endingUnopened())
        real().sound(frequencyHz, milliseconds);
}

void OnDemandConsole::suspend()
{
    if (real_)
        real_->suspend();
}

void OnDemandConsole::resume()
{
    if (real_)
        real_->resume();
}

}  // namespace app
