// Writes a journal as the recorder would, for the plan's measures and for
// looking at the plan: `journal_essai jour` gives a day of 33 finds from
// origin C6 (a cluster on the D5/D4 border, C6 n° 1 alone in its square);
// `journal_essai N` gives N finds spread over 20 x 20 squares.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "journal/journal.h"
#include "survey/survey.h"

namespace {

constexpr double fin_base = 4;  // baseline 0 to 4 m on the ordinate axis
constexpr char lettre = 'C';
constexpr std::int16_t chiffre = 6;  // the abscissa line at nord 5

// The tape readings of a find at (est, nord) of the grid frame.
void mesures(double est, double nord, double& diagonale, double& branche) {
    const double x = est - 2, y = nord - 5;
    const double r = y > 0 ? fin_base / (fin_base - y) : (fin_base - y) / fin_base;
    branche = y > 0 ? x * r : x / r;
    diagonale = y > 0 ? std::hypot(fin_base, branche) / r : std::hypot(fin_base, branche) * r;
}

std::map<std::string, int> numeros;

void ecrire(long i, double est, double nord, const char* designation) {
    double diagonale = 0, branche = 0;
    mesures(est, nord, diagonale, branche);
    diagonale = std::round(diagonale * 1e4) / 1e4, branche = std::round(branche * 1e4) / 1e4;
    resultat_carre r{};
    if (calcul_carre(alphabet_grille, lettre, chiffre, fin_base, diagonale, branche, r) != refus_carre::aucun)
        return;
    objet_journal o{};
    o.horodatage = 1782129909 + i * 60;
    o.carre = r.carre;
    o.numero = static_cast<std::int16_t>(++numeros[r.carre] % 30000);
    o.xcarre = r.xcarre;
    o.ycarre = r.ycarre;
    o.designation = designation;
    o.lettre_origine = "C";
    o.chiffre_origine = chiffre;
    o.point_depart = 0;
    o.point_fin = fin_base;
    o.diagonale = diagonale;
    o.branche = branche;
    position_grille(alphabet_grille, lettre, chiffre, r, o.est, o.nord);
    char id[64];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012ld", i);
    o.id = id;
    // Two US at their depths, for the section.
    o.us = i % 3 ? "1042" : "1043";
    o.profondeur = (i % 3 ? 0.2 : 0.55) + 0.001 * static_cast<double>(i % 150);
    std::fputs(ligne_journal(o).c_str(), stdout);
}

void jour() {
    struct {
        double est, nord;
        const char* designation;
    } objets[] = {
        {2.5, 5.6, "perle en verre bleu"},  // C6, alone
        // Around the D5/D4 border (nord 4): the first one kept in D5.
        {3.42, 3.96, "tesson décoré"},
        {3.47, 4.03, "silex retouché"},
        {3.38, 4.06, "os brûlé"},
        {3.5, 3.93, "charbon de bois"},
        {3.44, 4.1, "tesson"},
        {3.55, 4.01, "lame de silex"},
        {3.35, 3.9, "éclat de quartz"},
        {3.6, 4.08, "fragment d'os long"},
    };
    long i = 0;
    for (const auto& o : objets) ecrire(i++, o.est, o.nord, o.designation);
    const char* natures[] = {"tesson", "silex", "os", "charbon", "galet chauffé", "fragment de meule",
                             "perle",  "éclat"};
    std::mt19937 alea(33);
    std::uniform_real_distribution<double> est(3.05, 5.95), nord(2.1, 4.95);
    while (i < 33) ecrire(i, est(alea), nord(alea), natures[i % 8]), ++i;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%s\r\n", entete_journal);
    if (argc > 1 && std::string(argv[1]) == "jour") {
        jour();
        return 0;
    }
    const long n = argc > 1 ? std::atol(argv[1]) : 1000;
    std::mt19937 alea(17);
    std::uniform_real_distribution<double> est(2.05, 21.95), nord(0.5, 8.9);
    for (long i = 0; i < n; ++i)
        ecrire(i, est(alea), nord(alea), i % 10 == 0 ? "os, brûlé" : "tesson décoré");
    return 0;
}
