// Directory built-ins, file tests and information, the executable's path and
// the file-name helpers (pure text: "/" and "\" both separate).
#include <string>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/error_table.h"
#include "core/eval.h"
#include "lib/lists.h"
#include "lib/regex.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "sys/files.h"

namespace orv {

namespace {

// Both slash kinds count as separators on every platform, so the helpers below split "a\b/c" at
// either character.
bool isSeparator(char c) { return c == '/' || c == '\\'; }


// The mode argument is still evaluated and read as an integer, so its side effects and type check
// happen. The result is true only when the path holds no NUL byte and the platform created the
// directory.
Cell* p_makeDir(Cell* args) {
  std::string path;
  bool valid;
  Cell* next = argPath(args, path, &valid);
  if (next != gNil) {
    int32_t mode;  // accepted; the directory gets the system's default permissions
    argInteger(next, &mode);
  }
  return valid && platform::makeDirectory(path.c_str()) ? gTrue : gNil;
}

// Same shape as makeDir: nil when the path holds a NUL byte or the platform call fails.
Cell* p_removeDir(Cell* args) {
  std::string path;
  bool valid;
  argPath(args, path, &valid);
  return valid && platform::removeDirectory(path.c_str()) ? gTrue : gNil;
}

// Changing the working directory affects every relative path used afterwards, including the
// default "." of directory and realPath.
Cell* p_changeDir(Cell* args) {
  std::string path;
  bool valid;
  argPath(args, path, &valid);
  return valid && platform::changeDirectory(path.c_str()) ? gTrue : gNil;
}

// Without arguments the current directory is listed. A pattern keeps only the names in which the
// regular expression finds a match, with options passed as regex flags. The list keeps the order
// the platform returned.
Cell* p_directory(Cell* args) {
  std::string path = ".";
  bool valid = true;
  Cell* next = args;
  if (next != gNil) next = argPath(next, path, &valid);
  std::string_view pattern;
  bool filtered = next != gNil;
  int64_t options = 0;
  if (filtered) {
    next = argText(next, &pattern);
    if (next != gNil) argInteger64(next, &options);
  }
  std::vector<std::string> names;
  // An invalid path or a failed listing gives nil, not an empty list, so an empty directory and a
  // missing one differ.
  if (!valid || !platform::listDirectory(path.c_str(), names)) return gNil;
  OwnedCell list(newList());
  for (const std::string& n : names) {
    // withPrecompiled is called with the same pattern and options for every name in the loop.
    if (filtered && !regexFind(pattern, withPrecompiled(pattern, static_cast<uint32_t>(options)), n, 0)) continue;
    appendCell(list.get(), newStringN(n.data(), n.size()));
  }
  return list.release();
}

// The path as tested: a trailing separator ignored unless it is the whole path.
bool testPath(Cell* arg, std::string& path, Cell** next) {
  // Example: "logs/" is tested as "logs", while "/" stays "/" because it has only one character.
  bool valid;
  *next = argPath(arg, path, &valid);
  if (path.size() > 1 && isSeparator(path.back())) path.pop_back();
  return valid;
}

// The next argument is not used. The result is nil for an invalid path as well as for a
// non-directory.
Cell* p_isDirectory(Cell* args) {
  std::string path;
  Cell* next;
  if (!testPath(args, path, &next)) return gNil;
  return platform::isDirectory(path.c_str()) ? gTrue : gNil;
}

Cell* p_isFile(Cell* args) {
  std::string_view text;
  argText(args, &text);
  std::string name(text);
  bool flag = false;
  // The flag is evaluated only when present, and any true value selects the name result.
  if (args->next != gNil) {
    Cell* f = evaluate(args->next);
    flag = isTrue(f);
  }
  std::string path;
  if (!localPath(name, path)) return gNil;
  if (path.size() > 1 && isSeparator(path.back())) path.pop_back();
  if (!platform::pathExists(path.c_str())) return gNil;
  return flag ? newStringN(name.data(), name.size()) : gTrue;
}

// The path defaults to ".", so the call alone gives the absolute working directory.
Cell* p_realPath(Cell* args) {
  std::string path = ".";
  bool valid = true;
  if (args != gNil) argPath(args, path, &valid);
  std::string out;
  if (!valid || !platform::realPath(path.c_str(), out)) return gNil;
  return newStringN(out.data(), out.size());
}

// On success this builds eight facts in order: size, mode, device, user, group, and the access,
// modify and change times. listOrElement uses the optional index argument to pick one of them.
Cell* p_fileInfo(Cell* args) {
  std::string path;
  bool valid;
  Cell* next = argPath(args, path, &valid);
  platform::FileStatus st;
  if (!valid || !platform::fileStatus(path.c_str(), st)) {
    // The index argument is still evaluated on failure, so its side effects happen either way.
    if (next != gNil) evaluate(next);
    return gNil;
  }
  OwnedCell list(newList());
  appendCell(list.get(), newInteger64(st.size));
  appendCell(list.get(), integerCell(st.mode));
  appendCell(list.get(), integerCell(static_cast<int64_t>(st.device)));
  appendCell(list.get(), integerCell(st.user));
  appendCell(list.get(), integerCell(st.group));
  appendCell(list.get(), integerCell(st.accessTime));
  appendCell(list.get(), integerCell(st.modifyTime));
  appendCell(list.get(), integerCell(st.changeTime));
  return listOrElement(list.release(), next);
}

// The executable's path, or that of the loaded library a module name names.
bool applicationPath(Cell* args, std::string& out) {
  // With a module name the platform looks up a loaded library of that name. The result is false
  // when none is found.
  if (args != gNil) {
    std::string_view module;
    argText(args, &module);
    return platform::loadedModulePath(std::string(module), out);
  }
  // An empty executable path counts as failure, so the callers return nil.
  out = platformExecutablePath();
  return !out.empty();
}

Cell* p_appFilename(Cell* args) {
  std::string path;
  if (!applicationPath(args, path)) return gNil;
  return newStringN(path.data(), path.size());
}

Cell* p_appPath(Cell* args) {
  std::string path;
  if (!applicationPath(args, path)) return gNil;
  // Example: "/opt/app/bin/tool" gives "/opt/app/bin". A name with no separator gives the empty
  // string, and so does "/tool".
  size_t cut = path.find_last_of("/\\");
  path.resize(cut == std::string::npos ? 0 : cut);
  return newStringN(path.data(), path.size());
}

Cell* p_filenameDirectory(Cell* args) {
  std::string_view t;
  argText(args, &t);
  // Example: "a/b/c.txt" gives "a/b". "c.txt" and any one-character text give "". The separator
  // itself is never included, so "/x" gives "".
  size_t p = t.find_last_of("/\\");
  if (p == std::string_view::npos || t.size() <= 1) return newString("");
  return newStringN(t.data(), p);
}

Cell* p_filenameBase(Cell* args) {
  std::string_view t;
  argText(args, &t);
  size_t sep = t.find_last_of("/\\");
  size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  // The dot must lie in the last path segment and must not be the first character, so ".profile"
  // stays whole. Example: "a/b.tar.gz" has start 2 and dot 7, giving "b.tar".
  size_t dot = t.rfind('.');
  size_t end = t.size();
  if (dot != std::string_view::npos && dot >= start && dot > 0) end = dot;
  return newStringN(t.data() + start, end - start);
}

Cell* p_filenameExtension(Cell* args) {
  std::string_view t;
  argText(args, &t);
  // Example: "b.tar.gz" gives ".gz". ".profile" and "x" give "" because a leading dot or a
  // one-character text has no extension.
  size_t dot = t.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || t.size() <= 1) return newString("");
  return newStringN(t.data() + dot, t.size() - dot);
}

// Each row pairs an error code with its message texts. installDirectoryBuiltins registers them.
constexpr ErrorText kDirectoryErrors[] = {
    {E_NO_WORKING_DIRECTORY, "no working directory found", "工作目录未发现"},
};

// Each row gives the built-in's name, its function, a numeric field, its usage line and a help
// line.
constexpr BuiltinRow kDirectoryBuiltins[] = {
    {"makeDir", p_makeDir, 0, "(makeDir path [mode])", "creates a directory: true or nil"},
    {"removeDir", p_removeDir, 0, "(removeDir path)", "removes a directory: true or nil"},
    {"changeDir", p_changeDir, 0, "(changeDir path)", "changes the working directory: true or nil"},
    {"directory", p_directory, 0, "(directory [path [pattern [options]]])", "the entry names of a directory, or nil"},
    {"directory?", p_isDirectory, 0, "(directory? path)", "true when the path names a directory, else nil"},
    {"file?", p_isFile, 0, "(file? path [flag])",
     "true (the path itself with flag) when the path exists, else nil"},
    {"realPath", p_realPath, 0, "(realPath [path])", "the absolute path, or nil"},
    {"fileInfo", p_fileInfo, 0, "(fileInfo path [index])",
     "the file facts (size mode device user group times), or one of them"},
    {"appFilename", p_appFilename, 0, "(appFilename [module-name])",
     "full path of the running executable, or of the loaded module of that name"},
    {"appPath", p_appPath, 0, "(appPath [module-name])", "the directory part of appFilename"},
    {"filenameDirectory", p_filenameDirectory, 0, "(filenameDirectory path)", "the directory part"},
    {"filenameBase", p_filenameBase, 0, "(filenameBase path)", "the file name without directory and last extension"},
    {"filenameExtension", p_filenameExtension, 0, "(filenameExtension path)", "the last extension with its dot"},
};

}  // namespace

// The error texts are registered before the built-ins, under the "Files and directories" heading
// that the file and encoding tables also use.
void installDirectoryBuiltins() {
  ORV_ADD_ERROR_TEXTS(kDirectoryErrors);
  ORV_ADD_BUILTINS(kDirectoryBuiltins, "Files and directories");
}

}  // namespace orv
