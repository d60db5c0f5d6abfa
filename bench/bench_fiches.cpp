// numero_suivant on record files of 10^3, 10^5 and 10^6 lines: (a) the
// square's last find among the last 100 lines, (b) a square with no find.
// References over the same files: the plain fscanf("%d,%d,%d,%s") reading
// from the start, and a memchr count of the line ends (the floor for reading
// a whole file).
//
// The files are generated once into a temporary directory and read many
// times, so they stay in the page cache: every figure is warm-cache.
#include "survey/survey.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* carre_recent = "K17";
constexpr const char* carre_absent = "Q777";

class Fichiers {
public:
    ~Fichiers() {
        for (const auto& [n, chemin] : chemins_) unlink(chemin.c_str());
        if (!rep_.empty()) rmdir(rep_.c_str());
    }

    // The file of n records, written on first use: labels A1 to Z40 drawn at
    // random, each numbered in order, CR LF line ends, and a find in
    // carre_recent 50 lines before the end.
    const std::string& chemin(long n) {
        auto it = chemins_.find(n);
        if (it != chemins_.end()) return it->second;
        if (rep_.empty()) {
            char modele[] = "/tmp/zelmorin_bench_XXXXXX";
            if (mkdtemp(modele) == nullptr) std::abort();
            rep_ = modele;
        }
        std::string chemin = rep_ + "/fiches_" + std::to_string(n) + ".qrd";
        FILE* f = std::fopen(chemin.c_str(), "wb");
        if (f == nullptr) std::abort();
        std::mt19937 gen(static_cast<unsigned>(n));
        int numeros[26][41] = {};
        for (long i = 0; i < n; ++i) {
            int lettre = static_cast<int>(gen() % 26);
            int rang = 1 + static_cast<int>(gen() % 40);
            if (i == n - 50) {
                lettre = 'K' - 'A';
                rang = 17;
            }
            char carre[8];
            std::snprintf(carre, sizeof carre, "%c%d", 'A' + lettre, rang);
            int& numero = numeros[lettre][rang];
            numero = numero % 32767 + 1;
            std::fprintf(f, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, static_cast<int>(gen() % 100),
                         static_cast<int>(gen() % 100), carre);
        }
        if (std::fclose(f) != 0) std::abort();
        return chemins_.emplace(n, std::move(chemin)).first->second;
    }

private:
    std::string rep_;
    std::map<long, std::string> chemins_;
};

Fichiers fichiers;

void numero(benchmark::State& state, const char* carre) {
    const std::string& chemin = fichiers.chemin(state.range(0));
    fichier_fiches fic;
    if (ouvrir_fiches(fic, chemin.c_str()) != 0) {
        state.SkipWithError("ouverture impossible");
        return;
    }
    std::int16_t n = 0;
    for (auto _ : state) {
        if (numero_suivant(fic, carre, n) != 0) state.SkipWithError("lecture impossible");
        benchmark::DoNotOptimize(n);
    }
    fermer_fiches(fic);
    state.counters["numero"] = n;
}

void BM_numero_recent(benchmark::State& state) {
    numero(state, carre_recent);
}
void BM_numero_absent(benchmark::State& state) {
    numero(state, carre_absent);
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

void BM_reference_memchr(benchmark::State& state) {
    const std::string& chemin = fichiers.chemin(state.range(0));
    const int fd = open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    static char bloc[64 * 1024];
    long lignes = 0;
    for (auto _ : state) {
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

#define TAILLES Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_numero_recent)->TAILLES;
BENCHMARK(BM_numero_absent)->TAILLES;
BENCHMARK(BM_reference_fscanf)->TAILLES;
BENCHMARK(BM_reference_memchr)->TAILLES;

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("cache", "warm: files generated once, kept in the page cache");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
