// Console line editing: an editable prompt with history and completion,
// used only when standard input and output are terminals.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace orv::platform {

// Candidates completing a word (the word is the text before the cursor back
// to a separator; it may hold dots).
using CompletionSource = void (*)(const std::string& word, std::vector<std::string>& out);

// Starts the editor with the history file (created owner-only, at most
// `historyLimit` entries kept). False when editing is not available.
bool lineEditStart(const std::string& historyPath, int historyLimit, CompletionSource complete);
// Reads one line after the prompt (shown in colour on a terminal): End at
// the end of input (Ctrl-D on an empty line); Interrupted, with the line
// dropped, when a signal arrived while waiting and interrupted() said so.
ReadStatus lineEditRead(const std::string& prompt, std::string& line, bool (*interrupted)());
// Adds an entry to the history and saves the file.
void lineEditRemember(const std::string& entry);
// The user's home directory ("" when unknown).
std::string homeDirectory();

}  // namespace orv::platform
