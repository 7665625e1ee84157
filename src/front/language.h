// The language state of the front ends: which syntax source is read in,
// Orvalis mode, the output syntax and the "__" directives that change them.
#pragma once

#include <string>
#include <string_view>

#include "core/interpreter.h"

namespace orv {


const char* languageFullName(int index);   // "Lisp", "JavaScript", ...
const char* languageShortName(int index);  // "lsp", "js", ...
// Index of a full or short name (any case), or -1.
int languageIndex(std::string_view name);

bool isLanguage(std::string_view name);
bool isOutputLanguage(std::string_view name);
// Makes the named language the input language and pushes it; false when unknown.
bool setLanguage(std::string_view name);
void setLanguageIndex(int index);
// Pops the language stack: the entry now on top, or Lisp when empty.
void popLanguage();
// "Orvalis" in Orvalis mode, else the input language's full name.
const char* languageName();

inline bool inLanguage(int index) { return gLang.input == index; }
inline bool isIndentLanguage() { return gLang.input == LANG_COFFEESCRIPT || gLang.input == LANG_PYTHON; }
inline bool isBraceLanguage() {
  int l = gLang.input;
  return l == LANG_LISP || l == LANG_JAVASCRIPT || l == LANG_PHP || l == LANG_PERL || l == LANG_C;
}

// Carries out a "__" directive word; false when the word is no directive.
bool handleDirective(std::string_view word);
// True when the word is a directive; nothing is carried out.
bool isDirectiveWord(std::string_view word);
// The language word of a path's extension ("LISP", ..., "ORVALIS" when none).
const char* extensionLanguageWord(std::string_view path);
// Applies the directive for a path's extension (input form, or "__!" output form).
void languageFromExtension(std::string_view path, bool forOutput);

// Saves the input language and Orvalis mode; restores them when it goes out
// of scope (also when an error unwinds past it).
struct LanguageGuard {
  int input;
  bool orvalis;
  bool noCase;
  LanguageGuard() : input(gLang.input), orvalis(gLang.orvalisMode), noCase(gLang.keywordNoCase) {}
  ~LanguageGuard() {
    gLang.input = input;
    gLang.orvalisMode = orvalis;
    gLang.keywordNoCase = noCase;
  }
  LanguageGuard(const LanguageGuard&) = delete;
  LanguageGuard& operator=(const LanguageGuard&) = delete;
};

// Switches the input language for the duration without pushing it.
inline void useLanguage(int index) {
  gLang.input = index;
  gLang.keywordNoCase = index == LANG_PASCAL || index == LANG_BASIC;
}

}  // namespace orv
