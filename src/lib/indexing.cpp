// Implicit indexing: a list, string or number in head position. A list or
// string followed by indexes selects an element or character; a number
// followed by a list or string slices it.
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/forms.h"
#include "lib/lists.h"
#include "core/seams.h"

namespace orv {

namespace {

// (i L), (i n L), (i s), (i n s).
Cell* slice(Cell* head, Cell* args) {
  int64_t start = toInt64(head);
  bool counted = args->next != gNil;
  int64_t n = 0;
  Cell* seqArg = args;
  if (counted) {
    seqArg = argInteger64(args, &n);
  }
  Cell* seq = evaluate(seqArg);
  if (seq->type == T_STRING) {
    std::string_view t = stringView(seq);
    int64_t size = static_cast<int64_t>(t.size());
    if (start < 0) {
      start += size;
      if (start < 0) raiseError(E_INVALID_STRING_INDEX, args);
    }
    if (start >= size) return newString("");
    int64_t end = !counted ? size : n >= 0 ? (n > size - start ? size : start + n) : size + n;
    if (end <= start) return newString("");
    return newStringN(t.data() + start, static_cast<size_t>(end - start));
  }
  if (!isList(seq)) argError(E_ILLEGAL_PARAMETER_TYPE, seqArg);
  int64_t count = static_cast<int64_t>(listCount(seq));
  if (start < 0) {
    start += count;
    if (start < 0) raiseError(E_INVALID_LIST_INDEX, args);
  }
  OwnedCell out(newListOfType(seq->type == T_SORTEDLIST ? T_LIST : seq->type));
  if (start >= count) return out.release();
  int64_t end = !counted ? count : n >= 0 ? (n > count - start ? count : start + n) : count + n;
  if (end <= start) return out.release();
  Cell* e = elementAt(seq, static_cast<size_t>(start));
  for (int64_t i = start; i < end && e != gNil; ++i, e = e->next) appendCell(out.get(), duplicateCell(e));
  return out.release();
}

struct IndexKey {
  Cell* value;  // owned copy
  bool assoc;
};

struct IndexKeys {
  std::vector<IndexKey> keys;
  ~IndexKeys() {
    for (IndexKey& k : keys) deleteCell(k.value);
  }
};

// A list value is a path of indexes; a quoted key or a non-number selects
// by association.
void addKey(Cell* v, bool quoted, IndexKeys& out) {
  if (!quoted && isList(v)) {
    for (Cell* e = v->contents.first; e != gNil; e = e->next) {
      out.keys.push_back({gNil, e->type == T_STRING});
      out.keys.back().value = duplicateCell(e);
    }
  } else {
    out.keys.push_back({gNil, quoted || !isNumber(v)});
    out.keys.back().value = copyCell(v);
  }
}

void collectKeys(Cell* args, IndexKeys& out) {
  TempMark mark;
  for (Cell* a = args; a != gNil; a = a->next) {
    bool quoted = a->type == T_QUOTE || a->type == T_BACKQUOTE;
    addKey(evaluate(a), quoted, out);
    mark.free();
  }
}

// The global symbol holding value (heads written as global names reach the
// hook without an owner recorded).
Symbol* globalHolding(const Cell* value) {
  for (Symbol* s = gGlobal->members; s != nullptr; s = s->nextMember)
    if (s->value == value && (s->flags & SF_GLOBAL)) return s;
  return nullptr;
}

}  // namespace

Cell* indexValue(Cell* head, Cell* args) {
  if (isNumber(head)) return slice(head, args);
  Symbol* owner = gLastSymbol;
  if (!owner && !isTemporary(head)) owner = globalHolding(head);
  uint64_t generation = owner ? owner->generation : 0;
  bool symbolValue = owner && owner->value == head;
  IndexKeys keys;
  bool code = false;
  for (Cell* a = args; a != gNil; a = a->next) code = code || runsCode(a);
  if (args->next == gNil && head->type != T_STRING && args->type != T_QUOTE && args->type != T_BACKQUOTE) {
    // The common (L i): no copy of the index.
    TempMark mark;
    Cell* v = evaluate(args);
    if (isNumber(v)) {
      int64_t i = toInt64(v);
      mark.free();
      if (code && owner && !(isSymbolAlive(owner, generation) &&
                             (symbolValue ? owner->value == head : cellReachable(owner->value, head))))
        raiseError(E_LIST_REFERENCE_CHANGED, args);
      Cell* e = elementAtIndex(head, i, args);
      gLastSymbol = owner;
      return resultReference(e);
    }
    // Evaluated once only: keep the key and go on with it.
    addKey(v, false, keys);
    mark.free();
  } else {
    collectKeys(args, keys);
  }
  if (code && owner) {
    bool ok = isSymbolAlive(owner, generation) &&
              (symbolValue ? owner->value == head : cellReachable(owner->value, head));
    if (!ok) raiseError(E_LIST_REFERENCE_CHANGED, args);
  }
  Cell* cur = head;
  for (IndexKey& k : keys.keys) {
    if (cur->type == T_STRING) {
      if (k.assoc || !isNumber(k.value)) break;
      return stringCharacter(cur, toInt64(k.value), args);
    }
    if (!isList(cur)) break;
    cur = indexStep(cur, k.value, k.assoc, args);
  }
  gLastSymbol = owner;
  return resultReference(cur);
}

}  // namespace orv
