/*
 * Checks calcul_carre, which turns an origin square and three distances into a square with
 * hundredths or a reason for refusing, and etiquette_carre, which writes the label of a square.
 * Two tables drive parameterised tests, one with exact squares and one with exact refusals.
 * Property tests then sweep grids of values and random bit patterns where no exact answer is
 * listed; the extreme and random ones pass each outcome to verifier_bien_forme, which checks only
 * the shape of an accepted square. The last test ties the two functions together through the label
 * and the signed row.
 */
#include "survey/survey.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The rows follow x = leg * objet / D and y = distance * (1 - objet / D), with D = sqrt(distance²
// + leg²). First row: D = 5 and objet / D = 0.5, so x = 1.5 and y = 2; from C (index 2) and row 3
// that gives 3.5 and 5, hence D5 with hundredths 50 and 0.
struct Cas {
    const char* nom;
    char lettre;
    std::int16_t chiffre;
    double distance;
    double leg;
    // Zero is point 2 and is refused. A value equal to the diagonal lies on the axis, and a larger
    // one lies below it, where y turns into a depth.
    double objet;
    // The row is written without its sign, so -32768 appears as 32768.
    const char* carre;
    int xcarre;
    // Below the axis these are hundredths of the depth, not of the distance up from the square's
    // lower edge. The row drops by the whole part of the depth, and by one more once the fraction
    // reaches 0.1: a depth of 0.4 from row 1 gives row 0 and 40, while 0.04 from row 2 stays in
    // row 2 with 4.
    int ycarre;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on failure
// instead of the raw bytes of the struct.
void PrintTo(const Cas& c, std::ostream* os) {
    *os << c.nom;
}

// Origin C3, baseline 4, leg 3 (diagonal 5) unless the row says otherwise.
const Cas exemples[] = {
    {"premier_cas", 'C', 3, 4, 3, 2.5, "D5", 50, 0},
    {"objet_au_croisement", 'C', 3, 4, 3, 5, "F3", 0, 0},
    {"second_cas_profondeur_1", 'C', 3, 4, 3, 6.25, "F2", 75, 0},
    {"centiemes_tronques_0_125", 'C', 3, 4, 3, 6.875, "G1", 12, 50},
    {"rang_negatif_sans_signe", 'C', 3, 4, 3, 7.5, "G1", 50, 0},
    {"fraction_sous_le_seuil", 'B', 2, 4, 3, 5.05, "E2", 3, 4},
    {"rang_zero", 'C', 1, 4, 3, 5.5, "F0", 30, 40},
    {"premier_cas_sans_seuil", 'A', 5, 6, 8, 4, "D8", 20, 60},
    // Baseline 0.0625 on the axis alone: the depth is exactly objet - 0.0625.
    {"profondeur_egale_au_seuil", 'C', 3, 0.0625, 0, 0.1 + 0.0625, "C2", 0, 10},
    {"profondeur_juste_sous_le_seuil", 'C', 3, 0.0625, 0, 0.16249999999999998, "C3", 0, 9},
    {"profondeur_0_09", 'C', 3, 0.0625, 0, 0.09 + 0.0625, "C3", 0, 9},
    // Negative readings that still land right of the axis: a find on the
    // diagonal beyond point 2, whose crossing lies left of the axis.
    {"objet_et_jambe_negatifs", 'C', 3, 4, -3, -2.5, "D9", 50, 0},
    {"derniere_colonne", 'Z', 3, 4, 0.3, 2, "Z5", 14, 0},
    {"rang_16_bits_maximal", 'C', 32767, 4, 3, 4.5, "E32767", 69, 40},
    {"rang_16_bits_minimal", 'C', -32768, 4, 3, 4.5, "E32768", 69, 40},
};

class Exemples : public testing::TestWithParam<Cas> {};

TEST_P(Exemples, DonneLeCarreEtLesCentiemes) {
    const Cas& c = GetParam();
    resultat_carre r{};
    // The call takes objet before leg, while the table lists leg before objet. ASSERT stops here
    // on a refusal, so the fields below are compared only for an accepted square.
    ASSERT_EQ(calcul_carre(alphabet_grille, c.lettre, c.chiffre, c.distance, c.objet, c.leg, r),
              refus_carre::aucun);
    EXPECT_STREQ(r.carre, c.carre);
    EXPECT_EQ(r.xcarre, c.xcarre);
    EXPECT_EQ(r.ycarre, c.ycarre);
}

// The names become test names, so each nom must be unique in its table and use only ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Solveur, Exemples, testing::ValuesIn(exemples),
                         [](const auto& info) { return std::string(info.param.nom); });

struct CasRefus {
    const char* nom;
    char lettre;
    std::int16_t chiffre;
    double distance;
    double leg;
    double objet;
    refus_carre attendu;
};

void PrintTo(const CasRefus& c, std::ostream* os) {
    *os << c.nom;
}

constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_ = std::numeric_limits<double>::infinity();

// A negative x is refused even if the column would exist: from C, x = -1.5 gives 0.5, still in
// column A. From A with leg -0.3, x is about -0.15, which truncation would turn into column A with
// -14 hundredths. The extreme rows depend on squaring: 1e-200 squared underflows to a zero
// diagonal, and 1e300 squared overflows.
const CasRefus refus[] = {
    {"distance_nan", 'C', 3, nan_, 3, 2.5, refus_carre::valeur_non_finie},
    {"objet_infini", 'C', 3, 4, 3, inf_, refus_carre::valeur_non_finie},
    {"jambe_moins_infini", 'C', 3, 4, -inf_, 2.5, refus_carre::valeur_non_finie},
    {"lettre_minuscule", 'c', 3, 4, 3, 2.5, refus_carre::lettre_origine},
    {"lettre_nul", '\0', 3, 4, 3, 2.5, refus_carre::lettre_origine},
    {"lettre_hors_alphabet", '@', 3, 4, 3, 2.5, refus_carre::lettre_origine},
    {"diagonale_nulle", 'C', 3, 0, 0, 1, refus_carre::diagonale_nulle},
    {"diagonale_nulle_objet_negatif", 'C', 3, 0, 0, -1, refus_carre::diagonale_nulle},
    {"diagonale_sous_depassement", 'C', 3, 1e-200, 0, 1, refus_carre::diagonale_nulle},
    {"objet_au_point_2", 'C', 3, 4, 3, 0, refus_carre::distance_objet_nulle},
    {"objet_moins_zero", 'C', 3, 4, 3, -0.0, refus_carre::distance_objet_nulle},
    {"colonne_apres_Z", 'Z', 3, 4, 3, 2.5, refus_carre::colonne_hors_grille},
    // Left of the ordinate axis, or y < 0 (a baseline whose end lies before
    // its start): truncation would name a wrong square with negative hundredths.
    {"diagonale_negative", 'C', 3, 4, 3, -2.5, refus_carre::abscisse_negative},
    {"jambe_negative", 'C', 3, 4, -3, 2.5, refus_carre::abscisse_negative},
    {"jambe_negative_second_cas", 'C', 3, 4, -3, 6.25, refus_carre::abscisse_negative},
    {"a_gauche_du_zero_colonne_A", 'A', 3, 4, -0.3, 2, refus_carre::abscisse_negative},
    {"colonne_avant_A", 'A', 3, 4, -3, 2.5, refus_carre::abscisse_negative},
    {"base_inversee_premier_cas", 'C', 3, -4, 3, 2.5, refus_carre::ordonnee_negative},
    {"base_inversee_second_cas", 'C', 3, -4, 3, 7.5, refus_carre::ordonnee_negative},
    {"x_enorme_fini", 'C', 3, 1, 1e30, 5e29, refus_carre::colonne_hors_grille},
    {"diagonale_debordante", 'C', 3, 1e200, 0, 1, refus_carre::hors_16_bits},
    {"diagonale_debordante_par_la_jambe", 'C', 3, 1, 1e300, 1, refus_carre::hors_16_bits},
    {"rang_au_dela_de_32767", 'C', 32767, 4, 3, 2.0, refus_carre::hors_16_bits},
    {"rang_au_dela_de_32767_sous_l_axe", 'C', -32768, 4, 3, 5, refus_carre::hors_16_bits},
    {"profondeur_enorme", 'C', 3, 1e10, 0, 1e16, refus_carre::hors_16_bits},
};

class Refus : public testing::TestWithParam<CasRefus> {};

TEST_P(Refus, DonneLaRaison) {
    const CasRefus& c = GetParam();
    resultat_carre r{};
    EXPECT_EQ(calcul_carre(alphabet_grille, c.lettre, c.chiffre, c.distance, c.objet, c.leg, r), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(Solveur, Refus, testing::ValuesIn(refus),
                         [](const auto& info) { return std::string(info.param.nom); });

// Readings that are not negative are never refused for lying left of the
// axis or from an inverted baseline: their results stay as they were.
TEST(SolveurProprietes, LecturesPositivesJamaisRefuseesPourLeSigne) {
    // The value 4.999999999999999 sits just under the diagonal of the 3-4-5 triangle, where
    // rounding could flip a sign. Other refusals, such as a zero diagonal, are allowed here.
    const double v[] = {0.0, 1e-300, 0.05, 0.1,  0.5, 1.0, 2.5, 3.0, 4.0, 4.999999999999999,
                        5.0, 6.25,   7.5,  12.0, 25.0};
    for (double d : v)
        for (double o : v)
            for (double a : v) {
                resultat_carre r;
                const refus_carre rc = calcul_carre(alphabet_grille, 'A', 3, d, o, a, r);
                EXPECT_NE(rc, refus_carre::abscisse_negative) << d << " " << o << " " << a;
                EXPECT_NE(rc, refus_carre::ordonnee_negative) << d << " " << o << " " << a;
            }
}

// Whatever the doubles, the result is a refusal or a well-formed square.
void verifier_bien_forme(refus_carre rc, const resultat_carre& r) {
    // A refusal promises nothing about r, so r is not read.
    if (rc != refus_carre::aucun) return;
    // The bounded length keeps the read inside the array when the terminator is missing; n then
    // equals the array size and the next check fails.
    const std::size_t n = strnlen(r.carre, sizeof r.carre);
    ASSERT_LT(n, sizeof r.carre);
    ASSERT_GE(n, 2u);
    ASSERT_GE(r.carre[0], 'A');
    ASSERT_LE(r.carre[0], 'Z');
    for (std::size_t i = 1; i < n; ++i) ASSERT_TRUE(r.carre[i] >= '0' && r.carre[i] <= '9') << r.carre;
    // A lone zero is a valid row, as in F0, but a leading zero such as F05 is not.
    ASSERT_TRUE(n == 2 || r.carre[1] != '0') << r.carre;
    // A position inside a square: never negative hundredths.
    ASSERT_GE(r.xcarre, 0);
    ASSERT_LE(r.xcarre, 99);
    ASSERT_GE(r.ycarre, 0);
    ASSERT_LE(r.ycarre, 99);
}

TEST(SolveurProprietes, ValeursExtremesDonnentRefusOuCarreBienForme) {
    const double v[] = {nan_,
                        -nan_,
                        inf_,
                        -inf_,
                        DBL_MAX,
                        -DBL_MAX,
                        DBL_MIN,
                        -DBL_MIN,
                        std::numeric_limits<double>::denorm_min(),
                        -std::numeric_limits<double>::denorm_min(),
                        0.0,
                        -0.0,
                        1e-300,
                        1e300,
                        -1e300,
                        1.0,
                        -1.0,
                        0.5,
                        3.0,
                        4.0,
                        5.0,
                        -5.0,
                        0.1,
                        25.999999999999996,
                        32767.5,
                        -32768.5,
                        1e5,
                        9.007199254740993e15};
    // A C string search for '\0' would match the terminator, and '\x80' is negative where char is
    // signed.
    const char lettres[] = {'A', 'C', 'Z', 'a', '\0', '\x80'};
    const std::int16_t chiffres[] = {INT16_MIN, -1, 0, 3, INT16_MAX};
    int places = 0;
    for (double d : v)
        for (double o : v)
            for (double a : v)
                for (char l : lettres)
                    for (std::int16_t c : chiffres) {
                        resultat_carre r;
                        // The fill holds no zero byte, so a label left without its terminator
                        // shows up as a run of 'U' instead of passing by luck.
                        std::memset(&r, 0x55, sizeof r);
                        const refus_carre rc = calcul_carre(alphabet_grille, l, c, d, o, a, r);
                        verifier_bien_forme(rc, r);
                        // A fatal assertion in a helper returns only from that helper. This check
                        // ends the sweep at the first bad result and prints its inputs, the letter
                        // as a number because it may be unprintable.
                        if (HasFatalFailure()) {
                            FAIL() << "d=" << d << " o=" << o << " a=" << a << " l=" << int(l) << " c=" << c;
                        }
                        places += rc == refus_carre::aucun;
                    }
    // Without this, a solver that refused everything would pass the sweep.
    EXPECT_GT(places, 0);
}

TEST(SolveurProprietes, MotifsBinairesAleatoires) {
    // The constant seed makes each run draw the same sequence, so a failure can be reproduced.
    std::mt19937_64 gen(20240611);
    for (int i = 0; i < 200000; ++i) {
        double d[3];
        for (double& x : d) {
            const std::uint64_t bits = gen();
            // Half the draws as raw bit patterns, half as plausible field distances.
            if (bits & 1) {
                // The low bit is set in these patterns, so they can be NaN but never zero or an
                // infinity; the extreme values test covers those.
                std::memcpy(&x, &bits, sizeof x);
            } else {
                // The remainder runs from 0 to 39999, giving -10.0 to 29.999 in steps of 0.001;
                // 12500 becomes 2.5.
                x = static_cast<double>(static_cast<std::int64_t>(bits >> 20) % 40000) / 1000.0 - 10.0;
            }
        }
        const char lettre = static_cast<char>('A' + gen() % 26);
        // The narrowing keeps the low 16 bits, so rows cover the whole signed range.
        const auto chiffre = static_cast<std::int16_t>(gen());
        resultat_carre r;
        const refus_carre rc = calcul_carre(alphabet_grille, lettre, chiffre, d[0], d[1], d[2], r);
        verifier_bien_forme(rc, r);
        if (HasFatalFailure()) FAIL() << d[0] << " " << d[1] << " " << d[2];
    }
}

}  // namespace

// The one label of a column and a signed row, as the record file and the
// plan both write it.
TEST(EtiquetteCarre, LettreEtChiffresDuRangSansSigne) {
    const struct {
        long colonne;
        long rang;
        const char* attendu;  // nullptr: no such column
    } cas[] = {
        {3, 5, "D5"},  {7, -2, "H2"},    {5, 0, "F0"},     {25, 32767, "Z32767"},
        {0, -1, "A1"}, {26, 1, nullptr}, {-1, 1, nullptr},
    };
    // The most negative row has no positive counterpart in a long: its
    // magnitude is still written whole (a long is 64 bits on Linux, 32 on Windows).
    const std::string plus_negatif =
        "C" + std::to_string(0ULL - static_cast<unsigned long long>(std::numeric_limits<long>::min()));
    {
        // Columns count from zero, so 2 is C. With a 64-bit long the label is
        // C9223372036854775808, 20 characters, which longueur_carre_max has to cover besides the
        // terminator added here.
        char carre[longueur_carre_max + 1];
        ASSERT_TRUE(etiquette_carre(alphabet_grille, 2, std::numeric_limits<long>::min(), carre));
        EXPECT_EQ(carre, plus_negatif);
    }
    for (const auto& c : cas) {
        char carre[longueur_carre_max + 1];
        SCOPED_TRACE(std::to_string(c.colonne) + " " + std::to_string(c.rang));
        ASSERT_EQ(etiquette_carre(alphabet_grille, c.colonne, c.rang, carre), c.attendu != nullptr);
        // For a column outside the alphabet only the false return is checked; the buffer was never
        // initialised and must not be read.
        if (c.attendu) {
            EXPECT_STREQ(carre, c.attendu);
        }
    }
    // calcul_carre labels with it: the signed row it gives names its label.
    resultat_carre r;
    // D = 5 and 8.75 / 5 = 1.75, so x = 5.25 reaches 7.25, column H, and y = -3 takes row 1 to -2.
    // The label drops the sign that rang keeps.
    ASSERT_EQ(calcul_carre(alphabet_grille, 'C', 1, 4, 8.75, 3, r), refus_carre::aucun);
    EXPECT_STREQ(r.carre, "H2");
    EXPECT_EQ(r.rang, -2);
}
