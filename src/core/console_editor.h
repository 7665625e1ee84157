// Line editing on the interactive console: history and completion.
#pragma once

namespace orv {

// Makes the REPL read through the line editor when standard input and
// output are terminals; false (nothing changed) otherwise.
bool startConsoleEditing();

}  // namespace orv
