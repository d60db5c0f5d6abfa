// What start-up, numbering and a whole find cost beside both files' size:
// ESSAI.QRD and the journal of 10^5 to 10^7 finds, labels A1 to Z40 at
// random, a find in K17 50 lines before the end and one in Z99 halfway.
//
// - BM_numero_*: a find's numbering as ajout_fiche does it, the files read
//   already: the look for what was appended since (none here), the number
//   (numero_suivant) and what the file lacks. Recent square, square with no
//   find, square last used halfway: the same cost is the point.
// - BM_lecture_demarrage: both files read whole into a fresh registre, as at
//   start-up, in one forward pass; BM_reference_memchr: a forward reading of
//   the same two files in 64 KiB blocks with a memchr count of their line
//   ends, its floor. BM_lecture_fiches_seules and BM_lecture_journal_seul:
//   each file's share; BM_demarrage_complet: all that start-up does with
//   the files before the menu. BM_memoire_demarrage: the peak resident
//   memory of a process that does that and nothing else (`Mo`), beside one
//   that only makes the memchr pass (`Mo_reference`).
// - BM_objet_complet: a whole find as the program records it, through
//   enregistrer_objet (the record numbered and appended under the lock, the
//   journal brought level and given its line, each synced), and between
//   the finds its floor: two appends of one line, each followed by
//   fdatasync (`deux_ajouts_us`; `rapport`: the find's time over the
//   floor's). It runs last: it adds to the files.
//
// Warm: the files stay in the page cache. They live in a temporary
// directory under $TMPDIR (/tmp by default), removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/fiches_essai.h"
#include "journal/enregistrement.h"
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
        fiches_essai(
            n, "Z99", [&](long i, const char* carre, int numero, int lettre, int rang, int x, int y) {
                std::fprintf(q, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, x, y, carre);
                // As the recorder writes it: time, readings, designation, place,
                // id, and the context left empty.
                std::fprintf(
                    j,
                    "2026-06-22T14:05:09+02:00,%s,%d,%d,%d,tesson de panse,C,3,0,4,2.5,3,%d.%03d,%d.%03d,"
                    "0f0e4c5a-1b2c-4d3e-8f40-%012ld,,,,\r\n",
                    carre, numero, x, y, lettre, x * 10, rang, y * 10, i);
            });
        // Synced here, so that a find's first sync does not write the whole
        // file out.
        for (FILE* f : {q, j})
            if (std::fflush(f) != 0 || fdatasync(fileno(f)) != 0) std::abort();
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
    std::int16_t n = 0;
    for (auto _ : state) {
        if (!l.lire() || numero_suivant(l.fic, carre, n) != 0) state.SkipWithError("lecture impossible");
        benchmark::DoNotOptimize(fiches_absentes(l.fic));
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
bool demarrer(const paire& p) {
    lus l(p);
    std::vector<fiche> ajoutees;
    if (!l.lire() || rattraper_journal(l.j, l.fic, ajoutees) != 0 || !ajoutees.empty()) return false;
    benchmark::DoNotOptimize(fiches_absentes(l.fic));
    return true;
}

void BM_demarrage_complet(benchmark::State& state) {
    const paire& p = fichiers.de(state.range(0));
    for (auto _ : state)
        if (!demarrer(p)) state.SkipWithError("lecture impossible");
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

// This program started again to do one thing (`quoi`) with the two files,
// and its peak resident memory then, in MB; -1 when it failed.
double memoire_de(const char* quoi, const paire& p) {
    const pid_t fils = fork();
    if (fils == 0) {
        execl("/proc/self/exe", "bench_numeros", quoi, p.fiches.c_str(), p.journal.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int statut = 0;
    struct rusage u {};
    if (fils < 0 || wait4(fils, &statut, 0, &u) != fils || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
        return -1;
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_memoire_demarrage(benchmark::State& state) {
    const paire& p = fichiers.de(state.range(0));
    double mo = 0, reference = 0;
    for (auto _ : state) {
        mo = memoire_de("--demarrer", p);
        reference = memoire_de("--compter", p);
        if (mo < 0 || reference < 0) state.SkipWithError("mesure impossible");
    }
    state.counters["Mo"] = mo;
    state.counters["Mo_reference"] = reference;
}

// Two files beside the others, to append one line to each and sync it, as
// a find does.
struct recepteurs {
    explicit recepteurs(const std::string& rep) {
        for (int k = 0; k < 2; ++k) {
            const std::string nom = rep + "/ajouts_" + std::to_string(k);
            fd[k] = open(nom.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
            if (fd[k] < 0) std::abort();
            unlink(nom.c_str());
        }
    }
    ~recepteurs() {
        close(fd[0]);
        close(fd[1]);
    }
    // Two appends of one line, each followed by fdatasync; false when one failed.
    bool ajouter() const {
        static const char fiche[] = "  7,\t 12,\t 34,\t   K17\r\n";
        static const char ligne[] =
            "2026-06-22T14:05:09+02:00,K17,7,12,34,tesson de panse,C,3,0,4,2.5,3,10.120,17.340,"
            "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,,,,\r\n";
        return write(fd[0], fiche, sizeof fiche - 1) > 0 && fdatasync(fd[0]) == 0 &&
               write(fd[1], ligne, sizeof ligne - 1) > 0 && fdatasync(fd[1]) == 0;
    }
    int fd[2];
};

void BM_objet_complet(benchmark::State& state) {
    // Started as the program starts: both files read, the journal level
    // (its UTF-8 checked).
    lus l(fichiers.de(state.range(0)));
    std::vector<fiche> ajoutees;
    if (!l.lire() || rattraper_journal(l.j, l.fic, ajoutees) != 0) state.SkipWithError("lecture impossible");
    objet_journal o{};
    o.horodatage = 1782129909;
    o.designation = "tesson de panse";
    o.lettre_origine = "C";
    o.chiffre_origine = 3;
    o.point_fin = 4;
    o.diagonale = 2.5;
    o.branche = 3;
    o.id = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f";
    resultat_carre r{};
    r.x = 0.12;
    r.y = 0.34;
    r.premier_cas = true;
    const attente_objet sans_ecran;
    // The reference runs between the finds, so that both see the disk alike.
    const paire& p = fichiers.de(state.range(0));
    const recepteurs ajouts_seuls(p.fiches.substr(0, p.fiches.rfind('/')));
    using horloge = std::chrono::steady_clock;
    double objets = 0, ajouts = 0;
    long i = 0;
    for (auto _ : state) {
        // The squares of the files, in turn.
        std::snprintf(r.carre, sizeof r.carre, "%c%ld", 'A' + static_cast<int>(i % 26), i / 26 % 40 + 1);
        ++i;
        r.xcarre = static_cast<std::int16_t>(i % 100);
        r.ycarre = 7;
        const auto t0 = horloge::now();
        const objet_enregistre e = enregistrer_objet(l.fic, l.j, r, o, alphabet_grille, 'C', sans_ecran);
        const auto t1 = horloge::now();
        if (e.bilan.sort != sort_fiche::enregistree || !e.journalise || e.err_journal != 0 || e.gardee)
            state.SkipWithError("objet");
        if (!ajouts_seuls.ajouter()) state.SkipWithError("ajout");
        const auto t2 = horloge::now();
        const double objet = std::chrono::duration<double>(t1 - t0).count();
        objets += objet;
        ajouts += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(objet);
    }
    state.counters["deux_ajouts_us"] = ajouts * 1e6 / static_cast<double>(i);
    state.counters["rapport"] = objets / ajouts;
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
BENCHMARK(BM_memoire_demarrage)->TAILLES->Iterations(1);
BENCHMARK(BM_objet_complet)->TAILLES->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Started again by memoire_de: one thing, then out.
    if (argc == 4 && std::strcmp(argv[1], "--demarrer") == 0) return demarrer({argv[2], argv[3]}) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "--compter") == 0)
        return compter_lignes(argv[2]) + compter_lignes(argv[3]) > 0 ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
