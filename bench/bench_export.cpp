// The export of a journal of 10^3 to 10^5 lines, in memory: reading the
// journal, then each writer, and the whole way from text to GeoJSON. Finds
// spread over 40 squares, designations with accents and, one line in ten, a
// comma that needs quotes.
#include "export/export.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

std::string journal(long n) {
    std::string s = entete_journal + std::string("\r\n");
    std::mt19937 alea(17);
    std::uniform_real_distribution<double> est(2, 10), nord(0, 5);
    char ligne[256];
    for (long i = 0; i < n; ++i) {
        double e = est(alea), no = nord(alea);
        std::snprintf(ligne, sizeof ligne,
                      "2026-05-12T10:%02ld:%02ld+02:00,%c%d,%ld,%d,%d,%s,C,3,0,4,2.5,3,%.3f,%.3f\r\n",
                      i / 60 % 60, i % 60, 'A' + static_cast<int>(e), static_cast<int>(no) + 1, i / 40 + 1,
                      static_cast<int>((e - static_cast<int>(e)) * 100),
                      static_cast<int>((no - static_cast<int>(no)) * 100),
                      i % 10 == 0 ? "\"os, brûlé\"" : "tesson décoré", e, no);
        s += ligne;
    }
    return s;
}

const calage lambert = {true, 652310.5, 6862415.25, true, 23.5, 2154};

void lecture(benchmark::State& state) {
    const std::string texte = journal(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(lire_journal(texte));
    state.SetBytesProcessed(static_cast<long>(state.iterations() * texte.size()));
}

void geojson(benchmark::State& state) {
    const auto objets = lire_journal(journal(state.range(0))).objets;
    for (auto _ : state) benchmark::DoNotOptimize(ecrire_geojson(objets, lambert, "poste-1"));
}

void csv(benchmark::State& state) {
    const auto objets = lire_journal(journal(state.range(0))).objets;
    for (auto _ : state) benchmark::DoNotOptimize(ecrire_csv(objets, lambert, "poste-1"));
}

void svg(benchmark::State& state) {
    const auto objets = lire_journal(journal(state.range(0))).objets;
    for (auto _ : state) benchmark::DoNotOptimize(ecrire_svg(objets, lambert, "poste-1", "ESSAI.CSV"));
}

void journal_vers_geojson(benchmark::State& state) {
    const std::string texte = journal(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ecrire_geojson(lire_journal(texte).objets, lambert, "poste-1"));
}

BENCHMARK(lecture)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(geojson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(csv)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(svg)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(journal_vers_geojson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
