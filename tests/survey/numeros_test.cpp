#include "survey/survey.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the registre says the record file lacks, looked at between every few
// changes (numbers from any source, a source read again whole), is what the
// numbers held then give when counted from nothing.
TEST(RegistreNumeros, LesAbsentesSuiventChaqueChangement) {
    const std::string carres[] = {"D5", "C12", "A1", "Z9999", "Z10000", "secteur-nord", "D50"};
    std::mt19937 gen(2027);
    registre_numeros r;
    std::set<std::pair<std::string, int>> tenus[3];
    for (int tour = 0; tour < 3000; ++tour) {
        const auto s = static_cast<registre_numeros::source>(gen() % 3);
        if (gen() % 200 == 0) {
            r.oublier(s);
            tenus[s].clear();
        } else {
            const std::string& carre = carres[gen() % std::size(carres)];
            const auto numero = static_cast<std::int16_t>(gen() % 5 == 0 ? 32767 - gen() % 3 : gen() % 150);
            r.tenir(s, carre, numero, 0, 0);
            if (numero > 0) tenus[s].insert({carre, numero});
        }
        if (gen() % 4 != 0) continue;
        std::set<std::pair<std::string, int>> attendues;
        for (const auto s2 : {registre_numeros::journal, registre_numeros::seance})
            for (const auto& t : tenus[s2])
                if (tenus[registre_numeros::fiches].count(t) == 0) attendues.insert(t);
        using liste = std::vector<std::pair<std::string, int>>;
        liste vues;
        for (const fiche& f : r.absentes_des_fiches()) vues.emplace_back(f.carre, f.numero);
        ASSERT_EQ(vues, liste(attendues.begin(), attendues.end())) << "tour " << tour;
    }
}

}  // namespace
