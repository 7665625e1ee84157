// Arithmetic, bitwise and comparison operators, the numeric conversions they
// share with other built-ins, and the number side of the value ordering.
#pragma once

#include <cstdint>

#include "core/cell.h"

namespace orv {

// Number conversions by the numeric rules. A non-number raises E_VALUE_EXPECTED naming
// `culprit` (the argument expression); a bigint outside 64 bits raises E_NUMBER_OVERFLOWS.
int64_t valueToInt64(const Cell* v, Cell* culprit);
double valueToDouble(const Cell* v, Cell* culprit);
// Argument readers on these rules: evaluate one argument, return the next.
// readDouble raises E_MISSING_ARGUMENT for a missing argument, readInt64 raises E_VALUE_EXPECTED.
Cell* readInt64(Cell* arg, int64_t* out);
Cell* readDouble(Cell* arg, double* out);
// Floats truncate toward zero; NaN gives 0; beyond the range saturates.
int64_t doubleToInt64(double d);

// A float NaN.
inline bool isNaNCell(const Cell* c) { return c->type == T_FLOAT && c->contents.f != c->contents.f; }

// Three-way numeric comparison of two number cells, exact across kinds
// (a float NaN sorts above every other number and equals itself).
int compareNumbers(const Cell* a, const Cell* b);

// Names a built-in by its registered name (null when none).
PrimFn findBuiltin(const char* name);

// ---- the random generator: 15-bit values 0..32767, same on every platform
int nextRandom();
void seedRandom(uint32_t seed);
// A draw in 0..32766 (the value 32767 is drawn again).
int scaledRandom();

}  // namespace orv
