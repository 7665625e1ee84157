#include "core/settings.h"

namespace orv {

Settings gSettings;

}  // namespace orv
