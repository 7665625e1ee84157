// Signal installation. Handlers run in signal context and must only set flags.
#pragma once

namespace orv {

using SignalFn = void (*)(int);
bool platformSetSignalHandler(int sig, SignalFn fn);
bool platformIgnoreSignal(int sig);
bool platformDefaultSignal(int sig);

}  // namespace orv
