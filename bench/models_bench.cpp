// Loading every model of the packed game data (build/zzzz.saf): reading the files
// through the data layer, parsing, influences, tangents and the levels of detail,
// without a GL context (no display lists).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/datafile.h"
#include "render/model.h"

namespace
{

// Every model name of the game data, levels of detail left to their models.
std::vector<std::string> model_names()
{
    std::vector<std::string> out;
    for (const std::string &name : data_list_files()) {
        bool gz = name.size() > 6 && name.compare(name.size() - 6, 6, ".vm.gz") == 0;
        bool vm = name.size() > 3 && name.compare(name.size() - 3, 3, ".vm") == 0;
        if ((vm || gz) && name.find("_lod") == std::string::npos)
            out.push_back("@" + name.substr(0, name.size() - (gz ? 3 : 0)));
    }
    return out;
}

void BM_LoadEveryModel(benchmark::State &state)
{
    setenv("QK_HOME", RUTTMOOR_BUILD_DIR, 1);
    data_reset();
    std::vector<std::string> names = model_names();
    long triangles = 0;
    for (auto _ : state) {
        for (const std::string &n : names)
            benchmark::DoNotOptimize(load_model(n.c_str()));
        state.PauseTiming();
        triangles = 0;
        for (const ModelPart *m : cached_models())
            for (const ModelPart *l = m; l; l = l->lod_next)
                for (const ModelPart *p = l; p; p = p->next)
                    triangles += p->triangle_count;
        free_all_models();
        state.ResumeTiming();
    }
    state.counters["models"] = (double)names.size();
    state.counters["triangles"] = (double)triangles;
}
BENCHMARK(BM_LoadEveryModel)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
