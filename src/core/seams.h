// Functions the core calls that live in other folders. They are linked in,
// not installed at run time; declaring them here keeps the core free of
// lib/, front/ and print/ headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

struct Cell;

// lib/arith.cpp: the script-visible random generator (0..32767).
int nextRandom();

// lib/bigint.cpp: big-integer conversions (false when out of range).
bool bigintCellToInt64(const Cell* c, int64_t* out);
double bigintCellToDouble(const Cell* c);

// lib/lists.cpp: a list's cached links are stale after an edit.
void listChanged(Cell* list);

// print/printer.cpp: appends the printed form of c.
void printCell(std::string& out, const Cell* c, bool quoteStrings);
// print/output.cpp: writes an error report to the console's error stream.
void writeErrorReport(const char* bytes, size_t n);
// print/output.cpp: appends to the session log file.
void writeToLog(const char* bytes, size_t n);

// front/loader.cpp: set when `silent` asks the REPL to skip the next result.
extern bool gSilentResult;

// lib/regex.cpp: whether name matches a regex pattern string (options as
// scripts pass them).
bool nameMatchesPattern(std::string_view name, const Cell* pattern, int options);

// lib/indexing.cpp: implicit indexing, a list, string or number in head
// position with arguments (owned result).
Cell* indexValue(Cell* head, Cell* args);

}  // namespace orv
