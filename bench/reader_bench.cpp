// Reading Lisp data: throughput over texts of growing size (linear is the goal).
#include <benchmark/benchmark.h>

#include <string>

#include "core/runtime.h"
#include "front/reader.h"

using namespace orv;

namespace {

// Whole records are appended until the size is reached, so the text can overshoot by one record.
// Record 0 is 41 bytes, for example, which the extra 128 reserved bytes absorb without regrowth.
std::string makeLispData(size_t bytes) {
  std::string text;
  text.reserve(bytes + 128);
  for (int i = 0; text.size() < bytes; ++i)
    text += "(record " + std::to_string(i) + " \"name-" + std::to_string(i) + "\" 3.25 (a b c) [1 2 3])\n";
  return text;
}

void BM_ReadLispData(benchmark::State& state) {
  initRuntime();
  std::string text = makeLispData(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Cell* forms = readLispAll(text);
    benchmark::DoNotOptimize(forms);
    deleteCell(forms);
  }
  // Bytes per iteration times iterations lets the report show throughput. Equal rates at 1 MiB and
  // 10 MiB mean reading time grows linearly with size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadLispData)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
