// The journal's share of a find: formatting its line, and appending it with
// its sync to a journal that already holds 10^5 lines. Also a whole find in
// both files, the journal's line synced under the record file's lock (0) or
// once that lock is let go (1): `verrou_us` is how long the lock is held;
// and the look at both files' ends that comes before each find.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace {

// The square label in the returned object points into r's own array, so the caller declares r,
// passes it by reference and keeps it alive as long as the object is used.
objet_journal objet(resultat_carre& r) {
    calcul_carre(alphabet_grille, 'C', 3, 4, 6.875, 3, r);
    objet_journal o{};
    o.horodatage = 1782129909;
    o.carre = r.carre;
    o.numero = 12;
    o.xcarre = r.xcarre;
    o.ycarre = r.ycarre;
    // Accent, comma and double quotes in one designation make the line take the CSV quoting path
    // rather than a plain copy.
    o.designation = "pièce,\"b\"";
    o.lettre_origine = "C";
    o.chiffre_origine = 3;
    // The baseline starts off zero, but its length is still 4.1 - 0.1 = 4, the value given to
    // calcul_carre above.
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
        // Closing flushes stdio's buffer, so the journal has its full length before the first
        // timed append.
        std::fclose(f);
    }
    journal_terrain j;
    const std::string nom = p.string();
    j.nom = nom.c_str();
    for (auto _ : state) {
        // Nothing is reset between iterations: each one leaves the journal a line longer, which is
        // little beside the 10^5 already there.
        if (ajout_journal(j, o) != 0) state.SkipWithError("ajout_journal");
    }
    fermer_journal(j);
    std::filesystem::remove(p);
}
BENCHMARK(BM_ajout_journal)->Unit(benchmark::kMicrosecond);

void BM_objet_et_journal(benchmark::State& state) {
    resultat_carre r{};
    objet_journal o = objet(r);
    const std::filesystem::path rep = std::filesystem::temp_directory_path() / "zelmorin-bench-objet";
    // The library may call this function several times to settle its iteration count; each call
    // starts from an empty directory.
    std::filesystem::remove_all(rep);
    std::filesystem::create_directories(rep);
    const std::string qrd = (rep / "ESSAI.QRD").string(), csv = (rep / "ESSAI.CSV").string();
    fichier_fiches fic;
    if (ouvrir_fiches(fic, qrd.c_str()) != 0) std::abort();
    journal_terrain j;
    j.nom = csv.c_str();
    // ajout_fiche calls back into apres once it has a number for the record, which ties the
    // journal's line to that find.
    struct journaliser : rappels_fiche {
        journal_terrain* j;
        objet_journal* o;
        bool differe;
        void apres(const bilan_fiche& b) override {
            // The number is known only here, so it must be set before the line is formatted.
            o->numero = b.numero;
            if ((differe ? ajout_journal_sans_sync(*j, *o) : ajout_journal(*j, *o)) != 0) std::abort();
        }
    } rappels;
    rappels.j = &j;
    rappels.o = &o;
    rappels.differe = state.range(0) == 1;
    double verrou = 0;
    long i = 0;
    for (auto _ : state) {
        char carre[8];  // spread over squares, so that no number runs out
        // i = 0 gives A1, 25 gives Z1, 26 gives A2; after 26 * 900 = 23400 finds A1 comes round
        // again. The longest label, a letter and three digits, fits the 8 bytes with its
        // terminator.
        std::snprintf(carre, sizeof carre, "%c%ld", 'A' + static_cast<int>(i % 26), i / 26 % 900 + 1);
        ++i;
        const auto t0 = std::chrono::steady_clock::now();
        if (ajout_fiche(fic, carre, 1, 2, rappels).sort != sort_fiche::enregistree) std::abort();
        // Only ajout_fiche, callback included, is summed here. In mode 1 the sync below falls
        // outside this sum but still counts in the iteration's own time.
        verrou += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        if (rappels.differe && synchroniser_journal(j) != 0) std::abort();
    }
    // i was raised once per iteration, so this is the mean per find, in microseconds.
    state.counters["verrou_us"] = benchmark::Counter(verrou / static_cast<double>(i));
    fermer_journal(j);
    fermer_fiches(fic);
    std::filesystem::remove_all(rep);
}
BENCHMARK(BM_objet_et_journal)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The look before each find at the two files' ends, both of 10^5 finds and
// level: nothing to add.
void BM_rattrapage(benchmark::State& state) {
    resultat_carre r{};
    objet_journal o = objet(r);
    const std::filesystem::path rep = std::filesystem::temp_directory_path() / "zelmorin-bench-rattrapage";
    std::filesystem::remove_all(rep);
    std::filesystem::create_directories(rep);
    const std::string qrd = (rep / "ESSAI.QRD").string(), csv = (rep / "ESSAI.CSV").string();
    {
        std::FILE* q = std::fopen(qrd.c_str(), "wb");
        std::FILE* c = std::fopen(csv.c_str(), "wb");
        std::fprintf(c, "%s\r\n", entete_journal);
        o.id = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f";
        for (int i = 0; i < 100000; ++i) {
            // Numbers run from 1 to 30000 and then restart (i = 30000 gives 1 again), which keeps
            // them within 16 bits.
            o.numero = static_cast<std::int16_t>(i % 30000 + 1);
            // The record and the journal line take number, square and position from the same
            // object, in the same order, which is what makes the two files level.
            std::fprintf(q, "%3d,\t%3d,\t%3d,\t%6s\r\n", o.numero, o.xcarre, o.ycarre, o.carre);
            const std::string l = ligne_journal(o);
            std::fwrite(l.data(), 1, l.size(), c);
        }
        // Both files must be flushed and closed before they are opened again below, or their ends
        // would be missing.
        std::fclose(q);
        std::fclose(c);
    }
    fichier_fiches fic;
    if (ouvrir_fiches(fic, qrd.c_str()) != 0) std::abort();
    journal_terrain j;
    j.nom = csv.c_str();
    std::vector<fiche> ajoutees;
    for (auto _ : state) {
        // A find in ajoutees would mean the files were not level and that appending had been timed
        // too, so the run is then marked as failed.
        if (rattraper_journal(j, fic, ajoutees) != 0 || !ajoutees.empty()) state.SkipWithError("rattrapage");
    }
    fermer_journal(j);
    fermer_fiches(fic);
    std::filesystem::remove_all(rep);
}
BENCHMARK(BM_rattrapage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
