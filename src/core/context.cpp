// Built-ins over contexts and symbols: listing, naming, attributes, expiry.
#include <cstdio>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/forms.h"
#include "core/text.h"
#include "platform/clock.h"
#include "core/seams.h"

namespace orv {

namespace {

// Pairs an attribute name, as `kat` reads and writes it, with its bit in Symbol::flags.
struct AttrName {
  const char* name;
  uint32_t bit;
};
// The order here is the order of the pairs `kat` lists; when setting, names are matched
// case-insensitively, so "SET" and "set" both reach SF_SET.
const AttrName kAttrs[] = {
    {"config", SF_CONFIG}, {"set", SF_SET},         {"del", SF_DEL},           {"enum", SF_ENUM},
    {"sub_set", SF_SUB_SET}, {"sub_del", SF_SUB_DEL}, {"sub_enum", SF_SUB_ENUM}, {"sub_ext", SF_SUB_EXT},
};

// Returns the symbol argSymbol reads from arg and hands back the following argument cell through
// *next.
Symbol* contextArg(Cell* arg, Cell** next) {
  Symbol* s;
  *next = argSymbol(arg, &s);
  return s;
}

// Optional (context [pattern [options]]) arguments of the listing built-ins.
struct ListingArgs {
  Symbol* ctx;
  Cell* pattern = nullptr;
  int options = 0;
};

// With no arguments the listing covers gContext with no pattern and options 0; a pattern that does
// not evaluate to a string raises E_STRING_EXPECTED, and options are read only when a third
// argument follows it.
ListingArgs listingArgs(Cell* args) {
  ListingArgs la{gContext};
  if (args == gNil) return la;
  Cell* next;
  la.ctx = contextArg(args, &next);
  if (next != gNil) {
    la.pattern = evaluate(next);
    if (la.pattern->type != T_STRING) argError(E_STRING_EXPECTED, next);
    if (next->next != gNil) {
      int32_t o;
      argInteger(next->next, &o);
      la.options = o;
    }
  }
  return la;
}

// A listing without a pattern accepts every name.
bool nameMatches(const ListingArgs& la, const Symbol* s) {
  return !la.pattern || nameMatchesPattern(symbolName(s), la.pattern, la.options);
}

// Four forms: no argument returns the current context; a context alone switches gContext to it
// (gMain counts as gGlobal); a name reads that member; a name and value assign it.
Cell* p_context(Cell* args) {
  if (args == gNil) return newSymbolCell(gContext);
  Cell* next;
  Symbol* ctx = contextArg(args, &next);
  if (ctx == gMain) ctx = gGlobal;
  if (next == gNil) {
    gContext = ctx;
    return newSymbolCell(ctx);
  }
  Cell* nameCell = evaluate(next);
  // Read in place: the name is used before anything else is evaluated.
  std::string_view name;
  if (nameCell->type == T_SYMBOL) name = symbolName(cellSymbol(nameCell));
  else if (nameCell->type == T_DYNSYM || nameCell->type == T_STRING) name = stringView(nameCell);
  else raiseError(E_ILLEGAL_PARAMETER_TYPE, copyCell(nameCell), true);
  // Reading a member that does not exist gives nil; a found one sets gLastSymbol and is returned
  // as a reference, not a copy.
  if (next->next == gNil) {
    Symbol* m = findSymbol(name, ctx);
    if (!m) return gNil;
    gLastSymbol = m;
    return returnReference(m->value);
  }
  // makeSymbol creates the member when it is missing, and the assigned value is copied before it
  // is returned.
  Symbol* m = makeSymbol(name, ctx);
  return copyCell(assignSymbol(m, nullptr, next->next, ASSIGN_SETQ));
}

// Shared by `symbols` and `keys`: members come from sortedMembers, unlisted ones and names failing
// the pattern are skipped, and make builds each element.
template <typename Fn>
Cell* listMembers(Cell* args, Fn make) {
  ListingArgs la = listingArgs(args);
  OwnedCell list(newList());
  for (Symbol* s : sortedMembers(la.ctx)) {
    if (!isListed(s) || !nameMatches(la, s)) continue;
    appendCell(list.get(), make(s));
  }
  return list.release();
}

Cell* p_symbols(Cell* args) {
  return listMembers(args, [](Symbol* s) { return newSymbolCell(s); });
}

Cell* p_keys(Cell* args) {
  return listMembers(args, [](Symbol* s) { return newString(symbolName(s)); });
}

// The value types counted as functions for `keywords`: primitives, lambdas, macros and both kinds
// of import.
bool isKeywordValue(const Cell* v) {
  return v->type == T_PRIMITIVE || v->type == T_LAMBDA || v->type == T_MACRO || v->type == T_IMPORT_CDECL ||
         v->type == T_IMPORT_DLL;
}

// The pattern is tested against a member's own name, but its qualified name is what gets appended.
// Nested contexts are walked except gGlobal, gMain and anonymous ones, and the walk stops after 64
// levels.
void collectKeywords(Symbol* ctx, const ListingArgs& la, Cell* out, int depth) {
  if (depth > 64) return;
  for (Symbol* s : sortedMembers(ctx)) {
    if (!isListed(s)) continue;
    if (s->value && isKeywordValue(s->value) && nameMatches(la, s))
      appendCell(out, newString(qualifiedName(s)));
    if (s->members && s != gGlobal && s != gMain && !isAnonymousContext(s)) collectKeywords(s, la, out, depth + 1);
  }
}

Cell* p_keywords(Cell* args) {
  ListingArgs la = listingArgs(args);
  OwnedCell list(newList());
  collectKeywords(la.ctx, la, list.get(), 0);
  return list.release();
}

Cell* p_term(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  return newString(symbolName(s));
}

// Symbols with no context or living in gGlobal give an empty string.
Cell* p_prefix(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  if (!s->context || s->context == gGlobal) return newString("");
  return newString(qualifiedName(s->context));
}

// With a context argument the text becomes the context's qualified name, a dot and the text, so
// (sym "x" Foo) looks up "Foo.x".
Cell* p_sym(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(args);
  std::string text;
  if (!symbolTextOf(v, text)) raiseError(E_NUMBER_OR_STRING_EXPECTED, copyCell(v), true);
  if (args->next != gNil) {
    Symbol* ctx;
    argSymbol(args->next, &ctx);
    text = qualifiedName(ctx) + "." + text;
  }
  return symbolOrName(text);
}

// gGlobal and gMain are never touched. Members are cleared first; with the extra argument the
// symbol itself stays, otherwise it is deleted only when clearing succeeded.
Cell* p_delete(Cell* args) {
  Symbol* s;
  Cell* next = argSymbol(args, &s);
  if (s == gGlobal || s == gMain) return gNil;
  bool ok = clearContext(s);
  if (next != gNil) return ok ? gTrue : gNil;
  if (!ok) return gNil;
  return deleteSymbol(s) ? gTrue : gNil;
}

// Without further arguments returns one (name 0/1) pair per kAttrs entry. A single argument that
// evaluates to a list is read as ((name value) ...), skipping entries without a string name and a
// number.
Cell* p_kat(Cell* args) {
  Symbol* s;
  Cell* next = argSymbol(args, &s);
  if (next == gNil) {
    OwnedCell list(newList());
    for (const AttrName& a : kAttrs) {
      Cell* pair = newList();
      appendCell(list.get(), pair);
      appendCell(pair, newString(a.name));
      appendCell(pair, newInteger((s->flags & a.bit) ? 1 : 0));
    }
    return list.release();
  }
  // Collect (name value) pairs from the arguments or from one list.
  std::vector<std::pair<std::string, int32_t>> pairs;
  Cell* first = evaluate(next);
  if (first->type == T_LIST && next->next == gNil) {
    for (Cell* p = first->contents.first; p != gNil; p = p->next) {
      if (p->type != T_LIST) continue;
      Cell* n = p->contents.first;
      Cell* v = n->next;
      if (n->type != T_STRING || v == gNil || !isNumber(v)) continue;
      pairs.emplace_back(std::string(n->contents.str), toInt32(v));
    }
  } else {
    Cell* a = next;
    while (a != gNil) {
      char* name;
      int32_t v;
      a = argString(a, &name);
      a = argInteger(a, &v);
      pairs.emplace_back(name, v);
    }
  }
  // The arguments are gathered first, so malformed ones still raise an error, but nothing changes
  // unless the symbol is configurable.
  if (!(s->flags & SF_CONFIG)) return gNil;
  for (auto& [name, v] : pairs) {
    for (const AttrName& a : kAttrs) {
      if (!equalNoCase(name, a.name)) continue;
      // Any nonzero value sets the bit; names matching no attribute are ignored.
      if (v) s->flags |= a.bit;
      else s->flags &= ~a.bit;
    }
  }
  return gTrue;
}

// Open only when the symbol has both set and del, and its context, if any, has both sub_set and
// sub_del; anything else reports true.
Cell* p_protected(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  bool open = (s->flags & SF_SET) && (s->flags & SF_DEL) &&
              (!s->context || ((s->context->flags & SF_SUB_SET) && (s->context->flags & SF_SUB_DEL)));
  return open ? gNil : gTrue;
}

// Clearing SF_CONFIG as well makes sealing final: later `kat`, `seal` and `preventExtensions`
// calls on the symbol return nil.
Cell* p_seal(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  if (!(s->flags & SF_CONFIG)) return gNil;
  s->flags &= ~(SF_CONFIG | SF_DEL | SF_SUB_DEL | SF_SUB_EXT);
  return gTrue;
}

// Tests only the three bits `seal` clears, so a symbol that never had them also counts as sealed.
Cell* p_sealed(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  return (s->flags & (SF_DEL | SF_SUB_DEL | SF_SUB_EXT)) ? gNil : gTrue;
}

// Unlike `seal`, this clears every attribute bit without needing SF_CONFIG.
Cell* p_freeze(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  s->flags &= ~SF_ATTRS;
  return gTrue;
}

Cell* p_frozen(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  return (s->flags & SF_ATTRS) ? gNil : gTrue;
}

Cell* p_preventExtensions(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  if (!(s->flags & SF_CONFIG)) return gNil;
  s->flags &= ~SF_SUB_EXT;
  return gTrue;
}

Cell* p_extensible(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  return (s->flags & SF_SUB_EXT) ? gTrue : gNil;
}

// A negative expiry means none. Example: expiry 100 and now 90 give 10; now 110 gives -1, the same
// as no expiry.
Cell* p_ttl(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  if (s->expiry < 0) return newInteger64(-1);
  int64_t left = s->expiry - platformNowSeconds();
  return newInteger64(left < 0 ? -1 : left);
}

// Expiry is allowed only where deletion is: the symbol has del and its context, if any, has
// sub_del; gGlobal never expires.
bool canExpire(const Symbol* s) {
  return s != gGlobal && (s->flags & SF_DEL) && (!s->context || (s->context->flags & SF_SUB_DEL));
}

// The expiry is relative to platformNowSeconds; a negative count puts it already in the past.
Cell* p_expire(Cell* args) {
  Symbol* s;
  int64_t secs;
  argInteger64(argSymbol(args, &s), &secs);
  if (!canExpire(s)) return gNil;
  s->expiry = platformNowSeconds() + secs;
  return gTrue;
}

// The time is taken as absolute seconds on the same clock `ttl` compares against.
Cell* p_expireat(Cell* args) {
  Symbol* s;
  int64_t when;
  argInteger64(argSymbol(args, &s), &when);
  if (!canExpire(s)) return gNil;
  s->expiry = when;
  return gTrue;
}

// Accepts any number of symbols and clears their expiry without checking attributes.
Cell* p_persist(Cell* args) {
  for (Cell* a = args; a != gNil;) {
    Symbol* s;
    a = argSymbol(a, &s);
    s->expiry = -1;
  }
  return gTrue;
}

// Only $0 through $15 exist; other indexes give nil, and the value is returned as a copy.
Cell* p_dollar(Cell* args) {
  int32_t n;
  argInteger(args, &n);
  if (n < 0 || n > 15) return gNil;
  return copyCell(gSymDollar[n]->value);
}

constexpr BuiltinRow rows[] = {
    {"context", p_context, 0, "(context [context [name [value]]])",
     "the current context, switches it, or reads or writes a member"},
    {"symbols", p_symbols, 0, "(symbols [context [pattern [options]]])", "the symbols of a context's listed members"},
    {"keys", p_keys, 0, "(keys [context [pattern [options]]])", "the names of a context's listed members"},
    {"keywords", p_keywords, 0, "(keywords [context [pattern [options]]])",
     "the qualified names of the functions in a context"},
    {"term", p_term, 0, "(term symbol)", "the symbol's own name as a string"},
    {"prefix", p_prefix, 0, "(prefix symbol)", "the qualified name of the symbol's context"},
    {"sym", p_sym, 0, "(sym value [context])", "a symbol for the text of value"},
    {"delete", p_delete, 0, "(delete symbol [only-members])", "deletes a symbol, or only its members"},
    {"kat", p_kat, 0, "(kat symbol [name 0/1 ...]) | (kat symbol ((name value) ...))",
     "the attribute bits of a symbol, or sets them"},
    {"protected?", p_protected, 0, "(protected? symbol)", "true when the symbol cannot be assigned or deleted"},
    {"seal", p_seal, 0, "(seal symbol)", "stops deletion of the symbol and its members and new members"},
    {"sealed?", p_sealed, 0, "(sealed? symbol)", "true when the symbol is sealed"},
    {"freeze", p_freeze, 0, "(freeze symbol)", "clears all attribute bits"},
    {"frozen?", p_frozen, 0, "(frozen? symbol)", "true when all attribute bits are clear"},
    {"preventExtensions", p_preventExtensions, 0, "(preventExtensions symbol)", "stops new members of the symbol"},
    {"extensible?", p_extensible, 0, "(extensible? symbol)", "true when new members may be added"},
    {"ttl", p_ttl, 0, "(ttl symbol)", "seconds left before the symbol expires, or -1"},
    {"expire", p_expire, 0, "(expire symbol seconds)", "sets the symbol to expire in seconds"},
    {"expireat", p_expireat, 0, "(expireat symbol time)", "sets the symbol to expire at a time"},
    {"persist", p_persist, 0, "(persist symbol ...)", "removes the expiry of the symbols"},
    {"$", p_dollar, 0, "($ n)", "the value of the system symbol $0 .. $15"},
};

}  // namespace

// Registers every row of the table under the "Symbols and contexts" heading.
void installContextBuiltins() { ORV_ADD_BUILTINS(rows, "Symbols and contexts"); }
}  // namespace orv
