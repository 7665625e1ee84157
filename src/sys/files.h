// Files: descriptors from `open`, reading and writing on them, whole files
// and the path rules every file built-in shares.
#pragma once

#include <string>
#include <string_view>

#include "core/cell.h"

namespace orv {

// The local path a file argument names: a leading "file://" (any case) is
// dropped, then a "/" before a drive letter ("/C:..."). False when the name
// holds a NUL byte, which no file name can.
bool localPath(std::string_view name, std::string& out);
// Reads a path argument (a string) into out; false when it cannot name a file.
Cell* argPath(Cell* arg, std::string& out, bool* valid);

// Names beginning with "http://" given to readFile, writeFile, appendFile and
// deleteFile go here: kind 0 read, 2 write, 3 append, 5 delete; body is the
// text to send; more holds the remaining (unevaluated) HTTP arguments. The
// result is the reply, or nil for a failed request.
bool isUrlName(std::string_view name);
Cell* urlFileRequest(int kind, std::string_view url, std::string_view body, Cell* more);

// The last line read by `readLine`.
const std::string& currentLineText();

}  // namespace orv
