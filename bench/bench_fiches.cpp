// The record file read whole into the numbers' registre, as at start-up, on
// files of 10^3 to 10^7 lines. The references are a forward reading of the
// same file in 64 KiB blocks with a memchr count of the line ends (the floor
// for reading a whole file), and the plain fscanf("%d,%d,%d,%s") reading.
//
// Warm: the files stay in the page cache. Cold (`froid_`): the file's pages
// are dropped with POSIX_FADV_DONTNEED before each iteration (the files are
// synced first, so there is nothing dirty to keep them), so every byte comes
// from the disk, or whatever cache sits below the kernel.
//
// Also: the cost of the lock and name check a find takes, and the reading of
// a 64 GiB sparse file. Files live in a temporary directory under $TMPDIR
// (/tmp by default), removed at the end.
#include "bench/fiches_essai.h"
#include "survey/survey.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* carre_recent = "K17";
constexpr const char* carre_milieu = "Z99";

class Fichiers {
public:
    ~Fichiers() {
        for (const auto& [n, chemin] : chemins_) unlink(chemin.c_str());
        if (!rep_.empty()) rmdir(rep_.c_str());
    }

    const std::string& repertoire() {
        if (rep_.empty()) {
            // TMPDIR=/dev/shm measures on tmpfs, where SEEK_HOLE costs most.
            const char* tmp = std::getenv("TMPDIR");
            std::string modele =
                std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelmorin_bench_XXXXXX";
            if (mkdtemp(modele.data()) == nullptr) std::abort();
            rep_ = modele;
        }
        return rep_;
    }

    // The file of n records, written on first use and synced: labels A1 to
    // Z40 drawn at random, each numbered in order, CR LF line ends, a find
    // in carre_recent 50 lines before the end and one in carre_milieu halfway.
    const std::string& chemin(long n) {
        auto it = chemins_.find(n);
        if (it != chemins_.end()) return it->second;
        std::string chemin = repertoire() + "/fiches_" + std::to_string(n) + ".qrd";
        FILE* f = std::fopen(chemin.c_str(), "wb");
        if (f == nullptr) std::abort();
        fiches_essai(n, carre_milieu, [&](long, const char* carre, int numero, int, int, int x, int y) {
            std::fprintf(f, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, x, y, carre);
        });
        if (std::fflush(f) != 0 || fsync(fileno(f)) != 0 || std::fclose(f) != 0) std::abort();
        return chemins_.emplace(n, std::move(chemin)).first->second;
    }

private:
    std::string rep_;
    std::map<long, std::string> chemins_;
};

Fichiers fichiers;

// Drops the file's pages from the page cache, outside the timing.
void refroidir(benchmark::State& state, int fd) {
    state.PauseTiming();
    if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) state.SkipWithError("fadvise");
    state.ResumeTiming();
}

void lecture(benchmark::State& state, bool froid) {
    const std::string& chemin = fichiers.chemin(state.range(0));
    int n = 0;
    for (auto _ : state) {
        fichier_fiches fic;
        if (ouvrir_fiches(fic, chemin.c_str()) != 0) std::abort();
        if (froid) refroidir(state, static_cast<int>(fic.fichier.poignee));
        if (lire_numeros_fiches(fic) != 0) state.SkipWithError("lecture impossible");
        n = fic.numeros.dernier(carre_recent) + 1;
        fermer_fiches(fic);
    }
    state.counters["numero"] = n;
}

void BM_lecture(benchmark::State& state) {
    lecture(state, false);
}
void BM_froid_lecture(benchmark::State& state) {
    lecture(state, true);
}

void BM_reference_fscanf(benchmark::State& state) {
    const std::string& chemin = fichiers.chemin(state.range(0));
    int n = 1;
    for (auto _ : state) {
        FILE* f = std::fopen(chemin.c_str(), "r");
        int numero2, x, y;
        char carretemp[30];
        n = 1;
        while (std::fscanf(f, "%d,%d,%d,%29s", &numero2, &x, &y, carretemp) == 4) {
            if (std::strcmp(carretemp, carre_recent) == 0) n = numero2 + 1;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.counters["numero"] = n;
}

void lecture_avant(benchmark::State& state, bool froid) {
    const std::string& chemin = fichiers.chemin(state.range(0));
    const int fd = open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    static char bloc[64 * 1024];
    long lignes = 0;
    for (auto _ : state) {
        if (froid) refroidir(state, fd);
        lignes = 0;
        off_t pos = 0;
        ssize_t lu;
        while ((lu = pread(fd, bloc, sizeof bloc, pos)) > 0) {
            pos += lu;
            const char* p = bloc;
            const char* const fin = bloc + lu;
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(fin - p))))) {
                ++lignes;
                ++p;
            }
        }
        benchmark::DoNotOptimize(lignes);
    }
    close(fd);
    state.counters["lignes"] = static_cast<double>(lignes);
}

void BM_reference_memchr(benchmark::State& state) {
    lecture_avant(state, false);
}
void BM_froid_reference_memchr(benchmark::State& state) {
    lecture_avant(state, true);
}

// What a find adds for two programs to share the file: the exclusive lock
// taken and given back, and the check that the name is still the open file.
void BM_verrou_et_nom(benchmark::State& state) {
    const std::string& chemin = fichiers.chemin(1000);
    const int fd = open(chemin.c_str(), O_RDWR | O_CLOEXEC);
    for (auto _ : state) {
        struct stat a, b;
        flock(fd, LOCK_EX);
        stat(chemin.c_str(), &a);
        fstat(fd, &b);
        benchmark::DoNotOptimize(a.st_ino == b.st_ino);
        flock(fd, LOCK_UN);
    }
    close(fd);
}

// 64 GiB, nearly all hole: a few records at its start and at its end.
void BM_creux_64Gio(benchmark::State& state) {
    const std::string chemin = fichiers.repertoire() + "/creux.qrd";
    const int fd = open(chemin.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const char debut[] = "  1,\t  0,\t  0,\t    D5\r\n";
    const char fin[] = "\r\n  1,\t  0,\t  0,\t    E6\r\n";
    if (fd < 0 || pwrite(fd, debut, sizeof debut - 1, 0) < 0 ||
        pwrite(fd, fin, sizeof fin - 1, (off_t(64) << 30) - off_t(sizeof fin - 1)) < 0) {
        state.SkipWithError("fichier creux");
        return;
    }
    close(fd);
    for (auto _ : state) {
        fichier_fiches fic;
        if (ouvrir_fiches(fic, chemin.c_str()) != 0 || lire_numeros_fiches(fic) != 0 ||
            fic.numeros.dernier("E6") != 1)
            state.SkipWithError("lecture");
        fermer_fiches(fic);
    }
    unlink(chemin.c_str());
}

#define TAILLES Arg(1000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_lecture)->TAILLES;
BENCHMARK(BM_reference_memchr)->TAILLES;
BENCHMARK(BM_froid_lecture)->TAILLES;
BENCHMARK(BM_froid_reference_memchr)->TAILLES;
BENCHMARK(BM_reference_fscanf)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_verrou_et_nom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_creux_64Gio)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("cache", "warm, and cold (froid_): pages dropped before each iteration");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
