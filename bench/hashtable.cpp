// Own hash map against std::unordered_map on 10^6 integer and pointer keys: building the map,
// lookups that hit (in shuffled order) and lookups that miss.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/hashmap.h"

namespace {

// Size of the present and the absent set alike, so the pointer keys need an array of 2 * N
// objects.
constexpr std::size_t N = 1000000;

// 32 bytes per object. Present keys take every second one, so they lie 64 bytes apart and agree in
// their low six bits, which a hash has to cope with.
struct Obj {
    std::uint64_t pad[4];
};

// Declared only: a map with a key type other than the two below does not compile.
template <class K>
struct Keys;

template <>
struct Keys<int> {
    std::vector<int> present, absent;
    Keys() {
        // The fixed seed repeats the same keys in every run. The set drops duplicates from
        // present, while absent values are not recorded in it and may repeat.
        std::mt19937 rng(1);
        std::unordered_set<int> seen;
        while (present.size() < N) {
            int k = static_cast<int>(rng());
            if (seen.insert(k).second) present.push_back(k);
        }
        while (absent.size() < N) {
            int k = static_cast<int>(rng());
            if (!seen.count(k)) absent.push_back(k);
        }
    }
};

template <>
struct Keys<Obj*> {
    // Owns the objects both vectors point into. Only addresses serve as keys, so the contents stay
    // uninitialized.
    std::unique_ptr<Obj[]> objs{new Obj[2 * N]};
    std::vector<Obj*> present, absent;
    Keys() {
        for (std::size_t i = 0; i < N; ++i) {
            present.push_back(&objs[2 * i]);
            absent.push_back(&objs[2 * i + 1]);
        }
    }
};

template <class K>
const Keys<K>& keys() {
    // Built once per key type on first use, so both maps get identical keys.
    static Keys<K> k;
    return k;
}

template <class K>
std::vector<K> shuffled(const std::vector<K>& v) {
    std::vector<K> s = v;
    std::shuffle(s.begin(), s.end(), std::mt19937(2));
    return s;
}

template <class Map>
Map build(const std::vector<typename Map::key_type>& ks) {
    // Nothing is reserved, so the cost of growing the map is measured too.
    Map m;
    for (auto k : ks) m[k] = 1;
    return m;
}

template <class Map>
void BM_Insert(benchmark::State& st) {
    const auto& ks = keys<typename Map::key_type>().present;
    for (auto _ : st) {
        // The map dies at the end of each iteration, so its destruction is timed as well.
        Map m = build<Map>(ks);
        benchmark::DoNotOptimize(m.size());
    }
    st.SetItemsProcessed(st.iterations() * N);
}

template <class Map>
void lookups(benchmark::State& st, const std::vector<typename Map::key_type>& probe) {
    // Built before the timed loop, which then measures lookups alone.
    Map m = build<Map>(keys<typename Map::key_type>().present);
    for (auto _ : st) {
        std::size_t found = 0;
        // Summing the results keeps the lookups from being optimized away.
        for (auto k : probe) found += m.find(k) != m.end();
        benchmark::DoNotOptimize(found);
    }
    st.SetItemsProcessed(st.iterations() * probe.size());
}

template <class Map>
void BM_Hit(benchmark::State& st) {
    // Without shuffling, the probes would follow insertion order, which for pointers is also
    // ascending address order. Being static, the copy survives repeated calls of the benchmark.
    static const auto probe = shuffled(keys<typename Map::key_type>().present);
    lookups<Map>(st, probe);
}

template <class Map>
void BM_Miss(benchmark::State& st) {
    lookups<Map>(st, keys<typename Map::key_type>().absent);
}

using OwnInt = tarn::hsh::HashMap<int, int>;
using StdInt = std::unordered_map<int, int>;
using OwnPtr = tarn::hsh::HashMap<Obj*, int>;
using StdPtr = std::unordered_map<Obj*, int>;

BENCHMARK_TEMPLATE(BM_Insert, OwnInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, StdInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Hit, OwnInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Hit, StdInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Miss, OwnInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Miss, StdInt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, OwnPtr)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, StdPtr)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Hit, OwnPtr)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Hit, StdPtr)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Miss, OwnPtr)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Miss, StdPtr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
