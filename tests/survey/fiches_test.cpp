#include "survey/fiches_lecture.h"
#include "survey/survey.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "systeme/systeme.h"
#include "tests/fichiers_test.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;

// A record with these values, to write back as it is.
fiche une_fiche(int numero, int x, int y, const char* carre) {
    fiche f;
    f.numero = static_cast<std::int16_t>(numero);
    f.xcarre = static_cast<std::int16_t>(x);
    f.ycarre = static_cast<std::int16_t>(y);
    std::strncpy(f.carre, carre, longueur_carre_max);
    return f;
}

// The records appended back, without saying which.
int retablir(fichier_fiches& fic, const std::vector<fiche>& fiches) {
    std::vector<fiche> retablies;
    return retablir_fiches(fic, fiches, retablies);
}

// The records of `octets` read from memory in blocks of `bloc` bytes.
registre_numeros lire_en_memoire(const std::string& octets, std::size_t bloc) {
    registre_numeros r;
    const fiches_lecture::tampon t{octets.data(), octets.size()};
    const int err = fiches_lecture::lire_fiches(fiches_lecture::source_memoire(t, bloc), 0, octets.size(),
                                                [&](const registre_numeros::numero_lu* lus, std::size_t n) {
                                                    r.tenir(registre_numeros::fiches, lus, n);
                                                });
    EXPECT_EQ(err, 0);
    return r;
}

// The number that follows the last record of `carre`, 1 for none.
int suivant_de(const registre_numeros& r, const char* carre) {
    return r.dernier(carre) + 1;
}

bool existe(const std::string& chemin) {
    std::error_code ec;
    return fs::exists(chemin, ec);
}

// A fresh directory in the system's temporary one for each test, removed
// afterwards.
class Fichier : public testing::Test {
protected:
    void SetUp() override {
        unsigned char octets[8];
        ASSERT_EQ(systeme::octets_aleatoires(octets, sizeof octets), 0);
        std::string nom = "zelmorin_fiches_";
        for (unsigned char o : octets) nom += static_cast<char>('a' + o % 26);
        rep_ = (fs::temp_directory_path() / nom).generic_string();
        ASSERT_TRUE(fs::create_directory(rep_));
        chemin_ = rep_ + "/" + nom_fichier_fiches;
    }
    void TearDown() override {
        fermer_fiches(fic_);
        std::error_code ec;
        fs::remove_all(rep_, ec);
    }

    void ecrire(const std::string& octets) {
        FILE* f = std::fopen(chemin_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(octets.data(), 1, octets.size(), f), octets.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    std::string contenu() const {
        std::string s;
        FILE* f = std::fopen(chemin_.c_str(), "rb");
        if (f == nullptr) return s;
        char b[4096];
        std::size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
        std::fclose(f);
        return s;
    }
    void ouvrir() { ASSERT_EQ(ouvrir_fiches(fic_, chemin_.c_str()), 0); }
    // The number the file alone gives the next find in `carre`.
    int suivant(const char* carre) {
        fichier_fiches lu;
        EXPECT_EQ(ouvrir_fiches(lu, chemin_.c_str()), 0);
        EXPECT_EQ(lire_numeros_fiches(lu), 0);
        std::int16_t n = -99;
        const int err = numero_suivant(lu, carre, n);
        EXPECT_EQ(err, 0) << raison_systeme(err);
        fermer_fiches(lu);
        return n;
    }

    std::string rep_;
    std::string chemin_;
    fichier_fiches fic_;
};

TEST_F(Fichier, PremiereFicheDansUnFichierAbsent) {
    ouvrir();
    ASSERT_TRUE(existe(chemin_));
    EXPECT_EQ(fs::file_size(chemin_), 0u);
    EXPECT_EQ(suivant("D5"), 1);
    const bilan_fiche b = ajout_fiche(fic_, "D5", 50, 0);
    ASSERT_EQ(b.sort, sort_fiche::enregistree);
    EXPECT_EQ(b.numero, 1);
    EXPECT_EQ(contenu(), "  1,\t 50,\t  0,\t    D5\r\n");
}

TEST_F(Fichier, FormatDesLignes) {
    struct {
        std::int16_t numero, x, y;
        const char* carre;
        const char* ligne;
    } const cas[] = {
        {2, 50, 0, "D5", "  2,\t 50,\t  0,\t    D5\r\n"},
        {1, 1000, -5, "C12", "  1,\t1000,\t -5,\t   C12\r\n"},
        {32767, -32768, 99, "F32768", "32767,\t-32768,\t 99,\tF32768\r\n"},
        {7, 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123", "  7,\t  0,\t  0,\tABCDEFGHIJKLMNOPQRSTUVWXYZ123\r\n"},
    };
    ouvrir();
    std::string attendu;
    for (const auto& c : cas) {
        ASSERT_EQ(retablir(fic_, {une_fiche(c.numero, c.x, c.y, c.carre)}), 0);
        attendu += c.ligne;
        EXPECT_EQ(contenu(), attendu);
    }
}

// The quick reading of a line as the recorder writes it gives what the
// general reader gives, on such lines and on every line one byte away from
// them (a byte changed, dropped or added, the line cut short).
TEST(LectureDesLignes, LaVoieRapideEgaleLeLecteurGeneral) {
    const std::string lignes[] = {
        "  2,\t 50,\t  0,\t    D5\r",
        "1234,\t 50,\t -7,\t   K17\r",
        "12345,\t  5,\t 99,\t     Z\r",
        "40000,\t  1,\t  1,\t    D5\r",
        " 12,\t -5,\t-99,\tABCDEF\r",
        "999,\t  1,\t  1,\t     D\r",
        "  1,\t1000,\t -5,\t   C12\r",
        "32767,\t-32768,\t 99,\tF32768\r",
        "  7,\t  0,\t  0,\tABCDEFGHIJKLMNOPQRSTUVWXYZ123\r",
        "  0,\t  0,\t  0,\tABCDEFGHIJKLMNOPQRSTUVWXYZ1234\r",
        "32768,\t  1,\t  1,\t    D5\r",
        "  1,\t32767,\t-32769,\t    D5\r",
        "00001,\t000001,\t  1,\t    D5\r",
        "  1,\t  1,\t  1,\t    D5 \r",
        "  1,\t  1,\t  1,\t    D5\r\r",
    };
    const char octets[] = {' ', '\t', '\r', '\n', '\v', '\0', ',', '-', '+', '0', '9', 'D', '\xe9'};
    const auto comparer = [](const std::string& l) {
        fiches_lecture::fiche_lue a{}, b{};
        const bool ra = fiches_lecture::lire_fiche(l.data(), l.size(), a);
        const bool rb = fiches_lecture::lire_fiche_generale(l.data(), l.size(), b);
        ASSERT_EQ(ra, rb) << testing::PrintToString(l);
        if (!ra) return;
        EXPECT_EQ(a.numero, b.numero) << testing::PrintToString(l);
        EXPECT_EQ(a.xcarre, b.xcarre) << testing::PrintToString(l);
        EXPECT_EQ(a.ycarre, b.ycarre) << testing::PrintToString(l);
        EXPECT_EQ(a.longueur_carre, b.longueur_carre) << testing::PrintToString(l);
        EXPECT_STREQ(a.carre, b.carre) << testing::PrintToString(l);
    };
    for (const std::string& l : lignes) {
        comparer(l);
        for (std::size_t i = 0; i <= l.size(); ++i) {
            comparer(l.substr(0, i));
            if (i < l.size()) comparer(l.substr(0, i) + l.substr(i + 1));
            for (char o : octets) {
                comparer(l.substr(0, i) + o + l.substr(i));
                if (i < l.size()) comparer(l.substr(0, i) + o + l.substr(i + 1));
            }
        }
    }
}

struct CasNumero {
    const char* nom;
    std::string fichier;
    const char* carre;
    int attendu;
};

void PrintTo(const CasNumero& c, std::ostream* os) {
    *os << c.nom;
}

const std::string long_ligne = std::string(1 << 20, 'x') + "\r\n";

const CasNumero cas_numero[] = {
    {"exemple_C12", "  1,\t  0,\t  0,\t   C12\r\n  1,\t  0,\t  0,\t    D5\r\n  2,\t  0,\t  0,\t   C12\r\n",
     "C12", 3},
    {"exemple_D5", "  1,\t  0,\t  0,\t   C12\r\n  1,\t  0,\t  0,\t    D5\r\n  2,\t  0,\t  0,\t   C12\r\n",
     "D5", 2},
    {"exemple_E1", "  1,\t  0,\t  0,\t   C12\r\n  1,\t  0,\t  0,\t    D5\r\n  2,\t  0,\t  0,\t   C12\r\n",
     "E1", 1},
    {"suit_la_derniere_ligne", "  5,\t  0,\t  0,\t   C12\r\n  2,\t  0,\t  0,\t   C12\r\n", "C12", 3},
    {"casse_distincte", "  4,\t  0,\t  0,\t   c12\r\n", "C12", 1},
    {"prefixe_ou_suffixe_ne_suffit_pas", "  4,0,0,C120\r\n  5,0,0,XC12\r\n  6,0,0,C1\r\n", "C12", 1},
    {"fichier_vide", "", "C12", 1},
    {"fins_de_ligne_LF", "  1,\t 10,\t 20,\t   C12\n  8,\t 10,\t 20,\t   C12\n  1,\t  0,\t  0,\t D5\n", "C12",
     9},
    {"derniere_ligne_sans_fin", "  1,\t  0,\t  0,\t   C12\r\n  6,\t  0,\t  0,\t   C12", "C12", 7},
    {"derniere_ligne_sans_fin_finie_par_CR", "  6,\t  0,\t  0,\t   C12\r", "C12", 7},
    {"premiere_ligne_du_fichier", "  4,0,0,C12\n" + std::string(300000, '\n'), "C12", 5},
    {"sans_blancs_et_avec_signe", "+4,-7,+0,C12\r\n", "C12", 5},
    {"numero_zero", "  0,\t  0,\t  0,\t   C12\r\n", "C12", 1},
    {"numero_negatif_saisi_a_la_main", "  2,\t  0,\t  0,\t   C12\r\n -5,\t  0,\t  0,\t   C12\r\n", "C12", 3},
    {"blancs_tabulations_et_CR_autour", " \t 3,\v0,\f0,\t\tC12 \t\r\r\n", "C12", 4},
    // Damaged or hand-edited lines are skipped, whatever precedes them.
    {"binaire", "  2,\t0,\t0,\tC12\r\n\x01\x02\xff\xfe,,,C12\r\n\x80\x81\r\n", "C12", 3},
    {"octets_nuls", "  2,0,0,C12\r\n  9,0,0,C12\0\r\n  9,0\0,0,C12\r\n"s, "C12", 3},
    {"ligne_d_un_mega", "  2,0,0,C12\r\n" + long_ligne, "C12", 3},
    {"fiche_au_bout_d_une_ligne_enorme", "  2,0,0,C12\r\n" + std::string(100000, ' ') + "9,0,0,C12\r\n",
     "C12", 3},
    {"numero_hors_16_bits", "  2,0,0,C12\r\n32768,0,0,C12\r\n-32769,0,0,C12\r\n", "C12", 3},
    {"x_et_y_hors_16_bits", "  2,0,0,C12\r\n9,100000,0,C12\r\n9,0,-99999999999999999999,C12\r\n", "C12", 3},
    {"etiquette_de_30_octets", "  2,0,0,C12\r\n  9,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\r\n",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ123", 1},
    {"etiquette_de_29_octets", "  9,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ123\r\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123",
     10},
    {"texte_apres_l_etiquette", "  2,0,0,C12\r\n  9,0,0,C12 note\r\n  9,0,0,C12,\r\n", "C12", 3},
    {"champs_manquants_ou_mal_separes",
     "  2,0,0,C12\r\n9,0,C12\r\n9 ,0,0,C12\r\n9,0,0\r\n9;0;0;C12\r\n9,,0,0,C12\r\n- 9,0,0,C12\r\nC12\r\n",
     "C12", 3},
    {"etiquette_sur_la_ligne_suivante", "  2,0,0,C12\r\n  9,0,0,\r\nC12\r\n", "C12", 3},
    // Trailing blanks make no line too long, across blocks as well.
    {"fiche_suivie_de_blancs", "  2,0,0,C12\r\n  9,0,0,C12" + std::string(300, ' ') + "\r\n", "C12", 10},
    {"fiche_suivie_de_blancs_sur_plusieurs_blocs",
     "  2,0,0,C12\r\n  9,0,0,C12" + std::string(200000, ' ') + "\t\r\n", "C12", 10},
    {"texte_loin_apres_des_blancs", "  2,0,0,C12\r\n  9,0,0,C12" + std::string(300, ' ') + "x\r\n", "C12", 3},
    {"fiche_de_256_octets_sans_les_blancs", "  2,0,0,C12\r\n" + std::string(247, '0') + "9,0,0,C12 \r\n",
     "C12", 3},
    {"fiche_de_255_octets_sans_les_blancs",
     "  2,0,0,C12\r\n" + std::string(246, '0') + "9,0,0,C12" + std::string(70000, ' ') + "\r\n", "C12", 10},
};

class Numerotation : public Fichier, public testing::WithParamInterface<CasNumero> {};

TEST_P(Numerotation, SuitLaDerniereFicheDuCarre) {
    ecrire(GetParam().fichier);
    ouvrir();
    EXPECT_EQ(suivant(GetParam().carre), GetParam().attendu);
    // The same read from memory in blocks that cut every line.
    const std::string& s = GetParam().fichier;
    for (std::size_t bloc : {std::size_t{1}, std::size_t{7}, fiches_lecture::taille_bloc_fichier}) {
        if (s.size() > 400000 && bloc < 7) continue;
        EXPECT_EQ(suivant_de(lire_en_memoire(s, bloc), GetParam().carre), GetParam().attendu)
            << "bloc " << bloc;
    }
}

INSTANTIATE_TEST_SUITE_P(Fiches, Numerotation, testing::ValuesIn(cas_numero),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Fichier, NumeroAuDelaDe32767Refuse) {
    ecrire("32766,\t  0,\t  0,\t   C12\r\n32767,\t  0,\t  0,\t    D5\r\n");
    ouvrir();
    EXPECT_EQ(suivant("C12"), 32767);
    ASSERT_EQ(lire_numeros_fiches(fic_), 0);
    std::int16_t n = 0;
    EXPECT_EQ(numero_suivant(fic_, "D5", n), err_carre_plein);
    EXPECT_EQ(ajout_fiche(fic_, "D5", 0, 0).err, err_carre_plein);
    EXPECT_STREQ(raison_systeme(err_carre_plein), "carré plein (numéro 32767)");
}

TEST_F(Fichier, LaNumerotationContinueApresFermetureEtReouverture) {
    ouvrir();
    for (const char* carre : {"C12", "D5", "C12"}) {
        const int n = suivant(carre);
        ASSERT_EQ(ajout_fiche(fic_, carre, 10, 20).numero, n);
    }
    fermer_fiches(fic_);
    EXPECT_FALSE(fic_.fichier.ouvert());
    EXPECT_EQ(lire_numeros_fiches(fic_), EBADF);
    EXPECT_EQ(ajout_fiche(fic_, "C12", 0, 0).err, EBADF);

    ouvrir();
    EXPECT_EQ(suivant("C12"), 3);
    EXPECT_EQ(suivant("D5"), 2);
    ASSERT_EQ(ajout_fiche(fic_, "C12", 0, 0).numero, 3);
    EXPECT_EQ(contenu(),
              "  1,\t 10,\t 20,\t   C12\r\n  1,\t 10,\t 20,\t    D5\r\n  2,\t 10,\t 20,\t   C12\r\n"
              "  3,\t  0,\t  0,\t   C12\r\n");
}

// A last line without its end gets CR LF before the next record; one that
// ends with a lone CR gets only the LF that completes it.
TEST_F(Fichier, UneFicheNeSeColleJamaisAUneLigneSansFin) {
    struct {
        std::string debut, complete;
        int numero;  // of the C12 appended
    } const cas[] = {
        {"  1,\t  0,\t  0,\t   C12", "  1,\t  0,\t  0,\t   C12\r\n", 2},
        {"  1,\t  0,\t  0,\t   C12\r", "  1,\t  0,\t  0,\t   C12\r\n", 2},
        {"note\r\r", "note\r\r\n", 1},
    };
    for (const auto& c : cas) {
        ecrire(c.debut);
        ouvrir();
        ASSERT_EQ(ajout_fiche(fic_, "C12", 0, 0).numero, c.numero);
        ASSERT_EQ(ajout_fiche(fic_, "D5", 0, 0).numero, 1);
        EXPECT_EQ(contenu(), c.complete + "  " + std::to_string(c.numero) +
                                 ",\t  0,\t  0,\t   C12\r\n  1,\t  0,\t  0,\t    D5\r\n");
        EXPECT_EQ(suivant("C12"), c.numero + 1);
        fermer_fiches(fic_);
    }
}

TEST_F(Fichier, ArgumentsRefusesSansRienEcrire) {
    ouvrir();
    for (const int numero : {0, -3}) EXPECT_EQ(retablir(fic_, {une_fiche(numero, 0, 0, "C12")}), EINVAL);
    for (const char* carre : {"", "C 12", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}) {
        const bilan_fiche b = ajout_fiche(fic_, carre, 0, 0);
        EXPECT_EQ(b.err, EINVAL) << carre;
        EXPECT_EQ(b.sort, sort_fiche::non_enregistree);
    }
    EXPECT_EQ(contenu(), "");
}

// Two programs shown the same missing records both press R: each record is
// appended once, by the first, whether it put back all of them or some.
TEST_F(Fichier, RetablirDansDeuxProgrammesAjouteChaqueFicheUneFois) {
    const std::string d5_1 = "  1,\t 50,\t  0,\t    D5\r\n";
    std::vector<fiche> absentes;
    std::string lignes;
    for (int n = 2; n <= 5; ++n) {
        absentes.push_back(une_fiche(n, 50, 0, "D5"));
        lignes += "  " + std::to_string(n) + ",\t 50,\t  0,\t    D5\r\n";
    }
    const struct {
        const char* nom;
        std::size_t par_le_premier;  // of the four
    } cas[] = {{"toutes", 4}, {"deux", 2}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire(d5_1);
        fichier_fiches a, b;
        ASSERT_EQ(ouvrir_fiches(a, chemin_.c_str()), 0);
        ASSERT_EQ(ouvrir_fiches(b, chemin_.c_str()), 0);
        struct appui {
            std::vector<fiche> absentes, retablies;
            int err = -1;
        } pa{{absentes.begin(), absentes.begin() + static_cast<std::ptrdiff_t>(c.par_le_premier)}, {}},
            pb{absentes, {}};
        const auto r = [](void* p, fichier_fiches& fic) {
            auto& x = *static_cast<appui*>(p);
            x.err = retablir_fiches(fic, x.absentes, x.retablies);
        };
        ASSERT_EQ(sous_verrou_fiches(a, r, &pa), 0);
        ASSERT_EQ(sous_verrou_fiches(b, r, &pb), 0);
        EXPECT_EQ(pa.err, 0);
        EXPECT_EQ(pb.err, 0);
        EXPECT_EQ(pa.retablies, pa.absentes);
        EXPECT_EQ(pb.retablies,
                  std::vector<fiche>(absentes.begin() + static_cast<std::ptrdiff_t>(c.par_le_premier),
                                     absentes.end()));
        EXPECT_EQ(contenu(), d5_1 + lignes);
        fermer_fiches(a);
        fermer_fiches(b);
    }
}

TEST_F(Fichier, EchecDEcritureSignale) {
    ecrire("  1,\t  0,\t  0,\t   C12\r\n");
    bool cree = false;
    ASSERT_EQ(systeme::ouvrir(chemin_.c_str(), systeme::ouverture::lecture, fic_.fichier, cree), 0);
    // Writing through a handle opened for reading: refused as Windows refuses it.
#ifdef _WIN32
    EXPECT_EQ(retablir(fic_, {une_fiche(2, 0, 0, "C12")}), EACCES);
#else
    EXPECT_EQ(retablir(fic_, {une_fiche(2, 0, 0, "C12")}), EBADF);
#endif
    EXPECT_EQ(contenu(), "  1,\t  0,\t  0,\t   C12\r\n");
}

TEST(FichierSpecial, DisquePleinSignale) {
    fichier_fiches fic;
    bool cree = false;
    if (systeme::ouvrir("/dev/full", systeme::ouverture::existant, fic.fichier, cree) != 0)
        GTEST_SKIP() << "/dev/full absent";
    EXPECT_EQ(retablir(fic, {une_fiche(1, 0, 0, "C12")}), ENOSPC);
    EXPECT_STREQ(raison_systeme(ENOSPC), "disque plein");
    fermer_fiches(fic);
}

#ifndef _WIN32
// Resource limits, FIFOs, symbolic links to devices and fork are POSIX's:
// the tests below do not exist on Windows.

// A file size limit cuts the write short: the record is refused and the part
// already written is taken back, so no partial line stays in the file.
TEST_F(Fichier, EcritureTronqueeRefuseeEtRetiree) {
    const std::string debut = "  1,\t  0,\t  0,\t   C12\r\n";
    ecrire(debut);
    ouvrir();
    struct rlimit ancienne;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &ancienne), 0);
    struct rlimit limite = ancienne;
    limite.rlim_cur = debut.size() + 10;
    const auto ancien_signal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    const bilan_fiche b = ajout_fiche(fic_, "C12", 0, 0);
    setrlimit(RLIMIT_FSIZE, &ancienne);
    std::signal(SIGXFSZ, ancien_signal);
    EXPECT_EQ(b.err, EFBIG);
    EXPECT_EQ(b.sort, sort_fiche::non_enregistree);
    EXPECT_EQ(contenu(), debut);
}
#endif

TEST_F(Fichier, ErreursDOuverture) {
    fichier_fiches fic;
    EXPECT_EQ(ouvrir_fiches(fic, rep_.c_str()), EISDIR);
    EXPECT_FALSE(fic.fichier.ouvert());
    EXPECT_EQ(ouvrir_fiches(fic, (rep_ + "/absent/ESSAI.QRD").c_str()), ENOENT);
    EXPECT_STREQ(raison_systeme(EISDIR), "c'est un répertoire");
}

#ifndef _WIN32
// Only a regular file is a record file: a FIFO, a device or a link to one
// is refused without being written to, and nothing is created.
TEST_F(Fichier, SeulUnFichierOrdinaireSOuvre) {
    const std::string tube = rep_ + "/tube";
    ASSERT_EQ(mkfifo(tube.c_str(), 0600), 0);
    const std::string lien = rep_ + "/lien";
    for (const char* cible : {"tube", "/dev/null", "/dev/zero"}) {
        ASSERT_EQ(symlink(cible, lien.c_str()), 0);
        fichier_fiches fic;
        EXPECT_EQ(ouvrir_fiches(fic, lien.c_str()), err_pas_un_fichier) << cible;
        EXPECT_FALSE(fic.fichier.ouvert());
        unlink(lien.c_str());
    }
    fichier_fiches fic;
    EXPECT_EQ(ouvrir_fiches(fic, tube.c_str()), err_pas_un_fichier);
    unlink(tube.c_str());
}
#endif

// A start-up that fails after the file was opened removes the file only when
// this run created it and nothing was written to it.
TEST_F(Fichier, DemarrageAbandonneNeLaisseQueLesFichiersDejaLa) {
    ouvrir();
    abandonner_fiches(fic_);
    EXPECT_FALSE(existe(chemin_));
    EXPECT_FALSE(fic_.fichier.ouvert());

    ecrire("");
    ouvrir();
    abandonner_fiches(fic_);
    EXPECT_TRUE(existe(chemin_));  // it was there before
}

// Every reason is French; one without a text of its own gives its number.
TEST(RaisonSysteme, ToujoursEnFrancais) {
    struct {
        int err;
        const char* texte;
    } const cas[] = {
        {EISDIR, "c'est un répertoire"},
        {err_pas_un_fichier, "ce n'est pas un fichier ordinaire"},
        {EXDEV, nullptr},
        {ECONNRESET, nullptr},
        {9999, nullptr},
    };
    for (const auto& c : cas) {
        // Numbers differ between C libraries: the text follows the one given.
        const std::string attendu = c.texte ? c.texte : "erreur système n° " + std::to_string(c.err);
        EXPECT_EQ(raison_systeme(c.err), attendu) << c.err;
    }
}

#ifndef _WIN32
// Two programs appending to the same file at once: every line stays whole.
TEST_F(Fichier, DeuxProgrammesAjoutentSansMelangerLesLignes) {
    ouvrir();
    fermer_fiches(fic_);
    constexpr int par_programme = 60;
    pid_t fils[2];
    const char* carres[2] = {"C12", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123"};
    for (int p = 0; p < 2; ++p) {
        fils[p] = fork();
        ASSERT_GE(fils[p], 0);
        if (fils[p] == 0) {
            fichier_fiches f;
            if (ouvrir_fiches(f, chemin_.c_str()) != 0) _exit(1);
            for (int i = 1; i <= par_programme; ++i) {
                if (ajout_fiche(f, carres[p], 1000, -1000).sort != sort_fiche::enregistree) _exit(2);
            }
            _exit(0);
        }
    }
    for (pid_t f : fils) {
        int statut = 0;
        ASSERT_EQ(waitpid(f, &statut, 0), f);
        ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
    }
    const std::string s = contenu();
    int lignes[2] = {0, 0};
    std::size_t debut = 0;
    for (std::size_t fin; (fin = s.find('\n', debut)) != std::string::npos; debut = fin + 1) {
        fiches_lecture::fiche_lue f;
        ASSERT_TRUE(fiches_lecture::lire_fiche(s.data() + debut, fin - debut, f))
            << s.substr(debut, fin - debut);
        const int p = std::strcmp(f.carre, carres[0]) == 0 ? 0 : 1;
        EXPECT_STREQ(f.carre, carres[p]);
        EXPECT_EQ(f.numero, ++lignes[p]);
    }
    EXPECT_EQ(debut, s.size());
    EXPECT_EQ(lignes[0], par_programme);
    EXPECT_EQ(lignes[1], par_programme);
}
#endif

// The plain reading: the stream read from its start with "%d,%d,%d,%s", the
// last record with the label giving the number. `tenus` gets every number
// the label has, for the rule on a number taken already.
int reference(const std::string& chemin, const char* carre, std::int16_t& numero, std::set<int>& tenus) {
    FILE* f = std::fopen(chemin.c_str(), "rb");
    if (f == nullptr) return errno;
    int n = 0, x = 0, y = 0;
    char lu[30];
    numero = 1;
    tenus.clear();
    int err = 0;
    while (std::fscanf(f, "%d,%d,%d,%29s", &n, &x, &y, lu) == 4) {
        if (std::strcmp(lu, carre) == 0) {
            err = n == 32767 ? err_carre_plein : 0;
            numero = static_cast<std::int16_t>(n + 1);
            tenus.insert(n);
        }
    }
    const bool fin = std::feof(f);
    std::fclose(f);
    return fin ? err : -1;
}

// Files of well-formed records, CR LF and LF mixed, blank lines, last line
// with or without its end: the registre's reading, of the file and from
// memory in blocks of every size, gives each square's last record as the
// plain reading does.
TEST_F(Fichier, LaLectureEgaleLaLectureSimple) {
    const char* etiquettes[] = {"C12", "c12", "C1", "C120", "D5", "A0", "Z32768", "B7", "B77"};
    const char* demandes[] = {"C12", "c12", "C1", "C120", "D5", "A0", "Z32768", "B7", "B77", "E1"};
    const std::size_t blocs[] = {1, 2, 3, 7, 16, 63, 255, 256, 4096};
    std::mt19937 gen(1789);
    for (int fichier = 0; fichier < 300; ++fichier) {
        const int nb = fichier % 25 == 0 ? 4000 : static_cast<int>(gen() % 200);
        const unsigned nb_etiquettes = 1 + gen() % 9;
        std::string s;
        char ligne[80];
        for (int i = 0; i < nb; ++i) {
            if (gen() % 50 == 0) s += gen() % 2 ? "\r\n" : "\n";
            const int numero = gen() % 100 == 0 ? 32767 : static_cast<int>(1 + gen() % 32766);
            const int x = static_cast<int>(gen() % 65536) - 32768;
            const int y = static_cast<int>(gen() % 2000) - 1000;
            std::snprintf(ligne, sizeof ligne, "%3d,\t%3d,\t%3d,\t%6s%s", numero, x, y,
                          etiquettes[gen() % nb_etiquettes], gen() % 3 ? "\r\n" : "\n");
            s += ligne;
        }
        if (gen() % 4 == 0) {
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        }
        ecrire(s);
        ouvrir();
        ASSERT_EQ(lire_numeros_fiches(fic_), 0);
        std::vector<registre_numeros> en_memoire;
        for (std::size_t bloc : blocs)
            if (s.size() <= 20000 || bloc >= 255) en_memoire.push_back(lire_en_memoire(s, bloc));
        for (const char* carre : demandes) {
            std::int16_t attendu = 0;
            std::set<int> tenus;
            const int err_attendue = reference(chemin_, carre, attendu, tenus);
            ASSERT_NE(err_attendue, -1) << "fichier " << fichier;
            const int numero = err_attendue == err_carre_plein ? 32768 : attendu;
            ASSERT_EQ(suivant_de(fic_.numeros, carre), numero) << "fichier " << fichier << " " << carre;
            // The number the program gives: the one after the last, unless
            // the file holds it already; then the one after the largest.
            int err_donnee = err_attendue;
            int donne = attendu;
            if (err_attendue == 0 && tenus.count(attendu) != 0) {
                err_donnee = *tenus.rbegin() == 32767 ? err_carre_plein : 0;
                donne = *tenus.rbegin() + 1;
            }
            std::int16_t n = -99;
            ASSERT_EQ(numero_suivant(fic_, carre, n), err_donnee) << "fichier " << fichier << " " << carre;
            if (err_donnee == 0) {
                ASSERT_EQ(n, donne) << "fichier " << fichier << " " << carre;
            }
            for (const registre_numeros& r : en_memoire)
                ASSERT_EQ(suivant_de(r, carre), numero)
                    << "fichier " << fichier << " " << carre << " bloc " << blocs[&r - en_memoire.data()];
        }
        fermer_fiches(fic_);
    }
}

// The other program of the test below: `n` finds of C12 into `nom`, each
// numbered and recorded under the lock. 0 when all were recorded.
int numeroter(const char* nom, int n) {
    fichier_fiches fic;
    if (ouvrir_fiches(fic, nom) != 0) return 1;
    for (int i = 0; i < n; ++i) {
        const bilan_fiche b = ajout_fiche(fic, "C12", 1, 2);
        if (b.sort != sort_fiche::enregistree || b.numero < 1) return 2;
    }
    fermer_fiches(fic);
    return 0;
}

// Two programs recording finds of one square into one file, as fast as they
// can: every number is given once, in the order of the lines. On Windows
// the test program is started again as each of them.
TEST_F(Fichier, DeuxProgrammesNeDonnentJamaisDeuxFoisLeMemeNumero) {
    ouvrir();
    fermer_fiches(fic_);
    constexpr int par_programme = 100;
#ifdef _WIN32
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring ligne = L"\"" + std::wstring(exe) + L"\" --numeroter " + std::to_wstring(par_programme) +
                         L" \"" + fs::path(chemin_).wstring() + L"\"";
    HANDLE fils[2] = {};
    for (HANDLE& f : fils) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            CreateProcessW(exe, ligne.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        f = pi.hProcess;
    }
    for (HANDLE f : fils) {
        ASSERT_EQ(WaitForSingleObject(f, 60000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(f, &code);
        CloseHandle(f);
        ASSERT_EQ(code, 0u);
    }
#else
    pid_t fils[2];
    for (pid_t& f : fils) {
        f = fork();
        ASSERT_GE(f, 0);
        if (f == 0) _exit(numeroter(chemin_.c_str(), par_programme));
    }
    for (pid_t f : fils) {
        int statut = 0;
        ASSERT_EQ(waitpid(f, &statut, 0), f);
        ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
    }
#endif
    const std::string s = contenu();
    int attendu = 0;
    for (std::size_t debut = 0, fin; (fin = s.find('\n', debut)) != std::string::npos; debut = fin + 1) {
        fiches_lecture::fiche_lue f;
        ASSERT_TRUE(fiches_lecture::lire_fiche(s.data() + debut, fin - debut, f));
        ASSERT_EQ(f.numero, ++attendu);
    }
    EXPECT_EQ(attendu, 2 * par_programme);
}

// The number is shown before the record is written, with the lock held.
TEST_F(Fichier, LeNumeroEstMontreAvantLEcriture) {
    ecrire("  4,\t  0,\t  0,\t   C12\r\n");
    ouvrir();
    struct vu : rappels_fiche {
        const std::string* chemin;
        int numero = 0;
        std::string contenu;
        void montrer_numero(std::int16_t n) override {
            numero = n;
            FILE* f = std::fopen(chemin->c_str(), "rb");
            char b[256];
            contenu.assign(b, std::fread(b, 1, sizeof b, f));
            std::fclose(f);
        }
    } v;
    v.chemin = &chemin_;
    const bilan_fiche b = ajout_fiche(fic_, "C12", 7, 8, v);
    EXPECT_EQ(b.sort, sort_fiche::enregistree);
    EXPECT_EQ(b.numero, 5);
    EXPECT_EQ(v.numero, 5);
    EXPECT_EQ(v.contenu, "  4,\t  0,\t  0,\t   C12\r\n");
    EXPECT_EQ(contenu(), "  4,\t  0,\t  0,\t   C12\r\n  5,\t  7,\t  8,\t   C12\r\n");
    EXPECT_EQ(b.changement, changement_fichier::aucun);
}

// Between two finds the name stops referring to the open file: an editor
// saved a copy over it, it was moved away, or deleted. The next find goes
// into the file at the name, numbered from it, and says so.
TEST_F(Fichier, FichierRemplaceOuSupprimeEntreDeuxObjets) {
    struct {
        const char* nom;
        void (*faire)(const std::string& chemin);
        changement_fichier changement;
        int numero;
        const char* avant;  // what the file at the name holds before the find
    } const cas[] = {
        {"copie_renommee_par_dessus",
         [](const std::string& c) {
             const std::string copie = c + ".tmp";
             FILE* f = std::fopen(copie.c_str(), "wb");
             std::fputs("  1,\t  0,\t  0,\t   C12\r\n  8,\t  0,\t  0,\t   C12\r\n", f);
             std::fclose(f);
             remplacer(copie, c);
         },
         changement_fichier::remplace, 9, "  1,\t  0,\t  0,\t   C12\r\n  8,\t  0,\t  0,\t   C12\r\n"},
        // This run gave C12 number 2: the new file's first find is never given it again.
        {"deplace", [](const std::string& c) { fs::rename(c, c + ".old"); }, changement_fichier::recree, 3,
         ""},
        {"supprime", [](const std::string& c) { fs::remove(c); }, changement_fichier::recree, 3, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
#ifdef _WIN32
        // Wine keeps the name of a file deleted while it is open and tells
        // nobody it is going: what Windows does there cannot be seen here.
        if (std::string(c.nom).find("supprime") != std::string::npos) continue;
#endif
        ecrire("  1,\t  0,\t  0,\t   C12\r\n");
        ouvrir();
        ASSERT_EQ(ajout_fiche(fic_, "C12", 0, 0).numero, 2);
        c.faire(chemin_);
        const bilan_fiche b = ajout_fiche(fic_, "C12", 5, 6);
        EXPECT_EQ(b.sort, sort_fiche::enregistree);
        EXPECT_EQ(b.changement, c.changement);
        EXPECT_EQ(b.numero, c.numero);
        ASSERT_EQ(b.manquantes.size(), 1u);  // the find this run wrote
        EXPECT_STREQ(b.manquantes[0].carre, "C12");
        EXPECT_EQ(b.manquantes[0].numero, 2);
        char ligne[64];
        std::snprintf(ligne, sizeof ligne, "%3d,\t  5,\t  6,\t   C12\r\n", c.numero);
        EXPECT_EQ(contenu(), c.avant + std::string(ligne));
        // Once reopened, the next find stays in that file.
        const bilan_fiche suivant = ajout_fiche(fic_, "C12", 5, 6);
        EXPECT_EQ(suivant.changement, changement_fichier::aucun);
        EXPECT_EQ(suivant.numero, c.numero + 1);
        fermer_fiches(fic_);
        std::error_code ec;
        fs::remove(chemin_ + ".old", ec);
    }
}

// Windows keeps the name of a file deleted while it is open, until its last
// handle is closed, and marks the file: the find goes to a new file at the
// name, as after a deletion on Linux, and the records the run wrote before
// are told missing.
TEST_F(Fichier, UnFichierMarquePourSuppressionEstLacheEtRecree) {
    ecrire("  1,\t  0,\t  0,\t   C12\r\n");
    ouvrir();
    ASSERT_EQ(ajout_fiche(fic_, "C12", 0, 0).numero, 2);
    bilan_fiche b;
    {
        const suppression_marquee supprime(chemin_);
        b = ajout_fiche(fic_, "C12", 5, 6);
    }
    EXPECT_EQ(b.sort, sort_fiche::enregistree);
    EXPECT_EQ(b.changement, changement_fichier::recree);
    EXPECT_EQ(b.numero, 3);
    ASSERT_EQ(b.manquantes.size(), 1u);
    EXPECT_EQ(b.manquantes[0].numero, 2);
    EXPECT_EQ(contenu(), "  3,\t  5,\t  6,\t   C12\r\n");
    EXPECT_EQ(ajout_fiche(fic_, "C12", 5, 6).changement, changement_fichier::aucun);
}

// An editor saves an older copy over the file, as a new file renamed over
// it or written in place (cp), even one longer than the file was (another
// station's records after it): this run's records it lacks are told, and no
// number this run or the journal gave is given again, for the rest of the
// run. A copy that holds them all changes nothing.
TEST_F(Fichier, UneCopiePlusAncienneNeFaitRedonnerAucunNumero) {
    const struct {
        const char* nom;
        bool en_place;
        changement_fichier changement;
        std::string apres;  // the copy's lines after the older file's
    } facons[] = {
        {"renommee", false, changement_fichier::remplace, ""},
        {"en place", true, changement_fichier::aucun, ""},
        {"en place, plus longue", true, changement_fichier::aucun,
         [] {
             std::string z9;
             for (int n = 1; n <= 5; ++n) z9 += "  " + std::to_string(n) + ",\t  0,\t  0,\t    Z9\r\n";
             return z9;
         }()},
    };
    for (const auto& f : facons) {
        SCOPED_TRACE(f.nom);
        const std::string ancien = "  1,\t  0,\t  0,\t    D5\r\n";
        fermer_fiches(fic_);
        ecrire(ancien);
        ouvrir();
        ASSERT_EQ(ajout_fiche(fic_, "D5", 0, 0).numero, 2);
        ASSERT_EQ(ajout_fiche(fic_, "D5", 1, 1).numero, 3);
        ASSERT_EQ(ajout_fiche(fic_, "E4", 2, 2).numero, 1);
        const auto remettre = [&](const std::string& octets) {
            if (f.en_place) {
                std::ofstream(chemin_, std::ios::binary | std::ios::trunc) << octets << f.apres;
                return;
            }
            std::ofstream(chemin_ + ".tmp", std::ios::binary) << octets << f.apres;
            remplacer(chemin_ + ".tmp", chemin_);
        };
        remettre(ancien);
        struct : rappels_fiche {  // the journal gave F1 up to number 7
            void avant(fichier_fiches& fic) override {
                fiche f{};
                f.numero = 7;
                std::strcpy(f.carre, "F1");
                fic.numeros.tenir(registre_numeros::journal, f);
            }
        } journal;
        bilan_fiche b = ajout_fiche(fic_, "D5", 0, 0, journal);
        EXPECT_EQ(b.changement, f.changement);
        ASSERT_EQ(b.manquantes.size(), 4u);  // and the journal's F1 7
        EXPECT_STREQ(b.manquantes[2].carre, "E4");
        EXPECT_STREQ(b.manquantes[3].carre, "F1");
        EXPECT_EQ(b.numero, 4);
        b = ajout_fiche(fic_, "E4", 0, 0, journal);  // none in the file, 1 given by this run
        EXPECT_TRUE(b.manquantes.empty());
        EXPECT_EQ(b.numero, 2);
        EXPECT_EQ(ajout_fiche(fic_, "F1", 0, 0, journal).numero, 8);
        EXPECT_EQ(contenu(), ancien + f.apres +
                                 "  4,\t  0,\t  0,\t    D5\r\n  2,\t  0,\t  0,\t    E4\r\n"
                                 "  8,\t  0,\t  0,\t    F1\r\n");

        // A copy holding every record of the run: numbered from the file as always.
        fermer_fiches(fic_);
        ecrire("  5,\t  0,\t  0,\t   C12\r\n");
        ouvrir();
        ASSERT_EQ(ajout_fiche(fic_, "C12", 0, 0).numero, 6);
        remettre("  5,\t  0,\t  0,\t   C12\r\n  6,\t  0,\t  0,\t   C12\r\n  2,\t  0,\t  0,\t   C12\r\n");
        b = ajout_fiche(fic_, "C12", 0, 0);
        EXPECT_EQ(b.changement, f.changement);
        EXPECT_TRUE(b.manquantes.empty());
        EXPECT_EQ(b.numero, 3);
    }
}

// The last records, in order, from a window at the end of the file: a line
// cut by the window's start is left out.
TEST_F(Fichier, DernieresFichesDeLaFinDuFichier) {
    std::string octets = "  1,\t  0,\t  0,\t    A1\r\nnote\r\n";
    const std::string d5 = "  1,\t 50,\t  0,\t    D5\r\n";  // 22 bytes
    while (octets.size() < 70 * 1024) octets += d5;
    octets += "  2,\t  5,\t  6,\t    D5";  // no line end
    ecrire(octets);
    ouvrir();
    std::vector<fiche> fiches;
    ASSERT_EQ(dernieres_fiches(fic_, fiches), 0);
    ASSERT_FALSE(fiches.empty());
    EXPECT_LE(fiches.size(), 64u * 1024 / d5.size());
    EXPECT_GE(fiches.size(), 64u * 1024 / d5.size() - 1);
    EXPECT_EQ(fiches.back().numero, 2);
    EXPECT_EQ(fiches.back().ycarre, 6);
    for (std::size_t i = 0; i + 1 < fiches.size(); ++i) ASSERT_STREQ(fiches[i].carre, "D5");
}

// A last line without its line end: read as a find when whole or hand-made,
// but not when it is what a cut left of the recorder's line (here D5 n° 2
// cut inside its label, which would read as square D); numbering still
// counts it, and the next record starts on a line of its own.
TEST_F(Fichier, UneDerniereLigneCoupeeNEstPasUnObjet) {
    const std::string d5_1 = "  1,\t 50,\t  0,\t    D5\r\n";
    const struct {
        const char* fin;
        const char* carre;  // the find it gives, nullptr for none
        bool comptee;       // numbering holds its number in its square
    } cas[] = {
        {"  2,\t 50,\t  0,\t    D", nullptr, true},
        {"  2,\t 50,\t  0,\t  ", nullptr, false},
        {"  2,\t 50,\t", nullptr, false},
        {"  2,\t 50,\t  0,\t    D5", "D5", true},
        {"  2,\t 50,\t  0,\t    D5\r", "D5", true},
        {"2,50,0,D", "D", true},                       // not the recorder's layout: a hand edit
        {"  2,\t 50,\t  0,\tABCDEF", "ABCDEF", true},  // a label of 6 fills its field
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.fin);
        ecrire(d5_1 + c.fin);
        ouvrir();
        std::vector<fiche> fiches;
        ASSERT_EQ(dernieres_fiches(fic_, fiches), 0);
        ASSERT_EQ(fiches.size(), c.carre != nullptr ? 2u : 1u);
        if (c.carre != nullptr) {
            EXPECT_STREQ(fiches.back().carre, c.carre);
        }
        ASSERT_EQ(lire_numeros_fiches(fic_), 0);
        const std::string carre = c.carre != nullptr ? c.carre : "D";
        EXPECT_EQ(fic_.numeros.tient(registre_numeros::fiches, carre.c_str(), 2), c.comptee);
        const bilan_fiche b = ajout_fiche(fic_, "E4", 0, 0);
        ASSERT_EQ(b.sort, sort_fiche::enregistree);
        const std::string fin = c.fin;
        EXPECT_EQ(contenu(),
                  d5_1 + fin + (fin.back() == '\r' ? "\n" : "\r\n") + "  1,\t  0,\t  0,\t    E4\r\n");
        fermer_fiches(fic_);
    }
}

// A long line reads the same wherever it falls among the blocks: its
// trailing blanks do not count toward longueur_ligne_max, its leading ones
// do. How far the file was read ends with its last whole line.
TEST_F(Fichier, LesLonguesLignesSeLisentOuQueTombentLesBlocs) {
    const auto fiche = [](int n, const char* carre) {
        char l[64];
        std::snprintf(l, sizeof l, "%3d,\t  0,\t  0,\t%6s", n, carre);
        return std::string(l);
    };
    // C12 records until `n` bytes or a little less.
    const auto jusqua = [&](std::string t, std::size_t n) {
        while (t.size() + 23 <= n) t += fiche(1, "C12") + "\r\n";
        return t;
    };
    const std::string blancs(300, ' ');
    const std::string fin = jusqua("", 3000);
    const struct {
        const char* nom;
        std::string texte;
        int attendu;  // the next D5
    } cas[] = {
        {"blancs de fin a cheval sur deux blocs",
         jusqua("", 65536 - 290) + fiche(7, "D5") + blancs + "\r\n" + fin, 8},
        {"blancs de tete dans un bloc",
         fiche(3, "D5") + "\r\n" + blancs + fiche(9, "D5") + "\r\n" + jusqua("", 70000), 4},
        {"blancs de tete a cheval",
         fiche(3, "D5") + "\r\n" + jusqua("", 65536 - 280) + blancs + fiche(9, "D5") + "\r\n" + fin, 4},
        {"longue derniere ligne sans fin",
         fiche(3, "D5") + "\r\n" + jusqua("", 30000) + std::string(70000, 'x') + fiche(9, "D5"), 4},
    };
    for (const auto& c : cas) {
        ecrire(c.texte);
        SCOPED_TRACE(c.nom);
        fichier_fiches fic;
        ASSERT_EQ(ouvrir_fiches(fic, chemin_.c_str()), 0);
        ASSERT_EQ(lire_numeros_fiches(fic), 0);
        EXPECT_EQ(suivant_de(fic.numeros, "D5"), c.attendu);
        for (const std::size_t bloc : {7, 4096})
            EXPECT_EQ(suivant_de(lire_en_memoire(c.texte, bloc), "D5"), c.attendu);
        EXPECT_EQ(fic.numeros.lecture(registre_numeros::fiches).lu, c.texte.rfind('\n') + 1);
        fermer_fiches(fic);
    }
}

#ifndef _WIN32
// A name that now holds something else than a regular file (a FIFO) gets no record.
TEST_F(Fichier, RemplaceParUnTubeRienNEstEcrit) {
    ouvrir();
    ASSERT_EQ(unlink(chemin_.c_str()), 0);
    ASSERT_EQ(mkfifo(chemin_.c_str(), 0600), 0);
    const bilan_fiche b = ajout_fiche(fic_, "C12", 5, 6);
    EXPECT_EQ(b.sort, sort_fiche::non_enregistree);
    EXPECT_EQ(b.err, err_pas_un_fichier);
    EXPECT_EQ(b.numero, 0);
}
#endif

// Failing calls put in the seam's place.
template <int Err>
int echoue(const systeme::fichier&) {
    return Err;
}
template <int Err>
int ecrire_echoue(const systeme::fichier&, const void*, std::size_t, std::size_t& ecrit) {
    ecrit = 0;
    return Err;
}
template <int Err>
int tronquer_echoue(const systeme::fichier&, std::uint64_t) {
    return Err;
}

// A sync that fails: the line is taken back and the find is not recorded;
// when taking it back fails too, nobody can tell, and the find is uncertain.
// The file alone numbers the next find from what it holds; the run never
// gives an uncertain find's number again, even when only a piece of its line
// stayed.
TEST_F(Fichier, SynchronisationEchoueeNonEnregistreOuIncertain) {
    struct {
        const char* nom;
        appels_fichier appels;
        sort_fiche sort;
        int err;
        int numero_suivant;
        int numero_donne_ensuite;
    } const cas[] = {
        {"ligne_reprise",
         {appels_systeme.ajouter, echoue<EIO>, appels_systeme.tronquer},
         sort_fiche::non_enregistree,
         EIO,
         2,
         2},
        {"reprise_impossible",
         {appels_systeme.ajouter, echoue<EIO>, tronquer_echoue<EROFS>},
         sort_fiche::incertaine,
         EIO,
         3,
         3},
        {"ecriture_refusee",
         {ecrire_echoue<ENOSPC>, appels_systeme.synchroniser, tronquer_echoue<EROFS>},
         sort_fiche::non_enregistree,
         ENOSPC,
         2,
         2},
        {"morceau_de_ligne",
         {[](const systeme::fichier& f, const void* o, std::size_t n, std::size_t& ecrit) -> int {
              if (n > 20) return appels_systeme.ajouter(f, o, 5, ecrit);
              return EIO;
          },
          appels_systeme.synchroniser, tronquer_echoue<EROFS>},
         sort_fiche::incertaine,
         EIO,
         2,
         3},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire("  1,\t  0,\t  0,\t   C12\r\n");
        ouvrir();
        fic_.appels = &c.appels;
        const bilan_fiche b = ajout_fiche(fic_, "C12", 0, 0);
        EXPECT_EQ(b.sort, c.sort);
        EXPECT_EQ(b.err, c.err);
        EXPECT_EQ(b.numero, 2);
        fic_.appels = &appels_systeme;
        EXPECT_EQ(suivant("C12"), c.numero_suivant);
        EXPECT_EQ(ajout_fiche(fic_, "C12", 0, 0).numero, c.numero_donne_ensuite);
        fermer_fiches(fic_);
    }
}

// Asked to stop, a reading gives up: nothing is numbered, nothing written.
TEST_F(Fichier, UnArretDemandeInterromptLaLecture) {
    const std::string avant = "  1,\t  0,\t  0,\t   C12\r\n" + std::string(300000, '\n');
    ecrire(avant);
    ouvrir();
    fic_.arret = [] { return true; };
    EXPECT_EQ(lire_numeros_fiches(fic_), err_arret);
    const bilan_fiche b = ajout_fiche(fic_, "C12", 0, 0);
    EXPECT_EQ(b.sort, sort_fiche::non_enregistree);
    EXPECT_EQ(b.err, err_arret);
    EXPECT_EQ(contenu(), avant);
}

#ifndef _WIN32
// Cut to nothing while it is read, once its first block is read: the reading
// fails with its own outcome, said in words, not as a system error's number.
TEST_F(Fichier, UnFichierRaccourciPendantSaLectureLeDitEnMots) {
    ecrire("  1,\t  0,\t  0,\t   C12\r\n" + std::string(2 * fiches_lecture::taille_bloc_fichier, '\n'));
    ouvrir();
    static const std::string* a_couper;
    static int blocs;
    a_couper = &chemin_;
    blocs = 0;
    // Asked before each block is read.
    fic_.arret = [] {
        if (++blocs == 2 && truncate(a_couper->c_str(), 0) != 0) std::abort();
        return false;
    };
    const int err = lire_numeros_fiches(fic_);
    EXPECT_EQ(blocs, 2);
    EXPECT_EQ(err, err_tronque);
    EXPECT_STREQ(raison_systeme(err), "fichier raccourci pendant sa lecture");
    EXPECT_STREQ(raison_courte(err), "fichier raccourci");
}
#endif

// Holes of a sparse file read as NUL bytes: skipping them gives what reading
// them would, whatever the block size, wherever the holes lie.
TEST(Creux, SauterLesTrousEgaleLesLire) {
    struct trou {
        std::size_t debut, fin;
    };
    struct contexte {
        fiches_lecture::tampon t;
        std::vector<trou> trous;
    };
    const auto lire = [](const void* ctx, char* dst, std::size_t n, std::uint64_t pos, std::size_t& lu) {
        return fiches_lecture::source_memoire(static_cast<const contexte*>(ctx)->t)
            .lire(&static_cast<const contexte*>(ctx)->t, dst, n, pos, lu);
    };
    const auto donnee_suivante = [](const void* ctx, std::uint64_t pos) -> std::uint64_t {
        for (const trou& t : static_cast<const contexte*>(ctx)->trous)
            if (pos >= t.debut && pos < t.fin) return t.fin;
        return pos;
    };
    const auto lues = [](const fiches_lecture::source& src, std::size_t taille) {
        std::string t;
        EXPECT_EQ(fiches_lecture::lire_fiches(src, 0, taille,
                                              [&](const registre_numeros::numero_lu* lus, std::size_t n) {
                                                  for (std::size_t i = 0; i < n; ++i)
                                                      t += std::string(lus[i].carre) + "/" +
                                                           std::to_string(lus[i].numero) + " ";
                                              }),
                  0);
        return t;
    };
    const std::string r = "  4,0,0,C12\r\n";
    const std::string z(5000, '\0');
    struct {
        const char* nom;
        std::string octets;
        std::vector<trou> trous;
    } const cas[] = {
        {"trou_entre_deux_lignes", r + z + "\n  1,0,0,D5\r\n", {{r.size(), r.size() + z.size()}}},
        {"trou_colle_a_un_record",
         r + "  5,0,0,C12" + z + "\r\n",
         {{r.size() + 11, r.size() + 11 + z.size()}}},
        {"trou_avant_un_record", r + z + "  5,0,0,C12\r\n", {{r.size(), r.size() + z.size()}}},
        {"trou_au_debut", z + "\n" + r, {{0, z.size()}}},
        {"trou_a_la_fin", r + z, {{r.size(), r.size() + z.size()}}},
        {"deux_trous",
         r + z + "\n" + r + z + "\n",
         {{r.size(), r.size() + z.size()}, {2 * r.size() + z.size() + 1, 2 * r.size() + 2 * z.size() + 1}}},
    };
    for (const auto& c : cas) {
        for (std::size_t bloc : {1, 7, 256, 4096, 65536}) {
            const contexte ctx{{c.octets.data(), c.octets.size()}, c.trous};
            fiches_lecture::source src{lire, &ctx, donnee_suivante};
            src.taille_bloc = bloc;
            const std::string attendu = lues(fiches_lecture::source_memoire(ctx.t, bloc), c.octets.size());
            EXPECT_NE(attendu, "") << c.nom;
            EXPECT_EQ(lues(src, c.octets.size()), attendu) << c.nom << " bloc " << bloc;
        }
    }
}

#ifndef _WIN32
// A real sparse file: records on either side of a hole of several GiB (on
// Windows the seam keeps no holes: the file would take them on disk).
TEST_F(Fichier, FichierCreux) {
    const std::string debut = "  4,\t  0,\t  0,\t   C12\r\n", fin = "\n  1,\t  0,\t  0,\t    D5\r\n";
    ecrire(debut);
    const int fd = open(chemin_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const off_t trou = off_t(8) << 30;
    ASSERT_EQ(pwrite(fd, fin.data(), fin.size(), trou), static_cast<ssize_t>(fin.size()));
    close(fd);
    ouvrir();
    EXPECT_EQ(suivant("C12"), 5);
    EXPECT_EQ(suivant("D5"), 2);
    EXPECT_EQ(ajout_fiche(fic_, "C12", 0, 0).numero, 5);
    EXPECT_EQ(ajout_fiche(fic_, "D5", 0, 0).numero, 2);  // read past the hole, not through it
    EXPECT_EQ(suivant("C12"), 6);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // The other program of the numbering test, started again from this one.
    if (argc == 4 && std::strcmp(argv[1], "--numeroter") == 0) {
        std::vector<std::string> mots;
        systeme::arguments(argc, argv, mots);
        return numeroter(mots[3].c_str(), std::atoi(mots[2].c_str()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
