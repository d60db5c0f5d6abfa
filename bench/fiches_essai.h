// The records the benches number against: labels A1 to Z40 drawn at random,
// each numbered in order, one find in K17 50 lines before the end and one in
// `milieu` halfway. Calls `ligne(i, carre, numero, lettre, rang, x, y)` for
// each of the n lines, in order; the same n gives the same lines.
#pragma once

#include <cstring>
#include <random>

template <class F>
void fiches_essai(long n, const char* milieu, F&& ligne) {
    std::mt19937 gen(static_cast<unsigned>(n));
    static int numeros[26][41];
    std::memset(numeros, 0, sizeof numeros);
    for (long i = 0; i < n; ++i) {
        int lettre = static_cast<int>(gen() % 26);
        int rang = 1 + static_cast<int>(gen() % 40);
        if (i == n - 50) {
            lettre = 'K' - 'A';
            rang = 17;
        }
        char carre[8];
        std::snprintf(carre, sizeof carre, "%c%d", 'A' + lettre, rang);
        if (i == n / 2) std::strcpy(carre, milieu);
        int& numero = numeros[lettre][rang];
        numero = numero % 32767 + 1;
        const int x = static_cast<int>(gen() % 100), y = static_cast<int>(gen() % 100);
        ligne(i, static_cast<const char*>(carre), numero, lettre, rang, x, y);
    }
}
