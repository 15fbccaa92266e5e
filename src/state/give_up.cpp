/*
 * Turns each way of giving up into its own exception type.
 */
#include "state/give_up.h"

#include "state/critical.h"

#include <utility>

namespace app {

void abandonOperation()
{
    throw OperationAbandoned{};
}

void skipFile(std::string reason)
{
    throw FileSkipped{std::move(reason)};
}

void exitProgram(int code)
{
    // Comes before the throw, since nothing after it runs.
    disk::removeHandlers();
    throw ProgramExit{code};
}

}  // namespace app
