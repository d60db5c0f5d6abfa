// The export of a journal of 10^3 to 10^5 lines, in memory: reading the
// journal, then each writer, and the whole way from text to GeoJSON. Finds
// spread over 40 squares, designations with accents and, one line in ten, a
// comma that needs quotes; and the plan of 40,000 finds at one spot beside
// 40,000 spread out, whose label placement must cost the same.
// bench/comparer_ogr2ogr.sh runs the real command beside ogr2ogr at 10^6.
#include "export/export.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

// The recorder's own line for a find measured from origin C3, baseline 0 to 4.
std::string ligne(long i, double diagonale, double branche, const char* designation) {
    resultat_carre r{};
    calcul_carre(alphabet_grille, 'C', 3, 4, diagonale, branche, r);
    objet_journal o{};
    o.horodatage = 1782129909 + i;
    o.carre = r.carre;
    o.numero = static_cast<std::int16_t>(i % 30000 + 1);
    o.xcarre = r.xcarre;
    o.ycarre = r.ycarre;
    o.designation = designation;
    o.lettre_origine = "C";
    o.chiffre_origine = 3;
    o.point_depart = 0;
    o.point_fin = 4;
    o.diagonale = diagonale;
    o.branche = branche;
    position_grille(alphabet_grille, 'C', 3, r, o.est, o.nord);
    const std::string id = nouvel_identifiant();
    o.id = id;
    return ligne_journal(o);
}

std::string journal(long n, bool un_seul_point = false) {
    std::string s = entete_journal + std::string("\r\n");
    std::mt19937 alea(17);
    std::uniform_real_distribution<double> diagonale(1.5, 9), branche(0.5, 7);
    for (long i = 0; i < n; ++i) {
        const double d = un_seul_point ? 3.1 : std::round(diagonale(alea) * 1e4) / 1e4;
        const double b = un_seul_point ? 2.2 : std::round(branche(alea) * 1e4) / 1e4;
        s += ligne(i, d, b, i % 10 == 0 ? "os, brûlé" : "tesson décoré");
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

// Label placement: a crowd at one spot must not cost more than a spread.
void plan_un_point(benchmark::State& state) {
    const auto objets = lire_journal(journal(state.range(0), true)).objets;
    for (auto _ : state) benchmark::DoNotOptimize(ecrire_svg(objets, {}, "poste-1", "ESSAI.CSV"));
}

void plan_etale(benchmark::State& state) {
    const auto objets = lire_journal(journal(state.range(0))).objets;
    for (auto _ : state) benchmark::DoNotOptimize(ecrire_svg(objets, {}, "poste-1", "ESSAI.CSV"));
}

BENCHMARK(plan_un_point)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(plan_etale)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(lecture)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(geojson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(csv)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(svg)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(journal_vers_geojson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
