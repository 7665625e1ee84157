// The run-time settings table read with `getvar` and written with `setvar`.
#pragma once

#include <cstdint>

namespace orv {

struct Settings {
  int32_t err = 1;          // 1 Chinese messages, 0 English
  int32_t staticScope = 1;  // lambdas defined in a scope capture it
  int32_t lambdaShow = 0;   // 0: functions print without their body
  int32_t bigint = 0;       // integer overflow promotes to big integers
  int32_t tco = 0;
  int32_t dotnet = 0;
  int32_t jni = 0;
};
extern Settings gSettings;

}  // namespace orv
