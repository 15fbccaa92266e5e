/*
 * Holds the single definitions of the shared state, starting from its members' defaults.
 */
#include "ui/frame_state.h"

namespace app {

OperationSettings operationSettings;
ScreenState screenState;

}  // namespace app
