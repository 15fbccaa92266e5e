/*
 * Both functions ignore their arguments and return without any effect.
 */
#include "app/stand_ins.h"

namespace app::standin {

void patchColors(const std::string&, const std::string&) {}

void translateTexts(const std::string&, const std::string&) {}

}  // namespace app::standin
