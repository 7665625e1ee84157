// The command-line splitter, and pipes driven through the shared handle list
// (reading and writing their streams as the file built-ins do).
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "net/iohandle.h"
#include "sys/processes.h"
#include "test_support.h"

using namespace orv;

namespace {

TEST(SplitCommandLine, Table) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"ls", {"ls"}},
      {"  ls   -l  a ", {"ls", "-l", "a"}},
      {"echo \"a b\" 'c d'", {"echo", "a b", "c d"}},
      {"echo \"it's\" 'say \"hi\"'", {"echo", "it's", "say \"hi\""}},
      {"echo \"\" x", {"echo", "", "x"}},
      {"echo \"open to the end", {"echo", "open to the end"}},
      {"echo \"a\"b", {"echo", "a", "b"}},
      {"echo a\"b c\"", {"echo", "a\"b", "c\""}},
      {"sh -c $(id);rm|x>y", {"sh", "-c", "$(id);rm|x>y"}},
      {"a\tb", {"a\tb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.words) << c.line;
  // No cap on the number of arguments.
  std::string many = "prog";
  for (int i = 0; i < 100; ++i) many += " a" + std::to_string(i);
  EXPECT_EQ(splitCommandLine(many).size(), 101u);
}

// Reads a stream's descriptor until n bytes or the end, giving up after 5
// seconds without input.
std::string readBounded(std::FILE* f, size_t n) {
  std::string out;
  while (out.size() < n) {
    struct pollfd p = {fileno(f), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[256];
    ssize_t got = read(fileno(f), buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

std::vector<int> pipeEnds() {
  std::string r = evalToString("(setq ORV_T_PIPE (pipe))");
  int a = 0, b = 0;
  EXPECT_EQ(sscanf(r.c_str(), "(%d %d)", &a, &b), 2) << r;
  return {a, b};
}

TEST(Pipes, EndsAreRegisteredWithStreams) {
  initRuntime();
  std::vector<int> p = pipeEnds();
  ASSERT_TRUE(ioHandleContains(p[0]));
  ASSERT_TRUE(ioHandleContains(p[1]));
  EXPECT_EQ(ioHandleFamily(p[0]), 0);
  EXPECT_EQ(ioHandleFamily(p[1]), 0);
  std::FILE* w = ioHandleStream(p[1]);
  std::FILE* r = ioHandleStream(p[0]);
  ASSERT_TRUE(w && r);
  // The writing stream needs no flush: each write reaches the pipe.
  std::fputs("ping", w);
  EXPECT_EQ(readBounded(r, 4), "ping");
  EXPECT_TRUE(ioHandleRemove(p[0]));
  EXPECT_TRUE(ioHandleRemove(p[1]));
}

// A child reading one pipe and writing another sees the end of its input when
// this process closes its writing end: the child does not hold that end too.
TEST(Pipes, ChildSeesEndWhenWriterCloses) {
  initRuntime();
  std::vector<int> in = pipeEnds();
  std::vector<int> out = pipeEnds();
  std::string pid = evalToString("(process \"tr a-z A-Z\" " + std::to_string(in[0]) + " " + std::to_string(out[1]) + ")");
  ASSERT_NE(pid, "nil");
  std::fputs("hello pipe\n", ioHandleStream(in[1]));
  EXPECT_TRUE(ioHandleRemove(in[1]));
  EXPECT_TRUE(ioHandleRemove(in[0]));
  EXPECT_TRUE(ioHandleRemove(out[1]));
  std::FILE* r = ioHandleStream(out[0]);
  EXPECT_EQ(readBounded(r, 100), "HELLO PIPE\n");
  EXPECT_TRUE(ioHandleRemove(out[0]));
  evalToString("(exec \"true\")");   // reaps the child
  EXPECT_EQ(evalToString("(exec (string \"ps -o stat= -p \" " + pid + "))"), "()");
}

// A reader that went away: the writer gets an error, the process lives on.
TEST(Pipes, WriteAfterReaderClosedFailsQuietly) {
  initRuntime();
  std::vector<int> p = pipeEnds();
  std::FILE* w = ioHandleStream(p[1]);
  EXPECT_TRUE(ioHandleRemove(p[0]));
  EXPECT_EQ(std::fputs("x", w), EOF);
  EXPECT_TRUE(ioHandleRemove(p[1]));
}

}  // namespace
