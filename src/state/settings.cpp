/*
 * Defines the two shared records, which start with their member defaults.
 */
#include "state/settings.h"

namespace app {

OperationSettings operationSettings;
ScreenState screenState;

}  // namespace app
