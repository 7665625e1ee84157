// Command-line options handled before the REPL starts, and the message
// language taken from the locale.
#pragma once
#include "platform/startup.h"

namespace orv {

// Chinese messages when LC_ALL, LC_MESSAGES or LANG (the first one set)
// names a zh locale, English otherwise.
ORV_STARTUP void messageLanguageFromLocale();

// Carries out --help, --version, --translate and --check, and refuses
// unknown "--" options. True when the process ends now with *status.
ORV_STARTUP bool runCommandLineOptions(int argc, char** argv, int* status);

}  // namespace orv
