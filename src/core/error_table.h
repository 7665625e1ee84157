// The error texts: each subsystem declares the rows of its own error codes
// beside its code and adds them when it is installed; errorText reads them.
#pragma once
#include "platform/startup.h"

#include <cstddef>

namespace orv {

struct ErrorText {
  int code;  // an ErrorCode
  const char* english;
  const char* chinese;
};

ORV_STARTUP void addErrorTexts(const ErrorText* rows, size_t count);
template <size_t N>
inline void addErrorTexts(const ErrorText (&rows)[N]) {
  addErrorTexts(rows, N);
}

}  // namespace orv
