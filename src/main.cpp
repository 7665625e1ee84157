// The program entry: runs the interpreter on a thread with a large stack.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "platform/thread.h"

namespace {

struct MainArgs {
  int argc;
  char** argv;
};

constexpr size_t kInterpreterStack = size_t(1) << 30;  // 1 GiB, reserved lazily
constexpr size_t kStackMargin = size_t(256) << 10;

int evalLine(const std::string& text) {
  using namespace orv;
  try {
    std::string out = evalToString(text);
    printf("%s\n", out.c_str());
    fflush(stdout);
    return 0;
  } catch (const EvalJump& j) {
    resetToTopLevel();
    return j.code;
  }
}

int interpreterMain(void* p) {
  using namespace orv;
  MainArgs* a = static_cast<MainArgs*>(p);
  const char* low = currentStackLow();
  if (low) setStackLimit(low + kStackMargin);
  try {
    initRuntime();
    for (int i = 1; i < a->argc; ++i) {
      if (strncmp(a->argv[i], "-e", 2) == 0) {
        const char* text = a->argv[i][2] ? a->argv[i] + 2 : (i + 1 < a->argc ? a->argv[++i] : nullptr);
        if (!text) {
          printf(gSettings.err ? "缺少参数 %s\n" : "missing parameter for %s\n", "-e");
          return 255;
        }
        evalLine(text);
        return 0;
      }
    }
    std::string line;
    while (std::getline(std::cin, line)) evalLine(line);
    return 1;
  } catch (const ExitRequest& e) {
    return e.status;
  }
}

}  // namespace

int main(int argc, char** argv) {
  MainArgs args{argc, argv};
  return orv::runWithLargeStack(interpreterMain, &args, kInterpreterStack);
}
