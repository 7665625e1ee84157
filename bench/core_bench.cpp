// Micro-benchmarks of the hot paths: cell allocation, symbol lookup, calls.
#include <benchmark/benchmark.h>

#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"

using namespace orv;

namespace {

// With the block allocator, deleting a plain integer takes the fast path straight back onto the
// free list, and the next newInteger pops that same slot. The loop therefore times one free-list
// round trip plus field setup.
void BM_CellAllocFree(benchmark::State& state) {
  initRuntime();
  for (auto _ : state) {
    Cell* c = newInteger(42);
    benchmark::DoNotOptimize(c);
    deleteCell(c);
  }
}
BENCHMARK(BM_CellAllocFree);

void BM_SymbolLookupHit(benchmark::State& state) {
  initRuntime();
  // A thousand other names fill GLOBAL first, so the lookup of "counter" is timed in a populated
  // scope rather than a nearly empty one.
  for (int i = 0; i < 1000; ++i) makeSymbol("filler" + std::to_string(i), gGlobal);
  makeSymbol("counter", gGlobal);
  std::string_view name = "counter";
  for (auto _ : state) benchmark::DoNotOptimize(findSymbol(name, gGlobal));
}
BENCHMARK(BM_SymbolLookupHit);

void BM_DynamicNameRead(benchmark::State& state) {
  initRuntime();
  setSymbolValue(makeSymbol("bvalue", gGlobal), newInteger(7));
  // A by-name cell, so each evaluate resolves "bvalue" through the name path instead of a bound
  // symbol cell.
  Cell* ref = newDynamicSymbol("bvalue");
  for (auto _ : state) benchmark::DoNotOptimize(evaluate(ref));
  deleteCell(ref);
}
BENCHMARK(BM_DynamicNameRead);

// (f 1) with f = (lambda (x) x)
void BM_LambdaCall(benchmark::State& state) {
  initRuntime();
  Cell* params = newList();
  appendCell(params, newDynamicSymbol("x"));
  params->next = newDynamicSymbol("x");
  setSymbolValue(makeSymbol("bf", gGlobal), makeLambda(T_LAMBDA, params));
  Cell* call = newList();
  appendCell(call, newDynamicSymbol("bf"));
  appendCell(call, newInteger(1));
  for (auto _ : state) {
    // Each call's temporaries are dropped back to the mark taken before it. Without this the
    // result stack would grow every iteration until pushing raises a stack overflow.
    size_t mark = gResultTop;
    benchmark::DoNotOptimize(evaluate(call));
    cleanupResults(mark);
  }
  deleteCell(call);
}
BENCHMARK(BM_LambdaCall);

}  // namespace

BENCHMARK_MAIN();
