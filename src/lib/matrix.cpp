// Matrices held as lists or vectors of rows (double arithmetic), and the
// CRC-32 / CRC-64 checksums.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "lib/arith.h"
#include "lib/bigint.h"

namespace orv {

namespace {

inline bool isMatrixContainer(const Cell* c) { return c->type == T_LIST || c->type == T_VECTOR; }

struct Matrix {
  size_t rows = 0, cols = 0;
  uint32_t type = T_LIST;   // container type of the source
  std::vector<double> a;
  // Elements are stored row by row, so (i, j) sits at i * cols + j.
  double& at(size_t i, size_t j) { return a[i * cols + j]; }
  double at(size_t i, size_t j) const { return a[i * cols + j]; }
};

double elementValue(const Cell* e) {
  switch (e->type) {
    case T_INT:
    case T_INT64: return static_cast<double>(e->contents.i);
    case T_FLOAT: return e->contents.f;
    case T_BIGINT: return bigintCellToDouble(e);
    // Non-numeric elements read as 0.
    default: return 0.0;
  }
}

// Rows x columns from the first row; missing and non-numeric elements are 0.
Matrix readMatrix(const Cell* v, Cell* expr) {
  if (!isMatrixContainer(v)) raiseError(E_MATRIX_EXPECTED, expr);
  Matrix m;
  m.type = v->type;
  const Cell* first = v->contents.first;
  if (first == gNil) raiseError(E_WRONG_DIMENSIONS, expr);
  if (!isMatrixContainer(first)) raiseError(E_MATRIX_EXPECTED, expr);
  // The row count is the length of the outer chain. The column count comes from the first row
  // only.
  m.rows = listLength(first);
  m.cols = listLength(first->contents.first);
  if (m.cols == 0) raiseError(E_WRONG_DIMENSIONS, expr);
  // This rejects row and column counts whose total byte size would overflow size_t.
  if (m.rows > SIZE_MAX / m.cols / sizeof(double)) raiseError(E_NOT_ENOUGH_MEMORY);
  m.a.assign(m.rows * m.cols, 0.0);
  size_t i = 0;
  for (const Cell* row = first; row != gNil; row = row->next, ++i) {
    // A row that is not a list or vector stays all zeros. Short rows are padded with 0, and
    // elements beyond cols are ignored.
    if (!isMatrixContainer(row)) continue;
    size_t j = 0;
    for (const Cell* e = row->contents.first; e != gNil && j < m.cols; e = e->next, ++j) m.at(i, j) = elementValue(e);
  }
  return m;
}

Matrix matrixArg(Cell*& arg) {
  Cell* expr = arg;
  Cell* v;
  // argEvaluated advances arg to the next argument, so successive calls read successive matrices.
  arg = argEvaluated(arg, &v);
  return readMatrix(v, expr);
}

Cell* buildMatrix(const Matrix& m) {
  // The outer container keeps the source's type. The rows are always lists of floats.
  OwnedCell outer(newList(m.type));
  for (size_t i = 0; i < m.rows; ++i) {
    Cell* row = newList();
    appendCell(outer.get(), row);
    for (size_t j = 0; j < m.cols; ++j) appendCell(row, newFloat(m.at(i, j)));
  }
  return outer.release();
}

// Crout's LU decomposition with implicit partial pivoting; false when singular.
bool decompose(Matrix& m, std::vector<size_t>& index, double* sign, bool hasPivot, double pivot) {
  size_t n = m.rows;
  std::vector<double> scale(n);
  index.assign(n, 0);
  *sign = 1.0;
  for (size_t i = 0; i < n; ++i) {
    double big = 0.0;
    for (size_t j = 0; j < n; ++j) big = std::max(big, std::fabs(m.at(i, j)));
    // A row of zeros makes the matrix singular before elimination starts.
    if (big == 0.0) return false;
    // Pivots are chosen by size relative to the largest entry of their row, which makes the choice
    // independent of row scaling.
    scale[i] = 1.0 / big;
  }
  for (size_t j = 0; j < n; ++j) {
    for (size_t i = 0; i < j; ++i) {
      double sum = m.at(i, j);
      for (size_t k = 0; k < i; ++k) sum -= m.at(i, k) * m.at(k, j);
      m.at(i, j) = sum;
    }
    double big = 0.0;
    size_t imax = j;
    for (size_t i = j; i < n; ++i) {
      double sum = m.at(i, j);
      for (size_t k = 0; k < j; ++k) sum -= m.at(i, k) * m.at(k, j);
      m.at(i, j) = sum;
      double d = scale[i] * std::fabs(sum);
      // With >=, the last of equally good candidate rows is chosen.
      if (d >= big) {
        big = d;
        imax = i;
      }
    }
    if (imax != j) {
      for (size_t k = 0; k < n; ++k) std::swap(m.at(imax, k), m.at(j, k));
      *sign = -*sign;
      // The swapped-out row's scale moves with it. Row j's own scale is no longer needed.
      scale[imax] = scale[j];
    }
    index[j] = imax;
    // A zero pivot fails the decomposition, unless a replacement pivot was given.
    if (m.at(j, j) == 0.0) {
      if (!hasPivot) return false;
      m.at(j, j) = pivot;
    }
    if (j + 1 != n) {
      double d = 1.0 / m.at(j, j);
      for (size_t i = j + 1; i < n; ++i) m.at(i, j) *= d;
    }
  }
  return true;
}

// b is solved in place against the decomposition: the row swaps are applied with forward
// substitution, then the back substitution uses U.
void backSubstitute(const Matrix& m, const std::vector<size_t>& index, std::vector<double>& b) {
  size_t n = m.rows;
  bool started = false;
  size_t first = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t ip = index[i];
    double sum = b[ip];
    b[ip] = b[i];
    if (started) {
      for (size_t j = first; j < i; ++j) sum -= m.at(i, j) * b[j];
    } else if (sum != 0.0) {
      started = true;
      first = i;
    }
    b[i] = sum;
  }
  for (size_t i = n; i-- > 0;) {
    double sum = b[i];
    for (size_t j = i + 1; j < n; ++j) sum -= m.at(i, j) * b[j];
    b[i] = sum / m.at(i, i);
  }
}

// A square matrix and the optional pivot replacement (256 means none).
Matrix squareArg(Cell* args, bool* hasPivot, double* pivot) {
  Cell* expr = args;
  Matrix m = matrixArg(args);
  if (m.rows != m.cols) raiseError(E_WRONG_DIMENSIONS, expr);
  *hasPivot = false;
  *pivot = 0.0;
  if (args != gNil) {
    readDouble(args, pivot);
    *hasPivot = *pivot != 256.0;
  }
  return m;
}

Cell* p_det(Cell* args) {
  bool hasPivot;
  double pivot;
  Matrix m = squareArg(args, &hasPivot, &pivot);
  std::vector<size_t> index;
  double d;
  if (!decompose(m, index, &d, hasPivot, pivot)) return gNil;
  // The determinant is the sign of the row swaps times the product of U's diagonal. For example,
  // ((0 1) (1 0)) swaps once (sign -1), U's diagonal is 1, 1, and the result is -1.
  for (size_t i = 0; i < m.rows; ++i) d *= m.at(i, i);
  return newFloat(d);
}

Cell* p_invert(Cell* args) {
  bool hasPivot;
  double pivot;
  Matrix m = squareArg(args, &hasPivot, &pivot);
  uint32_t type = m.type;
  std::vector<size_t> index;
  double d;
  // Decomposition fails for a singular matrix without a pivot replacement, and the result is then
  // nil.
  if (!decompose(m, index, &d, hasPivot, pivot)) return gNil;
  size_t n = m.rows;
  Matrix inv;
  inv.rows = inv.cols = n;
  inv.type = type;
  inv.a.assign(n * n, 0.0);
  std::vector<double> col(n);
  // Column j of the inverse solves the system against the j-th unit vector.
  for (size_t j = 0; j < n; ++j) {
    std::fill(col.begin(), col.end(), 0.0);
    col[j] = 1.0;
    backSubstitute(m, index, col);
    for (size_t i = 0; i < n; ++i) inv.at(i, j) = col[i];
  }
  return buildMatrix(inv);
}

Cell* p_multiply(Cell* args) {
  Cell* expr = args;
  Matrix a = matrixArg(args);
  Matrix b = matrixArg(args);
  if (a.cols != b.rows) raiseError(E_WRONG_DIMENSIONS, expr);
  Matrix r;
  r.rows = a.rows;
  r.cols = b.cols;
  r.type = a.type;
  r.a.assign(r.rows * r.cols, 0.0);
  for (size_t i = 0; i < a.rows; ++i)
    for (size_t j = 0; j < b.cols; ++j) {
      // Products are summed in long double to lose less precision before rounding to double.
      long double sum = 0;
      for (size_t k = 0; k < a.cols; ++k) sum += static_cast<long double>(a.at(i, k)) * b.at(k, j);
      r.at(i, j) = static_cast<double>(sum);
    }
  return buildMatrix(r);
}

Cell* p_mat(Cell* args) {
  Cell* opExpr = args;
  Cell* opValue;
  args = argEvaluated(args, &opValue);
  const char* name = nullptr;
  if (opValue->type == T_PRIMITIVE) name = opValue->aux.name;
  else if (opValue->type == T_SYMBOL) name = opValue->contents.sym->name();
  else if (opValue->type == T_DYNSYM) name = opValue->contents.str;
  // Only the first character of the operator's name is used, so it selects one of the four
  // operations.
  char op = name ? name[0] : 0;
  if (op != '+' && op != '-' && op != '*' && op != '/') raiseError(E_ILLEGAL_PARAMETER_TYPE, opExpr);
  Cell* aExpr = args;
  Matrix a = matrixArg(args);
  Cell* bExpr = args;
  Cell* bv;
  // The second argument is evaluated without reading it as a matrix, because it may be a number.
  argEvaluated(args, &bv);
  Matrix b;
  bool scalar = isNumber(bv);
  double s = 0;
  if (scalar) {
    // A number is applied to every element of A.
    s = valueToDouble(bv, bExpr);
  } else {
    b = readMatrix(bv, bExpr);
    if (b.rows != a.rows || b.cols != a.cols) raiseError(E_WRONG_DIMENSIONS, aExpr);
  }
  for (size_t i = 0; i < a.rows; ++i)
    for (size_t j = 0; j < a.cols; ++j) {
      long double x = a.at(i, j), y = scalar ? s : b.at(i, j);
      long double r = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y;
      a.at(i, j) = static_cast<double>(r);
    }
  return buildMatrix(a);
}

Cell* p_transpose(Cell* args) {
  Cell* expr = args;
  Cell* v;
  argEvaluated(args, &v);
  if (!isMatrixContainer(v)) raiseError(E_MATRIX_EXPECTED, expr);
  const Cell* first = v->contents.first;
  if (first == gNil) raiseError(E_WRONG_DIMENSIONS, expr);
  // The column count comes from the first row. It is 1 when that row is not a list or vector.
  size_t cols = isMatrixContainer(first) ? listLength(first->contents.first) : 1;
  if (cols == 0) raiseError(E_WRONG_DIMENSIONS, expr);
  std::vector<const Cell*> cursor;
  for (const Cell* row = first; row != gNil; row = row->next)
    cursor.push_back(isMatrixContainer(row) ? row->contents.first : nullptr);
  OwnedCell outer(newList(v->type));
  for (size_t j = 0; j < cols; ++j) {
    Cell* out = newList();
    appendCell(outer.get(), out);
    size_t i = 0;
    for (const Cell* row = first; row != gNil; row = row->next, ++i) {
      if (!isMatrixContainer(row)) {
        // A row that is not a list or vector is copied whole into every output column. For
        // example, ((1 2) (3)) becomes ((1 3) (2 nil)).
        appendCell(out, copyCell(const_cast<Cell*>(row)));
        continue;
      }
      const Cell* e = cursor[i];
      if (e == gNil) {
        // A row shorter than the first row supplies nil cells once its elements run out.
        appendCell(out, newCell(T_NIL));
      } else {
        appendCell(out, copyCell(const_cast<Cell*>(e)));
        cursor[i] = e->next;
      }
    }
  }
  return outer.release();
}

// ---- checksums

// Slicing by eight: table k gives the remainder of a byte followed by k zero
// bytes, so eight bytes fold into the remainder with eight lookups at once.
template <class Word, Word Poly>
struct CrcTables {
  Word t[8][256]{};
  constexpr CrcTables() {
    for (unsigned i = 0; i < 256; ++i) {
      Word c = i;
      // t[0] is the bitwise remainder of each byte, processed low bit first.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? Poly ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (unsigned i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

// Little-endian word of four bytes, whatever the machine's byte order.
inline uint32_t load32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t crc32Update(uint32_t c, const unsigned char* p, size_t n) {
  static constexpr CrcTables<uint32_t, 0xEDB88320u> tables;
  const auto& t = tables.t;
  for (; n >= 8; n -= 8, p += 8) {
    // The current remainder is folded into the first four bytes. The second four bytes enter
    // unchanged.
    uint32_t lo = c ^ load32(p), hi = load32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  // The remaining bytes, fewer than eight, are processed one at a time.
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

uint64_t crc64Update(uint64_t c, const unsigned char* p, size_t n) {
  static constexpr CrcTables<uint64_t, 0x95AC9329AC4BC9B5ull> tables;
  const auto& t = tables.t;
  for (; n >= 8; n -= 8, p += 8) {
    // The eight bytes are read as one little-endian word and folded with the whole 64-bit
    // remainder.
    uint64_t x = c ^ (uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32);
    c = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][(x >> 24) & 0xFF] ^
        t[3][(x >> 32) & 0xFF] ^ t[2][(x >> 40) & 0xFF] ^ t[1][(x >> 48) & 0xFF] ^ t[0][x >> 56];
  }
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

Cell* p_crc32(Cell* args) {
  char* text;
  size_t n;
  argStringSize(args, &text, &n);
  uint32_t c = crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(text), n);
  // The start and final values are all ones. The result is reinterpreted as a signed 32-bit
  // integer, so high values appear negative.
  return newInteger(static_cast<int32_t>(c ^ 0xFFFFFFFFu));
}

Cell* p_crc64(Cell* args) {
  char* text;
  size_t n;
  argStringSize(args, &text, &n);
  // The CRC-64 starts from zero and has no final inversion.
  uint64_t c = crc64Update(0, reinterpret_cast<const unsigned char*>(text), n);
  return newInteger64(static_cast<int64_t>(c));
}

// These are the error messages of the matrix built-ins, each given in two languages.
constexpr ErrorText kMatrixErrors[] = {
    {E_MATRIX_EXPECTED, "matrix expected", "期待矩阵"},
    {E_WRONG_DIMENSIONS, "wrong dimensions", "维数错误"},
    {E_MATRIX_SINGULAR, "matrix is singular", "矩阵只是单数"},
};

constexpr BuiltinRow kMatrixRows[] = {
    {"mat", p_mat, 0, "(mat operator A B)", "element-wise operation on a matrix and a matrix or number"},
    {"multiply", p_multiply, 0, "(multiply A B)", "the matrix product"},
    {"transpose", p_transpose, 0, "(transpose A)", "the transposed matrix"},
    {"det", p_det, 0, "(det A [pivot])", "the determinant of the square matrix A as a float"},
    {"invert", p_invert, 0, "(invert A [pivot])", "the inverse of the square matrix A"},
    {"crc32", p_crc32, 0, "(crc32 string)",
     "the CRC-32 of the string's bytes as a 32-bit integer (values of 2^31 and above appear negative)"},
    {"crc64", p_crc64, 0, "(crc64 string)", "the CRC-64 of the string's bytes as a 64-bit integer"},
};

}  // namespace

void installMatrixBuiltins() {
  // The error texts are added before the built-ins that raise them.
  ORV_ADD_ERROR_TEXTS(kMatrixErrors);
  ORV_ADD_BUILTINS(kMatrixRows, "Matrices and checksums");
}

}  // namespace orv
