// What numbering costs once both files are read: ESSAI.QRD and the journal
// of 10^5 to 10^7 finds, labels A1 to Z40 at random, a find in K17 50 lines
// before the end and one in Z99 halfway.
//
// - BM_numero_*: a find's numbering as enregistrer_fiche does it, the files
//   read already: the look for what was appended since (none here), then the
//   square's last number and whether it is held. Recent square, square with
//   no find, square last used halfway: the same cost is the point.
// - BM_lecture_demarrage: both files read whole into a fresh registre, as at
//   start-up (a file of twice morceau_de_lecture_min or more in pieces, one
//   per core, up to 8); BM_reference_memchr: a forward reading of the same two files
//   in 64 KiB blocks with a memchr count of their line ends, its floor.
//   BM_lecture_fiches_seules and BM_lecture_journal_seul: each file's share;
//   BM_demarrage_complet: all that start-up does before the menu.
//
// Warm: the files stay in the page cache. They live in a temporary
// directory under $TMPDIR (/tmp by default), removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/fiches_essai.h"
#include "journal/journal.h"
#include "survey/survey.h"

namespace {

struct paire {
    std::string fiches, journal;
};

class Fichiers {
public:
    ~Fichiers() {
        for (const auto& [n, p] : paires_) {
            unlink(p.fiches.c_str());
            unlink(p.journal.c_str());
        }
        if (!rep_.empty()) rmdir(rep_.c_str());
    }

    const paire& de(long n) {
        auto it = paires_.find(n);
        if (it != paires_.end()) return it->second;
        if (rep_.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string modele =
                std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelmorin_bench_XXXXXX";
            if (mkdtemp(modele.data()) == nullptr) std::abort();
            rep_ = modele;
        }
        paire p{rep_ + "/ESSAI_" + std::to_string(n) + ".QRD", rep_ + "/ESSAI_" + std::to_string(n) + ".CSV"};
        FILE* q = std::fopen(p.fiches.c_str(), "wb");
        FILE* j = std::fopen(p.journal.c_str(), "wb");
        if (q == nullptr || j == nullptr) std::abort();
        std::fprintf(j, "%s\r\n", entete_journal);
        fiches_essai(n, "Z99", [&](long i, const char* carre, int numero, int lettre, int rang, int x, int y) {
            std::fprintf(q, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, x, y, carre);
            // As the recorder writes it: time, readings, designation, place,
            // id, and the context left empty.
            std::fprintf(j,
                         "2026-06-22T14:05:09+02:00,%s,%d,%d,%d,tesson de panse,C,3,0,4,2.5,3,%d.%03d,%d.%03d,"
                         "0f0e4c5a-1b2c-4d3e-8f40-%012ld,,,,\r\n",
                         carre, numero, x, y, lettre, x * 10, rang, y * 10, i);
        });
        if (std::fclose(q) != 0 || std::fclose(j) != 0) std::abort();
        return paires_.emplace(n, std::move(p)).first->second;
    }

private:
    std::string rep_;
    std::map<long, paire> paires_;
};

Fichiers fichiers;

struct lus {
    fichier_fiches fic;
    journal_terrain j;
    explicit lus(const paire& p) {
        if (ouvrir_fiches(fic, p.fiches.c_str()) != 0) std::abort();
        j.nom = p.journal.c_str();
    }
    ~lus() {
        fermer_fiches(fic);
        fermer_journal(j);
    }
    bool lire() { return lire_numeros_fiches(fic) == 0 && lire_numeros_journal(j, fic.numeros) == 0; }
};

void numero(benchmark::State& state, const char* carre) {
    lus l(fichiers.de(state.range(0)));
    if (!l.lire()) state.SkipWithError("lecture impossible");
    int n = 0;
    for (auto _ : state) {
        if (!l.lire()) state.SkipWithError("lecture impossible");
        n = l.fic.numeros.dernier(carre) + 1;
        benchmark::DoNotOptimize(l.fic.numeros.tient(registre_numeros::journal, carre, static_cast<std::int16_t>(n)));
    }
    state.counters["numero"] = n;
}

void BM_numero_recent(benchmark::State& state) {
    numero(state, "K17");
}
void BM_numero_absent(benchmark::State& state) {
    numero(state, "Q777");
}
void BM_numero_milieu(benchmark::State& state) {
    numero(state, "Z99");
}

void BM_lecture_demarrage(benchmark::State& state) {
    const paire& p = fichiers.de(state.range(0));
    for (auto _ : state) {
        lus l(p);
        if (!l.lire()) state.SkipWithError("lecture impossible");
        benchmark::DoNotOptimize(l.fic.numeros.dernier("K17"));
    }
}

// All that start-up does with the files before the menu: both read, the
// journal brought level with ESSAI.QRD (its UTF-8 checked before any
// append), the finds ESSAI.QRD lacks looked for.
void BM_demarrage_complet(benchmark::State& state) {
    const paire& p = fichiers.de(state.range(0));
    for (auto _ : state) {
        lus l(p);
        std::vector<fiche> ajoutees;
        if (!l.lire() || rattraper_journal(l.j, l.fic, ajoutees) != 0 || !ajoutees.empty())
            state.SkipWithError("lecture impossible");
        benchmark::DoNotOptimize(fiches_absentes(l.fic));
    }
}

void BM_lecture_fiches_seules(benchmark::State& state) {
    const paire& p = fichiers.de(state.range(0));
    for (auto _ : state) {
        lus l(p);
        if (lire_numeros_fiches(l.fic) != 0) state.SkipWithError("lecture impossible");
    }
}

void BM_lecture_journal_seul(benchmark::State& state) {
    const paire& p = fichiers.de(state.range(0));
    for (auto _ : state) {
        lus l(p);
        if (lire_numeros_journal(l.j, l.fic.numeros) != 0) state.SkipWithError("lecture impossible");
    }
}

long compter_lignes(const std::string& chemin) {
    const int fd = open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    static char bloc[64 * 1024];
    long lignes = 0;
    off_t pos = 0;
    ssize_t lu;
    while ((lu = pread(fd, bloc, sizeof bloc, pos)) > 0) {
        pos += lu;
        const char* q = bloc;
        const char* const fin = bloc + lu;
        while ((q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(fin - q))))) {
            ++lignes;
            ++q;
        }
    }
    close(fd);
    return lignes;
}

void BM_reference_memchr(benchmark::State& state) {
    const paire& p = fichiers.de(state.range(0));
    long lignes = 0;
    for (auto _ : state) {
        lignes = compter_lignes(p.fiches) + compter_lignes(p.journal);
        benchmark::DoNotOptimize(lignes);
    }
    state.counters["lignes"] = static_cast<double>(lignes);
}

#define TAILLES Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_numero_recent)->TAILLES;
BENCHMARK(BM_numero_absent)->TAILLES;
BENCHMARK(BM_numero_milieu)->TAILLES;
BENCHMARK(BM_lecture_demarrage)->TAILLES;
BENCHMARK(BM_reference_memchr)->TAILLES;
BENCHMARK(BM_demarrage_complet)->TAILLES;
BENCHMARK(BM_lecture_fiches_seules)->TAILLES;
BENCHMARK(BM_lecture_journal_seul)->TAILLES;

}  // namespace

BENCHMARK_MAIN();
