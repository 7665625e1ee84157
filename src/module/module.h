// Module files: recognising and loading them.
#pragma once
#include "platform/startup.h"

#include <string>

#include "core/cell.h"
#include "core/symbol.h"

namespace orv {

// True for a path ending in ".orvm" (any case) whose file starts with a
// container node holding at least one child.
bool isModuleFile(const std::string& path);
// Reads a module file or an executable with linked containers: registers its
// resources and runs its programs in ctx (null: MAIN). Owned result, or null
// (message printed) when the file cannot be read.
Cell* loadContainer(const std::string& path, Symbol* ctx);
// Host services: a module file named by load/require (null when the path
// names none), and the programs linked into the running executable.
Cell* loadModuleFile(const std::string& path, Symbol* ctx);
ORV_STARTUP void startLinkedPrograms();

}  // namespace orv
