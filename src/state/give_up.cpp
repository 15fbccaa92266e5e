#include "state/give_up.h"

#include "state/critical.h"

namespace app {

void abandonOperation()
{
    throw OperationAbandoned{};
}

void exitProgram(int code)
{
    disk::removeHandlers();
    throw ProgramExit{code};
}

}  // namespace app
