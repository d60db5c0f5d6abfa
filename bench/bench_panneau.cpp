// What the operator waits for: from Enter on the designation to the complete
// result panel, in the real program behind a pseudo-terminal, with a file of
// 10^5 finds. Each iteration starts the program on a fresh copy of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "tests/e2e/terminal_virtuel.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* fin_de_passe = "[ESC] - Sortie / Autre touche pour continuer";

// 10^5 records over the squares A1 to Z20; `avec_d5`: D5 among them (its
// last find then lies a few hundred lines from the end), otherwise absent.
fs::path modele(bool avec_d5) {
    fs::path p =
        fs::temp_directory_path() / (avec_d5 ? "zelmorin-panneau-d5.QRD" : "zelmorin-panneau-sans.QRD");
    if (fs::exists(p)) return p;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::mt19937 alea(7);
    int numeros[26][21] = {};
    for (int i = 0; i < 100000; ++i) {
        int col = int(alea() % 26), rang = 1 + int(alea() % 20);
        if (!avec_d5 && col == 3 && rang == 5) rang = 6;
        std::fprintf(f, "%3d,\t%3d,\t%3d,\t%5c%d\r\n", ++numeros[col][rang] % 32000 + 1, int(alea() % 100),
                     int(alea() % 100), 'A' + col, rang);
    }
    std::fclose(f);
    return p;
}

bool etape(e2e::terminal_virtuel& t, const char* attendu, const char* touches) {
    if (!t.attendre_texte(attendu)) return false;
    t.envoyer(touches);
    return true;
}

void panneau(benchmark::State& etat, bool avec_d5) {
    const fs::path source = modele(avec_d5);
    for (auto _ : etat) {
        std::string dossier = (fs::temp_directory_path() / "zelmorin-panneau-XXXXXX").string();
        if (mkdtemp(dossier.data()) == nullptr) {
            etat.SkipWithError("mkdtemp");
            return;
        }
        fs::copy_file(source, fs::path(dossier) / "ESSAI.QRD");
        // On disk before the program starts: the figure is the find's, not
        // the writing back of the whole copy.
        if (const int fd = open((fs::path(dossier) / "ESSAI.QRD").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            fsync(fd);
            close(fd);
        }
        e2e::lancement l;
        l.programme = ZELMORIN_PROGRAMME;
        l.dossier = dossier;
        {
            e2e::terminal_virtuel t(l);
            bool ok = etape(t, "Auteur : VASKORIN", "\x1bOP") && etape(t, "Entrez la lettre", "C\r") &&
                      etape(t, "Entrez le chiffre", "3\r") && etape(t, "Auteur : VASKORIN", "\x1bOQ") &&
                      etape(t, "Point de départ", "0\r") && etape(t, "Point de  fin", "4\r") &&
                      etape(t, "Distance entre les points", "x") && etape(t, "Auteur : VASKORIN", "\x1bOR") &&
                      etape(t, "Distance de l'objet", "2.5\r") &&
                      etape(t, "Distance sur l'axe des axis", "3\r") && t.attendre_texte("Désignation");
            if (!ok) {
                etat.SkipWithError("dialogue");
                return;
            }
            const auto debut = std::chrono::steady_clock::now();
            t.envoyer("tesson\r");
            if (!t.attendre_texte(fin_de_passe)) {
                etat.SkipWithError("panneau");
                return;
            }
            const auto fin = std::chrono::steady_clock::now();
            etat.SetIterationTime(std::chrono::duration<double>(fin - debut).count());
            t.envoyer("\x1b");
            t.attendre_texte("Auteur : VASKORIN");
            t.envoyer("\x1b[21;2~");
            t.attendre_fin();
        }
        fs::remove_all(dossier);
    }
}

}  // namespace

BENCHMARK_CAPTURE(panneau, d5_recent_1e5, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);
BENCHMARK_CAPTURE(panneau, d5_absent_1e5, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3);

BENCHMARK_MAIN();
