#include "app/stand_ins.h"

namespace app::standin {

void runListBuilder() {}

void patchColors(const std::string&, const std::string&) {}

void translateTexts(const std::string&, const std::string&) {}

}  // namespace app::standin
