// FindDictionaryTagByName per call: a current keyword (the toolkit's dictionary), an old
// keyword (the first alias dictionary, after a miss in the toolkit's), a name with blanks,
// and a name no dictionary knows (a miss in all three). Overlay texts and custom actions
// resolve names this way for every image they show.
#include "imaging/PrivateDictionary.h"

#include <benchmark/benchmark.h>

namespace {

const char* const kNames[] = {"PatientName", "ImageDate", "Study Instance UID", "NoSuchAttributeName"};

void BM_FindDictionaryTagByName(benchmark::State& state)
{
    LoadPrivateDictionary();
    const char* name = kNames[state.range(0)];
    state.SetLabel(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindDictionaryTagByName(name));
}
BENCHMARK(BM_FindDictionaryTagByName)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
