// The journal's share of a find: formatting its line, and appending it with
// its sync to a journal that already holds 10^5 lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "journal/journal.h"

namespace {

objet_journal objet(resultat_carre& r) {
    calcul_carre(alphabet_grille, 'C', 3, 4, 6.875, 3, r);
    objet_journal o{};
    o.horodatage = 1782129909;
    o.carre = r.carre;
    o.numero = 12;
    o.xcarre = r.xcarre;
    o.ycarre = r.ycarre;
    o.designation = "pièce,\"b\"";
    o.lettre_origine = "C";
    o.chiffre_origine = 3;
    o.point_depart = 0.1;
    o.point_fin = 4.1;
    o.diagonale = 6.875;
    o.branche = 3;
    position_grille(alphabet_grille, 'C', 3, r, o.est, o.nord);
    return o;
}

void BM_ligne_journal(benchmark::State& state) {
    resultat_carre r{};
    const objet_journal o = objet(r);
    for (auto _ : state) benchmark::DoNotOptimize(ligne_journal(o));
}
BENCHMARK(BM_ligne_journal);

void BM_ajout_journal(benchmark::State& state) {
    resultat_carre r{};
    const objet_journal o = objet(r);
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "zelmorin-bench-ESSAI.CSV";
    std::filesystem::remove(p);
    {
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fprintf(f, "%s\r\n", entete_journal);
        const std::string ligne = ligne_journal(o);
        for (int i = 0; i < 100000; ++i) std::fwrite(ligne.data(), 1, ligne.size(), f);
        std::fclose(f);
    }
    journal_terrain j;
    const std::string nom = p.string();
    j.nom = nom.c_str();
    for (auto _ : state) {
        if (ajout_journal(j, o) != 0) state.SkipWithError("ajout_journal");
    }
    fermer_journal(j);
    std::filesystem::remove(p);
}
BENCHMARK(BM_ajout_journal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
