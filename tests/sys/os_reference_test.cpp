// File, date and identifier built-ins checked against the system's own tools
// (stat, realpath, md5sum, cmp, od, date, iconv, python3) in a directory unique
// to the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// Standard output of a shell command, without its last line end.
std::string shell(const std::string& command) {
  std::string out;
  // A failed popen returns empty output, just as a command that prints nothing does.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// command -v prints a path only when the tool exists.
bool haveTool(const char* name) { return !shell(std::string("command -v ") + name).empty(); }

// A Lisp string literal for any bytes.
std::string lispText(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    // Byte escapes here use three decimal digits, the form the printer itself writes, so byte 200
    // becomes \200.
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03u", c);
      q += b;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

class OsReference : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    initRuntime();
    std::random_device rd;
    // The process id plus a random number keeps concurrent runs out of each other's directories.
    dir = fs::temp_directory_path() / ("orv-sys-ref-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    resetToTopLevel();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during tear-down.
    fs::remove_all(dir, ec);
  }

  std::string run(const std::string& text) {
    EvalState st;
    st.save();
    // The catch depth is raised for the whole evaluation and lowered on both the normal and the
    // error path.
    ++gCatchDepth;
    std::string out;
    try {
      out = evalToString(text);
    } catch (const EvalJump& j) {
      // After a jump the saved evaluator state is put back before the code is reported.
      st.restore();
      out = "ERR " + std::to_string(j.code);
    }
    --gCatchDepth;
    return out;
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Zone set for the process and restored afterwards.
struct ZoneScope {
  std::string saved;
  bool had;
  explicit ZoneScope(const char* zone) {
    const char* s = std::getenv("TZ");
    had = s != nullptr;
    if (had) saved = s;
    // tzset makes the C time functions pick up the new TZ; the destructor restores or unsets it
    // the same way.
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

TEST_F(OsReference, FileInfoMatchesStat) {
  std::string small = path("small.txt"), sparse = path("sparse.bin");
  std::ofstream(small) << "hello\n";
  // A sparse 5 GiB file gives sizes and offsets beyond 32 bits without using the disk.
  ASSERT_EQ(shell("truncate -s 5G " + sparse + " && echo ok"), "ok");
  for (const std::string& p : {small, sparse, dir.string()}) {
    std::string ref = shell("stat -c '%s %f %d %u %g %X %Y %Z' " + p);
    std::istringstream in(ref);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    ASSERT_EQ(f.size(), 8u) << ref;
    // stat's %f prints the raw mode in hex; fileInfo returns it in decimal.
    f[1] = std::to_string(std::stoul(f[1], nullptr, 16));
    std::string expected = "(" + f[0];
    for (size_t i = 1; i < f.size(); ++i) expected += " " + f[i];
    expected += ")";
    EXPECT_EQ(run("(fileInfo " + lispText(p) + ")"), expected) << p;
  }
  // With a second argument of 0 only the size is returned: 5 * 2^30 = 5368709120.
  EXPECT_EQ(run("(fileInfo " + lispText(sparse) + " 0)"), "5368709120");
  // Seeking to -1 goes to the end and returns the file size; an offset past 2^32 must also
  // round-trip.
  EXPECT_EQ(run("(begin (setq F (open " + lispText(sparse) + " \"r\")) (list (seek F -1) (seek F 5000000000) (close F)))"),
            "(5368709120 5000000000 true)");
}

TEST_F(OsReference, RealPathMatchesRealpath) {
  fs::create_directories(dir / "a" / "b");
  fs::create_symlink(dir / "a" / "b", dir / "link");
  std::ofstream(path("a/b/f")) << "x";
  for (const std::string& p : {path("link/f"), path("a/./b/../b/f"), path("link"), dir.string() + "/"}) {
    EXPECT_EQ(run("(realPath " + lispText(p) + ")"), lispText(shell("realpath -e " + p))) << p;
  }
  EXPECT_EQ(run("(realPath " + lispText(path("link/missing")) + ")"), "nil");
}

TEST_F(OsReference, DigestsAndCopiesMatchMd5sumAndCmp) {
  std::mt19937 gen(7);
  // The sizes straddle MD5's padding boundaries at 55/56 and 64 bytes, and roughly one byte in
  // four is zero.
  for (size_t n : {0, 1, 55, 56, 63, 64, 65, 120, 128, 100000}) {
    std::string data(n, '\0');
    for (char& c : data) c = static_cast<char>(gen() % 4 == 0 ? 0 : gen());
    std::string src = path("d" + std::to_string(n)), dst = path("c" + std::to_string(n));
    std::ofstream(src, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    std::string sum = shell("md5sum " + src).substr(0, 32);
    EXPECT_EQ(run("(md5 (readFile " + lispText(src) + "))"), "\"" + sum + "\"") << n;
    EXPECT_EQ(run("(copyFile " + lispText(src) + " " + lispText(dst) + ")"), "true");
    EXPECT_EQ(shell("cmp " + src + " " + dst + " && echo same"), "same") << n;
    std::string w = path("w" + std::to_string(n));
    // writeFile returns the number of bytes written.
    EXPECT_EQ(run("(writeFile " + lispText(w) + " (readFile " + lispText(src) + "))"), std::to_string(n));
    EXPECT_EQ(shell("cmp " + src + " " + w + " && echo same"), "same") << n;
  }
  // A descriptor write with NUL bytes, checked byte by byte.
  std::string p = path("nul.bin");
  run("(begin (setq F (open " + lispText(p) + " \"w\")) (write F \"a\\000b\") (writeChar F 0 255) (close F))");
  // writeChar with 0 and 255 writes those two bytes after "a\0b", giving 61 00 62 00 ff.
  EXPECT_EQ(shell("od -An -tx1 -v " + p + " | tr -d ' \\n'"), "61006200ff");
}

TEST_F(OsReference, NewFilesFollowTheUmask) {
  std::string p = path("mode.txt");
  // With umask 027, files created with mode 666 end up 640.
  mode_t old = umask(027);
  run("(writeFile " + lispText(p) + " \"x\")");
  run("(close (open " + lispText(path("mode2.txt")) + " \"w\"))");
  umask(old);
  EXPECT_EQ(shell("stat -c '%a' " + p), "640");
  EXPECT_EQ(shell("stat -c '%a' " + path("mode2.txt")), "640");
}

TEST_F(OsReference, DescriptorsAreCloseOnExec) {
  std::string p = path("cloexec.txt");
  std::string fd = run("(open " + lispText(p) + " \"w\")");
  // /proc/self here is the child process of the shell; the descriptor being absent there means it
  // was not inherited across exec.
  EXPECT_EQ(shell("ls /proc/self/fd/" + fd + " 2>/dev/null || echo closed"), "closed");
  run("(close " + fd + ")");
}

TEST_F(OsReference, DatesMatchTheDateCommand) {
  // Among the times are zero, a negative time and both sides of the 32-bit signed limit.
  const int64_t times[] = {0,          -86400LL * 365 * 3, 1710053999, 1710054000, 1730613599, 1730613600,
                           2147483647, 2147483648LL,       4107542400LL, 951782400, 1709211900};
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
    ZoneScope z(zone);
    for (int64_t t : times) {
      std::string s = std::to_string(t);
      std::string ref = shell(std::string("TZ=") + zone + " date -d @" + s + " '+%Y-%m-%d %H:%M:%S %Z %z %j %u'");
      EXPECT_EQ(run("(date " + s + " 0 \"%Y-%m-%d %H:%M:%S %Z %z %j %u\")"), "\"" + ref + "\"") << zone << " " << t;
      std::string ctime = shell(std::string("TZ=") + zone + " date -d @" + s + " '+%a %b %e %H:%M:%S %Y'");
      EXPECT_EQ(run("(date " + s + ")"), "\"" + ctime + "\"") << zone << " " << t;
      // Offsets in minutes move the time.
      std::string later = shell(std::string("TZ=") + zone + " date -d @" + std::to_string(t + 90 * 60) + " '+%H:%M'");
      EXPECT_EQ(run("(date " + s + " 90 \"%H:%M\")"), "\"" + later + "\"") << zone << " " << t;
      // dateList is UTC whatever the zone.
      std::string utc = shell("TZ=UTC date -d @" + s + " '+%Y %-m %-d %-H %-M %-S %-j %u'");
      EXPECT_EQ(run("(dateList " + s + ")"), "(" + utc + ")") << zone << " " << t;
    }
  }
  struct Zone {
    const char* name;
    const char* biases;
  } zones[] = {{"UTC", "(0 0)"}, {"Asia/Shanghai", "(480 0)"}, {"America/New_York", "(-300 -60)"},
               {"Australia/Sydney", "(600 -60)"}};
  for (const Zone& zn : zones) {
    // A zone without installed data would fall back to other rules, so it is skipped.
    if (!fs::exists(std::string("/usr/share/zoneinfo/") + zn.name)) continue;  // no zone data installed
    ZoneScope z(zn.name);
    EXPECT_EQ(run("(list (now 0 9) (now 0 10))"), zn.biases) << zn.name;
    // The ctime-style text is 24 characters, plus two quote marks.
    EXPECT_EQ(run("(date)").size(), 26u) << zn.name;
  }
}

TEST_F(OsReference, DateValuesMatchPythonTimegm) {
  const char* dates[] = {"1970 1 1 0 0 0",   "2000 3 1 12 0 0",   "2038 1 19 3 14 7", "1901 12 13 20 45 52",
                         "1969 7 20 20 17 40", "2024 2 29 23 59 59", "1999 12 31 23 59 60", "2012 6 30 0 0 0"};
  for (const char* d : dates) {
    std::string py = d;
    for (char& c : py)
      if (c == ' ') c = ',';
    std::string ref = shell("/usr/bin/python3 -c 'import calendar; print(calendar.timegm((" + py + ")))'");
    EXPECT_EQ(run(std::string("(dateValue ") + d + ")"), ref) << d;
  }
  std::string ref = shell("/usr/bin/python3 -c 'import calendar; print(calendar.timegm((2024,2,29,13,5,0)))'");
  EXPECT_EQ(run("(dateParse \"2024-02-29 13:05\" \"%Y-%m-%d %H:%M\")"), ref);
}

TEST_F(OsReference, UuidsCarryTheirVersionAndVariant) {
  std::string script = "import uuid,sys\nfor line in sys.stdin:\n u=uuid.UUID(line.strip())\n print(u.version, u.variant == uuid.RFC_4122)\n";
  std::ofstream(path("check.py")) << script;
  // Giving a six-byte node makes a version-1 UUID; with no argument it is version 4. substr drops
  // the surrounding quotes.
  std::string v4 = run("(uuid)"), v1 = run("(uuid \"\\001\\002\\003\\004\\005\\006\")");
  std::ofstream(path("ids.txt")) << v4.substr(1, 36) << "\n" << v1.substr(1, 36) << "\n";
  EXPECT_EQ(shell("/usr/bin/python3 " + path("check.py") + " < " + path("ids.txt")), "4 True\n1 True");
}

TEST_F(OsReference, EncodeMatchesIconv) {
  if (!haveTool("iconv")) GTEST_SKIP();
  std::string text = "\xe4\xb8\xad\xe6\x96\x87 abc \xc3\xa9";
  std::ofstream(path("in.txt"), std::ios::binary) << text;
  for (const char* page : {"GBK", "UTF-16LE", "BIG5HKSCS"}) {
    std::string ref = shell(std::string("iconv -f UTF-8 -t ") + page + " " + path("in.txt") + " | od -An -tx1 -v | tr -d ' \\n'");
    // Only GBK and UTF-16LE have code page numbers here; any other page is skipped.
    std::string mine = page == std::string("GBK") ? "936" : page == std::string("UTF-16LE") ? "1200" : "";
    if (mine.empty()) continue;
    run("(writeFile " + lispText(path("out.bin")) + " (encode " + lispText(text) + " " + mine + "))");
    EXPECT_EQ(shell("od -An -tx1 -v " + path("out.bin") + " | tr -d ' \\n'"), ref) << page;
  }
}

TEST_F(OsReference, MacAddressMatchesIpLink) {
  if (!haveTool("ip")) GTEST_SKIP();
  std::string first = shell(
      "ip -o link | grep -o 'link/[a-z]* [0-9a-f:]*' | awk '{print $2}' | grep -v '^00:00:00:00:00:00$' | "
      "grep -E '^([0-9a-f]{2}:){5}[0-9a-f]{2}$' | head -1 | tr -d ':' | tr a-f A-F");
  std::string mine = run("(getMacAddress)");
  // With no non-zero MAC listed, either twelve zeros or an empty string is accepted.
  if (first.empty()) EXPECT_TRUE(mine == "\"000000000000\"" || mine == "\"\"") << mine;
  else EXPECT_EQ(mine, "\"" + first + "\"");
}

}  // namespace
