#include "core/interpreter.h"

namespace orv {

Interpreter gInterp;

}  // namespace orv
