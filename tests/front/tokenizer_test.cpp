/*
 * Tests the tokenizer by reading source texts in the supported input languages and comparing each
 * token's numeric code and text with expected strings. The fixture saves the global language state
 * in SetUp and restores it in TearDown, along with directive, indentation and top-level state,
 * because tokenizing can switch languages through directives. Most tests run a TokenReader through
 * openText and a nextToken loop. Others cover lookahead (peekToken, scanAheadFor), block tokens
 * produced by indentation, size-limit errors, conversion of literal tokens to cells, and that
 * reading a file through a refilled window gives the same tokens as reading the same text from
 * memory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "front/language.h"
#include "front/tokenizer.h"
#include "print/printer.h"
#include "test_support.h"

using namespace orv;

namespace {

class TokenizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime is initialised before the copy is taken, so every test returns to the same
    // initialised language settings whatever directives it ran.
    initRuntime();
    saved = gLang;
  }
  void TearDown() override {
    gLang = saved;
    // Directive handling is turned back on so that a test which leaves it off cannot change how
    // the next test reads directive words.
    gDirectivesEnabled = true;
    resetIndentation();
    resetToTopLevel();
  }

  // "code:text" of every token up to the end, separated by blanks; line
  // ends show as "308".
  static std::string tokens(const std::string& text, int language, bool orvalis = false) {
    LanguageGuard guard;
    useLanguage(language);
    gLang.orvalisMode = orvalis;
    // Clears indentation left by earlier text, so the first line of this text does not open or
    // close blocks against a stale level.
    resetIndentation();
    TokenReader r;
    r.openText(text);
    std::string out;
    for (;;) {
      int t = r.nextToken();
      if (t == TK_EOF) break;
      if (!out.empty()) out += ' ';
      out += std::to_string(t);
      // Line ends carry no text, so JavaScript "a\nb" yields "266:a 308 266:b".
      if (t != TK_EOL) out += ":" + std::string(r.text());
    }
    return out;
  }

  static int errorOf(const std::string& text, int language) {
    // Returns the error number raised while tokenizing, or 0 when nothing is raised, as the plain
    // 1000-digit number below shows.
    return raisedCode([&] { tokens(text, language); });
  }

  LanguageState saved;
};

struct Case {
  int language;
  const char* src;
  const char* tokens;
};

// Each expected string shows where the tokenizer splits, e.g. JavaScript "1e" is the number 1
// followed by the name e, and Lisp "-0x10" stops the number at "-0" because no hex prefix is read
// there.
const Case kCases[] = {
    // Numbers.
    {LANG_LISP, "-5 - 5 +7", "260:-5 266:- 260:5 260:+7"},
    {LANG_LISP, "-0x10", "260:-0 266:x10"},
    {LANG_JAVASCRIPT, "09 007 1..5", "260:0 260:9 260:007 260:1 277:.. 260:5"},
    {LANG_JAVASCRIPT, "3.foo 1e5 1e 1.5e-3 2.", "266:[3]foo 261:1e5 260:1 266:e 261:1.5e-3 261:2."},
    {LANG_JAVASCRIPT, "0x1F 0b101 12L", "258:0x1F 257:101 260:12L"},
    {LANG_JAVASCRIPT, "0b11.x", "266:[0B11]x"},
    {LANG_JAVASCRIPT, "\"abc\".length", "266:[\"abc\"]length"},
    // Operators.
    {LANG_JAVASCRIPT, "=== !== <=> ||= <<= >>= >>> **= ...",
     "283:=== 285:!== 288:<=> 305:||= 300:<<= 301:>>= 281:>>> 297:**= 278:..."},
    {LANG_JAVASCRIPT, "== != <= >= << >> *= /= %= += -= &= |= ^=",
     "282:== 284:!= 286:<= 287:>= 279:<< 280:>> 294:*= 295:/= 296:%= 298:+= 299:-= 302:&= 303:|= 304:^="},
    {LANG_JAVASCRIPT, ".. ** ++ -- && || {| = ! ^ ~ ?", "277:.. 275:** 273:++ 274:-- 290:&& 291:|| 265:{| 293:= 292:! 94:^ 126:~ 63:?"},
    {LANG_LUA, "~= ^ ... a:b", "284:~= 275:^ 344:... 266:a:b"},
    {LANG_PASCAL, ":= =", "293::= 282:="},
    {LANG_PHP, "$a . $b .= $c->d $a.\"x\" \"y\".$b", "266:$a 276:. 266:$b 345:.= 266:$c.d 266:$a 276:. 262:x 262:y 276:. 266:$b"},
    {LANG_LUA, "#t #\"s\" s..x", "35:# 266:t 35:# 262:s 266:s 277:.. 266:x"},
    {LANG_PERL, "eq ne lt gt le ge", "282:== 284:!= 60:< 62:> 286:<= 287:>="},
    {LANG_BASIC, "Mod <> \\ &", "37:% 284:<> 92:\\ 38:&"},
    {LANG_PASCAL, "MOD div <> // c", "37:% 92:\\ 284:<>"},
    {LANG_C, "#include <stdio.h>\nconst unsigned long *p; int f() {", "318:var 266:p 59:; 312:function 266:f 40:( 41:) 123:{"},
    {LANG_RUBY, "=> ->", "289:=> 45:- 62:>"},
    {LANG_COFFEESCRIPT, "-> =>", "314:-> 293:= 62:>"},
    // Identifiers, marks, keywords.
    {LANG_JAVASCRIPT, "a?b ?b ? @x #y $z &w", "266:a? 266:b 270:? 266:b 63:? 266:@x 266:#y 266:$z 266:&w"},
    {LANG_JAVASCRIPT, "a.b[c[1]].d x!y", "266:a.b[c[1]].d 266:x! 266:y"},
    {LANG_LISP, "a?b ,x ,@y (a , b) #(", "266:a?b 270:, 266:x 271:,@ 266:y 40:( 266:a 266:, 266:b 41:) 272:#("},
    {LANG_LISP, "'x `y", "268:' 266:x 96:` 266:y"},
    {LANG_JAVASCRIPT, "var function fn if else while for in new class", "318:var 312:function 312:fn 319:if 322:else 331:while 334:for 338:in 343:new 311:class"},
    {LANG_JAVASCRIPT, "function.foo defun.x and or not typeof instanceof", "313:function.foo 313:defun.x 290:and 291:or 292:not 306:typeof 307:instanceof"},
    {LANG_PYTHON, "def is self.x self. True FALSE", "312:def 283:is 266:this.x 266:this. 266:true 266:false"},
    {LANG_LUA, "local elif then end self:m", "318:local 321:elif 320:then 310:end 266:this:m"},
    {LANG_RUBY, "def case when then end", "312:def 325:case 328:when 320:then 310:end"},
    {LANG_PERL, "sub my local", "312:sub 318:my 318:local"},
    {LANG_PASCAL, "BEGIN End Procedure OF Then TO True", "309:BEGIN 310:End 312:Procedure 329:OF 320:Then 335:TO 266:true"},
    {LANG_BASIC, "DIM Select Step Next LOOP IF", "318:DIM 327:Select 336:Step 337:Next 333:LOOP 319:IF"},
    {LANG_JAVASCRIPT, "If", "266:If"},
    {LANG_JAVASCRIPT, "设 若 否若 否则 判别 当 止 节 类 则 算子 宏",
     "318:设 319:若 321:否若 322:否则 324:判别 325:当 310:止 309:节 311:类 320:则 312:算子 315:宏"},
    {LANG_PYTHON, "当", "328:当"},
    // Line ends and comments.
    {LANG_JAVASCRIPT, "a\nb", "266:a 308 266:b"},
    {LANG_C, "a\nb", "266:a 266:b"},
    {LANG_JAVASCRIPT, "a // c\nb", "266:a 308 266:b"},
    {LANG_PYTHON, "a # c\nb", "266:a 308 266:b"},
    {LANG_JAVASCRIPT, "/* c */x", "266:x"},
    {LANG_C, "/* c */\nx", "266:x"},
    {LANG_LISP, "a ; c\nb ;| x |;c ;* y *;d", "266:a 266:b 266:c 266:d"},
    {LANG_JAVASCRIPT, "a \xE6\xB3\xA8: note\nb \xD7\xA2: gbk", "266:a 308 266:b"},
    {LANG_BASIC, "a ' c\nREM c\nb", "266:a 308 308 266:b"},
    {LANG_JAVASCRIPT, "x = 1 \\\ny", "266:x 293:= 260:1 266:y"},
    {LANG_JAVASCRIPT, "x \\ y", "266:x 92:\\ 266:y"},
    {LANG_BASIC, "x _\ny _ z", "266:x 266:y -1:_ 266:z"},
    // Regular expressions and long strings.
    {LANG_JAVASCRIPT, "a/b/c", "266:a 264:b 266:c"},
    {LANG_JAVASCRIPT, "a / b / c", "266:a 47:/ 266:b 47:/ 266:c"},
    {LANG_JAVASCRIPT, "[text]a\nb[/text] x", "263:[text] 266:x"},
    {LANG_RUBY, "<<EOF\nhi\nEOF x", "263:<<EOF 266:x"},
    {LANG_LUA, "[[x]] y", "263:[[ 266:y"},
    // Names beginning with two underscores.
    {LANG_PYTHON, "def __init__(self):", "312:def 266:__init__ 40:( 266:self 41:) 58::"},
    {LANG_JAVASCRIPT, "__dirname + 1", "266:__dirname 43:+ 260:1"},
};

TEST_F(TokenizerTest, Golden) {
  for (const Case& c : kCases)
    EXPECT_EQ(tokens(c.src, c.language), c.tokens) << languageFullName(c.language) << ": " << c.src;
}

TEST_F(TokenizerTest, OrvalisComments) {
  EXPECT_EQ(tokens("a ;; c\nb // c\nc /* x */ d", LANG_JAVASCRIPT, true), "266:a 308 266:b 308 266:c 266:d");
}

TEST_F(TokenizerTest, Directives) {
  useLanguage(LANG_LISP);
  // The language stack is emptied so the pushes below start from nothing: "__js" and "__py" push,
  // and each bare "__" pops one level, Python to JavaScript before c, then JavaScript to Lisp
  // before d.
  gLang.stackCount = 0;
  gLang.stackTop = 0;
  TokenReader r;
  r.openText("__js a\n__py b __ c __ d");
  // The directive word itself is consumed; the first token returned is the identifier a that
  // follows it.
  EXPECT_EQ(r.nextToken(), TK_IDENT);
  EXPECT_EQ(gLang.input, LANG_JAVASCRIPT);
  EXPECT_EQ(r.nextToken(), TK_EOL);
  EXPECT_EQ(r.nextToken(), TK_IDENT);
  EXPECT_EQ(gLang.input, LANG_PYTHON);
  EXPECT_EQ(r.nextToken(), TK_IDENT);  // c, after popping back to JavaScript
  EXPECT_EQ(gLang.input, LANG_JAVASCRIPT);
  EXPECT_EQ(r.nextToken(), TK_IDENT);
  EXPECT_EQ(gLang.input, LANG_LISP);

  // With the stack empty again, a bare "__" has nothing to pop and Lisp stays the input language.
  gLang.stackCount = 0;
  gLang.stackTop = 0;
  EXPECT_TRUE(handleDirective("__"));
  EXPECT_EQ(gLang.input, LANG_LISP);
  EXPECT_TRUE(handleDirective("__<"));
  EXPECT_EQ(gLang.input, LANG_BASIC);
  EXPECT_TRUE(handleDirective("__>"));
  EXPECT_EQ(gLang.input, LANG_LISP);
  // Directive names match regardless of case, and a "__!" prefix sets the output language rather
  // than the input one.
  EXPECT_TRUE(handleDirective("__BaSiC"));
  EXPECT_EQ(gLang.input, LANG_BASIC);
  EXPECT_TRUE(gLang.keywordNoCase);
  EXPECT_TRUE(handleDirective("__orv"));
  EXPECT_TRUE(gLang.orvalisMode);
  EXPECT_STREQ(languageName(), "Orvalis");
  EXPECT_TRUE(handleDirective("__lsp"));
  EXPECT_FALSE(gLang.orvalisMode);
  EXPECT_TRUE(handleDirective("__!py"));
  EXPECT_EQ(gLang.output, LANG_PYTHON);
  EXPECT_TRUE(handleDirective("__!ov"));
  EXPECT_TRUE(gLang.chineseKeywords);
  // The port digits follow the directive name with no separator.
  EXPECT_TRUE(handleDirective("__EVALSERVER8080"));
  EXPECT_TRUE(gLang.evalServerRequest);
  EXPECT_EQ(gLang.evalServerPort, "8080");
  // Names such as "__init__" and "__dirname" are rejected as directives, so they tokenize as
  // ordinary identifiers, as the last golden cases show.
  EXPECT_FALSE(handleDirective("__init__"));
  EXPECT_FALSE(handleDirective("__!ORVALIS"));
  EXPECT_FALSE(isDirectiveWord("__dirname"));
}

TEST_F(TokenizerTest, LanguageTable) {
  // Lookups ignore case and accept the alias "coffee"; an unknown name gives -1, and a failed
  // setLanguage leaves the input language at Ruby.
  EXPECT_EQ(languageIndex("coffee"), LANG_COFFEESCRIPT);
  EXPECT_EQ(languageIndex("PASCAL"), LANG_PASCAL);
  EXPECT_EQ(languageIndex("cobol"), -1);
  EXPECT_TRUE(setLanguage("Ruby"));
  EXPECT_TRUE(isLanguage("ruby"));
  EXPECT_FALSE(setLanguage("cobol"));
  EXPECT_EQ(gLang.input, LANG_RUBY);
  struct Ext {
    const char* path;
    int language;
    bool orvalis;
  } exts[] = {{"x.PY", LANG_PYTHON, false}, {"a/b.json", LANG_JAVASCRIPT, false}, {"x.lson", LANG_LISP, false},
              {"x.txt", LANG_LISP, true}, {".js", LANG_LISP, true}};
  // Each path starts from Lisp with Orvalis off; ".txt" and a bare ".js" leave Lisp in place but
  // turn Orvalis mode on.
  for (const auto& e : exts) {
    useLanguage(LANG_LISP);
    gLang.orvalisMode = false;
    languageFromExtension(e.path, false);
    EXPECT_EQ(gLang.input, e.language) << e.path;
    EXPECT_EQ(gLang.orvalisMode, e.orvalis) << e.path;
  }
  // With true as the second argument, the extension sets the output language instead of the input
  // one.
  languageFromExtension("out.rb", true);
  EXPECT_EQ(gLang.output, LANG_RUBY);
}

TEST_F(TokenizerTest, ContextDirectives) {
  // gContext is global, so it is saved here and put back at the end.
  Symbol* saved = gContext;
  gContext = gMain;
  EXPECT_TRUE(handleDirective("__.Tok"));
  Symbol* tok = gContext;
  EXPECT_EQ(symbolName(tok), "Tok");
  // Entering "Tok" while Tok is already current creates a nested Tok whose parent is the first
  // one; "__.." then climbs one level and "__:" returns to MAIN.
  EXPECT_TRUE(handleDirective("__.Tok"));
  EXPECT_EQ(gContext->context, tok);
  EXPECT_TRUE(handleDirective("__.."));
  EXPECT_EQ(gContext, tok);
  EXPECT_TRUE(handleDirective("__:"));
  EXPECT_EQ(gContext, gMain);
  EXPECT_TRUE(handleDirective("__..Tok"));  // nothing while MAIN is current
  EXPECT_EQ(gContext, gMain);
  gContext = saved;
}

TEST_F(TokenizerTest, LookaheadSuspendsDirectives) {
  useLanguage(LANG_JAVASCRIPT);
  TokenReader r;
  r.openText("a __py b");
  EXPECT_EQ(r.currentToken(), TK_IDENT);
  std::string text;
  // Peeking returns the directive word as a plain identifier without acting on it, so the language
  // and the current token "a" are unchanged.
  EXPECT_EQ(r.peekToken(&text), TK_IDENT);
  EXPECT_EQ(text, "__py");
  EXPECT_EQ(gLang.input, LANG_JAVASCRIPT);
  EXPECT_EQ(r.text(), "a");
  // When the reader actually reaches the directive, it switches to Python and skips the word, so
  // the current token becomes "b".
  r.consumeToken();
  EXPECT_EQ(r.currentToken(), TK_IDENT);
  EXPECT_EQ(r.text(), "b");
  EXPECT_EQ(gLang.input, LANG_PYTHON);
}

TEST_F(TokenizerTest, ScanAhead) {
  useLanguage(LANG_COFFEESCRIPT);
  TokenReader r;
  r.openText("(a, (b)) -> x");
  r.currentToken();
  // The arrow is found past the nested parentheses, and the current token is still '(' afterwards,
  // so scanning does not consume input.
  EXPECT_TRUE(r.scanAheadFor(TK_ARROW, ')', true));
  EXPECT_EQ(r.currentToken(), '(');
  r.openText("(a) + 1");
  r.consumeToken();
  r.currentToken();
  EXPECT_FALSE(r.scanAheadFor(TK_ARROW, ')', true));
  useLanguage(LANG_JAVASCRIPT);
  r.openText("x in y\nz");
  r.consumeToken();
  EXPECT_TRUE(r.scanAheadFor(TK_IN, TK_EOL, false));
  r.openText("x = 1\nin");
  r.consumeToken();
  // Here "in" comes only after the line end, which is the stop token, so the search fails.
  EXPECT_FALSE(r.scanAheadFor(TK_IN, TK_EOL, false));
}

// Each token is written as its text, or ";" for a line end, followed by the block tokens pending
// after it: '{' opens a block and '}' closes one.
TEST_F(TokenizerTest, Indentation) {
  // Tokens with the synthetic block tokens each line end produced.
  auto trace = [](const std::string& text) {
    useLanguage(LANG_PYTHON);
    resetIndentation();
    TokenReader r;
    r.openText(text);
    std::string out;
    for (int t = r.nextToken(); t != TK_EOF; t = r.nextToken()) {
      out += t == TK_EOL ? std::string(";") : std::string(r.text());
      std::string blocks;
      // A zero result means nothing is pending and ends the loop.
      while (int b = pendingBlockToken()) {
        blocks += char(b);
        popPendingBlockToken();
      }
      out += blocks;
      out += ' ';
    }
    return out;
  };
  // Blank lines and comment lines do not close blocks; a dedent closes every
  // block it leaves.
  EXPECT_EQ(trace("a\n  b\n\n    c\n  # note\n      d\nz"), "a ;{ b ;{ ; c ;{ ; d ;}}} z ");
  // Tabs and CRLF line ends indent the same way; the dedent after b is attached to b's line end,
  // and the blank line adds a bare ";".
  EXPECT_EQ(trace("a\r\n\tb\r\n\r\nc\r\n"), "a ;{ b ;} ; c ; ");
}

TEST_F(TokenizerTest, IndentationTooDeep) {
  std::string text;
  // Each of the 300 lines is indented one space deeper than the one before, so every line opens a
  // block until the nesting limit raises its error.
  for (int i = 0; i < 300; i++) text += std::string(size_t(i), ' ') + "x\n";
  EXPECT_EQ(errorOf(text, LANG_PYTHON), E_NESTING_TOO_DEEP);
}

TEST_F(TokenizerTest, TokenSizeLimits) {
  // A name beyond the token capacity is an illegal token, not a long string.
  EXPECT_EQ(errorOf(std::string(TOKEN_CAPACITY + 10, 'a'), LANG_JAVASCRIPT), E_ILLEGAL_TOKEN);
  EXPECT_EQ(errorOf(std::string(TOKEN_CAPACITY + 10, 'a'), LANG_LISP), E_ILLEGAL_TOKEN);
  // A 1000-digit number raises no error while tokenizing.
  EXPECT_EQ(errorOf(std::string(1000, '7'), LANG_JAVASCRIPT), 0);
  std::string s = "'" + std::string(STRING_TOKEN_MAX, 'q') + "'";
  EXPECT_EQ(errorOf(s, LANG_JAVASCRIPT), 0);
  s = "'" + std::string(STRING_TOKEN_MAX - 1, 'q') + "\\u4e2d'";
  EXPECT_EQ(errorOf(s, LANG_JAVASCRIPT), E_STRING_TOO_LONG);
  EXPECT_EQ(errorOf("/abc", LANG_JAVASCRIPT), 0);  // no closing slash: a division sign
  EXPECT_EQ(errorOf("#\"abc", LANG_JAVASCRIPT), E_MISSING_REGEX_END);
  EXPECT_EQ(errorOf("\"\"\"abc", LANG_PYTHON), E_MISSING_TEXT_END);
  // An unclosed block comment in C simply ends the input without an error.
  EXPECT_EQ(errorOf("/* open", LANG_C), 0);
}

TEST_F(TokenizerTest, LiteralCells) {
  useLanguage(LANG_JAVASCRIPT);
  struct L {
    const char* src;
    uint32_t type;
    const char* printed;
  } cases[] = {
      {"0xFFFFFFFFFFFFFFFF", T_INT64, "-1"},
      {"0b11111111111111111111111111111111", T_INT64, "4294967295"},
      {"2147483647", T_INT64, "2147483647"},
      {"7", T_INT64, "7"},
      {"4294967296", T_INT64, "4294967296"},
      {"99999999999999999999", T_BIGINT, "99999999999999999999"},
      {"1e30", T_FLOAT, nullptr},
      {"9223372036854775808.0", T_FLOAT, nullptr},
      {"/x/ms", T_LIST, "(regexComp \"x\" 6)"},
  };
  for (const auto& c : cases) {
    TokenReader r;
    r.openText(c.src);
    r.currentToken();
    Cell* v = r.literalToCell();
    ASSERT_NE(v, nullptr) << c.src;
    EXPECT_EQ(v->type, c.type) << c.src;
    if (c.printed) {
      EXPECT_EQ(cellToString(v), c.printed) << c.src;
    }
    // Each converted cell is deleted here after it is checked.
    deleteCell(v);
  }
}

TEST_F(TokenizerTest, FileWindowMatchesMemory) {
  // Tokens, a long string and a block comment that cross window refills.
  std::string text;
  // Each of the 3000 lines gives four tokens, since Lisp emits no line ends: "(", the name, the
  // string and ")". That alone is 12000 tokens, above the 9000 the count check needs.
  for (int i = 0; i < 3000; i++) text += "(sym" + std::to_string(i) + " \"s\\t" + std::to_string(i) + "\")\n";
  text += "[text]" + std::string(40000, 'L') + "[/text] ;| " + std::string(30000, 'c') + " |; end";
  for (int i = 0; i < 500; i++) text += " " + std::to_string(i * 7) + " ; note\n";
  // A random suffix keeps concurrent runs from sharing the same temporary file.
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("orv_tokenizer_window_" + std::to_string(std::random_device{}()) + ".lsp");
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  useLanguage(LANG_LISP);
  TokenReader mem, file;
  mem.openText(text);
  ASSERT_TRUE(file.openFile(path.string(), 0, 64));
  int count = 0;
  for (;;) {
    int a = mem.nextToken();
    int b = file.nextToken();
    ASSERT_EQ(a, b) << "token " << count;
    ASSERT_EQ(mem.text(), file.text()) << "token " << count;
    // A long-string token's text holds only its opening mark, "[text]", so its 40000-character
    // contents are compared through the converted cells.
    if (a == TK_LONGSTRING) {
      Cell* x = mem.literalToCell();
      Cell* y = file.literalToCell();
      EXPECT_EQ(stringLength(x), 40000u);
      EXPECT_EQ(stringView(x), stringView(y));
      deleteCell(x);
      deleteCell(y);
    }
    if (a == TK_EOF) break;
    count++;
  }
  EXPECT_GT(count, 9000);
  EXPECT_EQ(mem.line, file.line);
  TokenReader offset;
  // An offset of 1 skips the opening "(", so reading starts at sym0.
  ASSERT_TRUE(offset.openFile(path.string(), 1, 64));  // starts inside the first list
  EXPECT_EQ(offset.nextToken(), TK_IDENT);
  EXPECT_EQ(offset.text(), "sym0");
  std::filesystem::remove(path);

  // Indentation measured across window refills.
  std::string py;
  // Indents cycle through 0, 2, 4, 6 and 8 spaces, and each line is continued with a backslash and
  // followed by a blank line; the drop from 8 spaces back to 0 closes four blocks at once.
  for (int i = 0; i < 4000; i++) py += std::string(size_t(i % 5) * 2, ' ') + "x" + std::to_string(i) + " = \\\n 1\n\n";
  {
    std::ofstream out(path, std::ios::binary);
    out << py;
  }
  useLanguage(LANG_PYTHON);
  auto trace = [](TokenReader& r) {
    resetIndentation();
    std::string out;
    for (int t = r.nextToken(); t != TK_EOF; t = r.nextToken()) {
      out += std::to_string(t) + std::string(r.text());
      while (int b = pendingBlockToken()) {
        out += char(b);
        popPendingBlockToken();
      }
    }
    return out;
  };
  mem.openText(py);
  ASSERT_TRUE(file.openFile(path.string(), 0, 64));
  std::string fromMemory = trace(mem);
  EXPECT_EQ(trace(file), fromMemory);
  // The memory trace must contain no -1 token code, the code the stray underscore produced in the
  // golden cases.
  EXPECT_EQ(fromMemory.find("-1"), std::string::npos);
  std::filesystem::remove(path);
  TokenReader missing;
  // The file was removed above, so opening it again must fail.
  EXPECT_FALSE(missing.openFile(path.string()));
}

}  // namespace
