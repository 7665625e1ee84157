#include "core/host.h"

namespace orv {

Host gHost;

}  // namespace orv
