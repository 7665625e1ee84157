// Runs the tests on a thread with the interpreter's large stack and guard,
// as the program itself does. Every test starts from the interpreter's
// start-up state, so no test sees what another left behind, in any order.
#include <gtest/gtest.h>

#include <string>

#include "core/eval.h"
#include "core/host.h"
#include "core/runtime.h"
#include "platform/sanitizer.h"
#include "platform/thread.h"

namespace {
class StartupStateForEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    orv::initRuntime();
    std::string lost;
    if (!orv::resetRuntime(&lost)) ADD_FAILURE() << "start-up symbols deleted by an earlier test:" << lost;
  }
};

struct Args {
  int argc;
  char** argv;
};

int runTests(void* p) {
  Args* a = static_cast<Args*>(p);
  if (const char* low = orv::currentStackLow()) orv::setStackLimit(low + (size_t(1) << 20));
  ::testing::InitGoogleTest(&a->argc, a->argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new StartupStateForEachTest);
  return RUN_ALL_TESTS();
}
}  // namespace

int main(int argc, char** argv) {
  orv::setHost(orv::standardHost());
  Args args{argc, argv};
  return orv::runWithLargeStack(runTests, &args, orv::INTERPRETER_STACK_BYTES);
}
