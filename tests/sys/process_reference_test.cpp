// Processes and inter-process communication checked from the other side: a
// python3 child reads a shared page and signals a semaphore, a child lists
// the descriptors it inherited, killed children leave no zombie, and the
// timer fires on time.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh runtime and its own temporary directory, which TearDown deletes after
// returning the evaluator to top level.
class ProcessReference : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    initRuntime();
    std::random_device rd;
    // The process id plus a random number keeps parallel or repeated runs from sharing a
    // directory.
    dir = fs::temp_directory_path() / ("orv-sys-proc-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    resetToTopLevel();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir, ec);
  }

  // An error comes back as the text "ERR <code>" after the saved evaluator state is restored, so
  // callers compare errors like values.
  std::string run(const std::string& text) {
    EvalState st;
    st.save();
    ++gCatchDepth;
    std::string out;
    try {
      out = evalToString(text);
    } catch (const EvalJump& j) {
      st.restore();
      out = "ERR " + std::to_string(j.code);
    }
    --gCatchDepth;
    return out;
  }
};

TEST_F(ProcessReference, PythonChildReadsSharedPagesAndSignalsSemaphores) {
  std::string script = (dir / "child.py").string();
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_TRUE(f);
  // The child reads the 8-byte little-endian header and text the parent stored, prints them,
  // overwrites the page with a new header and an int, then adds 2 to the eventfd counter.
  fputs(
      "import mmap, os, struct, sys\n"
      "page, sem = int(sys.argv[1]), int(sys.argv[2])\n"
      "m = mmap.mmap(page, 4096)\n"
      "kind, length = struct.unpack('<II', m[:8])\n"
      "print(kind, length, m[8:8 + length].decode())\n"
      "m[:8] = struct.pack('<II', 6146, 4)\n"
      "m[8:12] = struct.pack('<i', -12345)\n"
      "os.eventfd_write(sem, 2)\n",
      f);
  fclose(f);
  run("(setq H (share) S (semaphore))");
  run("(share H \"from the parent\")");
  EXPECT_EQ(run("(exec (string \"/usr/bin/python3 " + script + " \" H \" \" S))"), "(\"4100 15 from the parent\")");
  EXPECT_EQ(run("(share H)"), "-12345");
  // Both decrements succeed only because the child added 2 to the counter.
  EXPECT_EQ(run("(list (semaphore S -1) (semaphore S -1))"), "(true true)");
  run("(semaphore S 0)");
  run("(close H)");
}

TEST_F(ProcessReference, ChildrenInheritPipesSemaphoresAndPagesOnly) {
  std::string file = (dir / "opened.txt").string();
  run("(setq P (pipe) S (semaphore) H (share) F (open \"" + file + "\" \"w\"))");
  // ls runs in the child, so the listing shows the descriptors it inherited: the pipe, eventfd and
  // memfd must appear, and the opened file must not.
  std::string listing = run("(join (exec \"ls -l /proc/self/fd\") \"\\n\")");
  EXPECT_NE(listing.find("pipe:"), std::string::npos) << listing;
  EXPECT_NE(listing.find("anon_inode:[eventfd]"), std::string::npos) << listing;
  EXPECT_NE(listing.find("/memfd:orvalis-share"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("opened.txt"), std::string::npos) << listing;
  run("(close F) (close (P 0)) (close (P 1)) (semaphore S 0)");
}

TEST_F(ProcessReference, DestroyedChildrenLeaveNoZombie) {
  std::string pid = run("(process \"sleep 30\")");
  ASSERT_NE(pid, "nil");
  EXPECT_EQ(run("(destroy " + pid + ")"), "true");
  // kill -0 fails once no process has that pid, so destroy both killed and reaped the child.
  EXPECT_EQ(system(("kill -0 " + pid + " 2>/dev/null").c_str()) == 0, false);
  // A child that ends by itself is reaped at the next safe point.
  std::string quick = run("(process \"true\")");
  run("(sleep 200)");
  // Signals are dispatched here so the exited child is reaped before its /proc entry is checked.
  dispatchPendingSignals();
  // A zombie would keep its /proc entry.
  EXPECT_FALSE(fs::exists("/proc/" + quick));
}

TEST_F(ProcessReference, TimerFiresOnceNearItsDeadline) {
  run("(setq Fired nil Count 0)");
  run("(timer (fn () (++ Count) (setq Fired (timeOfDay))) 0.3)");
  // Sleeping 700 ms gives the 0.3 s timer time to fire once, and the 200–400 ms bounds check it
  // fired near its deadline.
  std::string elapsed = run("(begin (setq T0 (timeOfDay)) (sleep 700) (- Fired T0))");
  double ms = std::stod(elapsed);
  EXPECT_GT(ms, 200.0);
  EXPECT_LT(ms, 400.0);
  EXPECT_EQ(run("Count"), "1");
}

}  // namespace
