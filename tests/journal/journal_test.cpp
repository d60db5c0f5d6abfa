#include "journal/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "journal/csv.h"
#include "survey/survey.h"
#include "systeme/systeme.h"
#include "systeme/utf8.h"
#include "tests/fichiers_test.h"

namespace {

using namespace std::string_literals;

const std::string entete = entete_journal + "\r\n"s;
const std::string entete14 = entete_journal_sans_id + "\r\n"s;

// Every id of a journal's text as "<id>": they are random.
std::string sans_ids(const std::string& texte) {
    static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_replace(texte, id, "<id>");
}

namespace fs = std::filesystem;

void retirer(const std::string& chemin) {
    std::error_code ec;
    fs::remove(chemin, ec);
}

#ifdef _WIN32
// Windows takes the zone from its own settings, never from TZ.
class Fuseau {
public:
    explicit Fuseau(const char*) {}
};
#else
// Sets TZ for one test and puts the former value back.
class Fuseau {
public:
    explicit Fuseau(const char* tz) {
        if (const char* v = std::getenv("TZ")) ancien_ = v;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Fuseau() {
        if (ancien_)
            setenv("TZ", ancien_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> ancien_;
};
#endif

// The find of the walkthrough: origin C3, baseline 0 to 4, diagonal 2.5,
// leg 3, designation "tesson", recorded on 22 June 2026 at 12:05:09 UTC.
objet_journal objet_du_parcours(resultat_carre& r) {
    EXPECT_EQ(calcul_carre(alphabet_grille, 'C', 3, 4.0 - 0.0, 2.5, 3.0, r), refus_carre::aucun);
    objet_journal o{};
    o.horodatage = 1782129909;
    o.carre = r.carre;
    o.numero = 1;
    o.xcarre = r.xcarre;
    o.ycarre = r.ycarre;
    o.designation = "tesson";
    o.lettre_origine = "C";
    o.chiffre_origine = 3;
    o.point_depart = 0;
    o.point_fin = 4;
    o.diagonale = 2.5;
    o.branche = 3;
    EXPECT_TRUE(position_grille(alphabet_grille, 'C', 3, r, o.est, o.nord));
    return o;
}

// The line reader reads a line without quotes on its own quick path: it
// must give the very fields lire_enregistrement_csv gives, whatever the line.
TEST(LecteurCsv, LeCheminRapideLitCommeLeLecteurComplet) {
    const std::string beaucoup(40, ',');
    const std::string textes[] = {
        "a,b,c\r\nd,e\n",
        ",,\r\n\r\n\n,x",
        "a\rb,c\r\n",  // a lone CR belongs to its field
        "un,\"deux, trois\",quatre\r\ncinq\n",
        "x,\"y\r\nz\",w\r\nfin",
        beaucoup + "\n" + beaucoup.substr(0, 31) + "\r\n",
        std::string(20, 'a') + "," + std::string(17, 'b') + "\n",
    };
    for (const std::string& t : textes) {
        SCOPED_TRACE(t);
        std::size_t lu = 0;
        lecteur_csv l([&](char* dst, std::size_t n) {
            n = std::min(n, t.size() - lu);
            std::memcpy(dst, t.data() + lu, n);
            lu += n;
            return static_cast<long>(n);
        });
        std::vector<std::string> champs, attendus;
        lecteur_csv::enregistrement r;
        std::size_t pos = 0;
        while (l.suivant(champs, r)) {
            ASSERT_LT(pos, t.size());
            std::size_t lignes = 0;
            const etat_csv e = lire_enregistrement_csv(t, pos, attendus, lignes);
            EXPECT_EQ(r.etat, e);
            EXPECT_EQ(champs, attendus);
        }
        EXPECT_EQ(pos, t.size());
    }
}

// The bulk reading numbering uses (numeros_simples, suivant for the lines it
// leaves) gives, line for line, the finds the full reader's fields name; the
// lines it must leave to suivant are left. Read whole and a few bytes at a
// time, so that lines straddle the buffer's refills.
TEST(LecteurCsv, LesNumerosSimplesLisentCommeLeLecteurComplet) {
    const std::string recorder =
        "2026-06-22T14:05:09+02:00,D5,7,50,12,tesson,C,3,0,4,2.5,3,3.500,4.000,"
        "0f0e4c5a-1b2c-4d3e-8f40-000000000001,US 12,,,\r\n";
    const std::string long_(5000, 'x');
    const std::string vides(9, ',');  // fields 6 to 14 of a 14-field line
    struct cas {
        const char* nom;
        std::string texte;
    };
    const cas table[] = {
        {"ligne du releveur", recorder + recorder},
        {"BOM et entete", "\xEF\xBB\xBF" + std::string(entete_journal) + "\r\n" + recorder},
        {"LF seuls", ",D5,1,2,3" + vides + "\n,D6,4,5,6" + vides + "\n"},
        {"nombres", ",D5,1234,-5,-0" + vides + "\r\n,D5,12345,0,0" + vides + "\r\n,D5,32767,-32768,9999" +
                        vides + "\r\n,D5,32768,0,0" + vides + "\r\n,D5,+5,0,0" + vides +
                        "\r\n,D5,007,00099,-0099" + vides + "\r\n,D5,1a,0,0" + vides + "\r\n,D5,,0,0" +
                        vides + "\r\n,D5,-,0,0" + vides + "\r\n,D5,5,0, 1" + vides +
                        "\r\n,D5,5,0,1:" + vides + "\r\n,D5,5,0,/" + vides + "\r\n"},
        {"carres", ",,1,0,0" + vides + "\r\n," + std::string(29, 'Z') + ",1,0,0" + vides + "\r\n," +
                       std::string(30, 'Z') + ",1,0,0" + vides + "\r\n"},
        {"nombre de champs",
         ",D5,1,0,0" + vides + ",\r\n,D5,1,0,0" + vides.substr(1) + "\r\n,D5,1,0,0" + vides + ",,,,,\r\n"},
        {"premiers champs au-dela de 64 octets", std::string(70, 'h') + ",D5,1,0,0" + vides + "\r\n" +
                                                     std::string(50, 'h') + ",D5,1,0,0" + vides + "\r\n"},
        {"champ entre guillemets", recorder + ",\"D5\",2,0,0,,,,,,,,,\r\n" + recorder},
        {"CR LF entre guillemets", ",D5,3,0,0,\"tesson\r\nde panse\",,,,,,,,,x\r\n" + recorder},
        {"guillemet double", ",D5,3,0,0,\"dit \"\"vase\"\"\",,,,,,,,,x\r\n,D5,4,0,0,,,,,,,,,\r\n"},
        {"ligne abimee", ",D5,3,0,0,\"tesson,,,,,,,,,x\r\n,D5,4,0,0,,,,,,,,,\r\n,D5,5,0,0,,,,,,,,,\r\n"},
        {"texte apres guillemet", ",D5,3,0,0,\"a\"b,,,,,,,,,x\r\n" + recorder},
        {"CR seul dans un champ", ",D\r5,3,0,0,,,,,,,,,\r\n,D5,3,0\r,0,,,,,,,,,\r\n"},
        {"moins de cinq champs", "a\r\n\r\n\n,b\r\nc,d,e\n"},
        {"ligne trop longue", long_ + "\r\n" + recorder + "," + long_ + ",\r\n" + recorder},
        {"derniere ligne sans fin", recorder + ",D5,9,0,0,,,,,,,,,"},
        {"derniere ligne ouverte", recorder + ",D5,9,0,\"0,,,,,,,,,"},
        {"beaucoup de virgules",
         std::string(40, ',') + "\n" + std::string(4095, ',') + "\n" + std::string(4094, ',') + "\r\n"},
        {"texte vide", ""},
    };
    std::string grand;  // past one refill of the buffer, a quote now and then
    for (int i = 0; i < 4000; ++i) grand += i % 97 == 0 ? ",\"D5\",1,0,0,\"a\r\nb\",,,,,,,,,x\r\n" : recorder;
    std::vector<cas> tous(std::begin(table), std::end(table));
    tous.push_back({"grand texte", grand});
    // Lines of about a find's field count, their first fields numbers of 1
    // to 6 digits or tokens near the quick readings' edges, padding that
    // moves them past the first 64 bytes, and now and then a quote, a CR or
    // a line too long.
    std::mt19937 gen(2026);
    const auto tirer = [&](std::size_t n) { return static_cast<std::size_t>(gen() % n); };
    const char* const etranges[] = {"",      "-",     "-0",     "+5",     "1a",        "a1",  "5 ",
                                    " 5",    "1:",    "/",      "12\r",   "\"5\"",     "5\"", "\r",
                                    "32767", "32768", "-32768", "-32769", "0000032767"};
    const std::size_t formes[] = {13, 14, 14, 15, 15, 16, 18, 19, 19, 20};
    std::string hasard;
    for (int i = 0; i < 3000; ++i) {
        const std::size_t nombre = tirer(8) == 0 ? tirer(40) : formes[tirer(std::size(formes))];
        for (std::size_t k = 0; k < nombre; ++k) {
            if (k > 0) hasard += ',';
            if (k == 0 || tirer(8) == 0) hasard += std::string(tirer(3) == 0 ? tirer(80) : tirer(5), 'h');
            if (k == col_carre) {
                hasard += tirer(10) == 0 ? "" : "D" + std::to_string(tirer(30));
            } else if (k > col_carre && k <= col_y) {
                if (tirer(4) == 0) {
                    hasard += etranges[tirer(std::size(etranges))];
                } else {
                    if (tirer(3) == 0) hasard += '-';
                    const std::size_t chiffres = 1 + tirer(tirer(4) == 0 ? 6 : 4);
                    for (std::size_t c = 0; c < chiffres; ++c) hasard += static_cast<char>('0' + tirer(10));
                }
            }
        }
        if (tirer(200) == 0) hasard += std::string(4090 + tirer(12), 'x');
        hasard += tirer(3) == 0 ? "\n" : "\r\n";
    }
    tous.push_back({"lignes tirees au hasard", hasard});
    // The find the full reader's fields name, as "D5 7 50 12", or "" for none.
    const auto trouvee = [](const std::vector<std::string>& champs) {
        std::string_view premiers[premiers_champs];
        for (std::size_t i = 0; i < premiers_champs && i < champs.size(); ++i) premiers[i] = champs[i];
        registre_numeros::numero_lu l{};
        if (!numero_de_ligne(champs.size(), premiers, l)) return std::string();
        return std::string(l.carre) + " " + std::to_string(l.numero) + " " + std::to_string(l.xcarre) + " " +
               std::to_string(l.ycarre);
    };
    for (const cas& c : tous)
        for (const std::size_t morceau : {std::size_t{1} << 20, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.nom) + ", par " + std::to_string(morceau));
            const std::string& t = c.texte;
            std::size_t donne = 0;
            lecteur_csv l([&](char* dst, std::size_t n) {
                n = std::min({n, morceau, t.size() - donne});
                std::memcpy(dst, t.data() + donne, n);
                donne += n;
                return static_cast<long>(n);
            });
            std::vector<registre_numeros::numero_lu> lus;
            std::vector<std::string> champs, attendus;
            lecteur_csv::enregistrement r;
            std::size_t pos = 0, simples_lues = 0, finds = 0;
            for (;;) {
                std::uint64_t derniere = 0;
                const std::size_t n = l.numeros_simples(lus, derniere);
                std::size_t k = 0, debut_derniere = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_LT(pos, t.size());
                    debut_derniere = pos;
                    std::size_t lignes = 0;
                    ASSERT_EQ(lire_enregistrement_csv(t, pos, attendus, lignes), etat_csv::ok);
                    EXPECT_EQ(lignes, 1u);  // one physical line, with its line end
                    const std::string attendue = trouvee(attendus);
                    if (attendue.empty()) continue;
                    ASSERT_LT(k, lus.size());
                    EXPECT_EQ(std::string(lus[k].carre) + " " + std::to_string(lus[k].numero) + " " +
                                  std::to_string(lus[k].xcarre) + " " + std::to_string(lus[k].ycarre),
                              attendue);
                    ++k;
                }
                EXPECT_EQ(k, lus.size());
                finds += k;
                simples_lues += n;
                if (n > 0) {
                    EXPECT_EQ(derniere, debut_derniere);
                    EXPECT_EQ(l.lus(), pos);
                    continue;
                }
                // What is left to suivant: read as it always was.
                if (!l.suivant(champs, r)) break;
                std::size_t lignes = 0;
                const std::size_t debut = pos;
                const etat_csv e = lire_enregistrement_csv(t, pos, attendus, lignes);
                if (r.trop_long) {
                    pos = t.find('\n', debut) == std::string::npos ? t.size() : t.find('\n', debut) + 1;
                } else {
                    EXPECT_EQ(r.etat, e);
                    EXPECT_EQ(champs, attendus);
                    // A line the quick way could have read is not left to it.
                    EXPECT_TRUE(t.substr(debut, pos - debut).find('"') != std::string::npos ||
                                t[pos - 1] != '\n')
                        << t.substr(debut, pos - debut);
                }
                if (r.plusieurs_lignes) {
                    l.reprendre_apres_premiere_ligne();
                    pos = t.find('\n', debut) + 1;
                }
                EXPECT_EQ(l.lus(), pos);
            }
            EXPECT_EQ(pos, t.size());
            if (std::string(c.nom) == "ligne du releveur" || std::string(c.nom) == "grand texte" ||
                std::string(c.nom) == "lignes tirees au hasard") {
                EXPECT_GT(simples_lues, 0u);
                EXPECT_GT(finds, 0u);
            }
            if (std::string(c.nom) == "nombres") {
                EXPECT_EQ(finds, 4u);  // 1234, 12345, 32767 and 007: the others are no finds
            }
        }
}

TEST(LigneJournal, ObjetDuParcoursOctetPourOctet) {
    Fuseau paris("CET-1CEST,M3.5.0,M10.5.0/3");
    resultat_carre r{};
    const objet_journal o = objet_du_parcours(r);
#ifdef _WIN32
    const std::string heure = horodatage_local(o.horodatage);  // in the system's own zone
#else
    const std::string heure = "2026-06-22T14:05:09+02:00";
#endif
    EXPECT_EQ(ligne_journal(o, colonnes_sans_id), heure + ",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000\r\n");
    objet_journal avec_id = o;
    avec_id.id = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f";
    EXPECT_EQ(ligne_journal(avec_id, colonnes_sans_contexte),
              heure +
                  ",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"
                  "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f\r\n");
    // The context: texts whole and guarded as the designation is, the depth
    // as typed; an empty context, empty fields.
    EXPECT_EQ(ligne_journal(avec_id), heure +
                                          ",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"
                                          "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,,,,,,,\r\n");
    objet_journal avec_contexte = avec_id;
    avec_contexte.us = "1042, fosse";
    avec_contexte.decapage = "-3";
    avec_contexte.fouilleur = "=J. Dupré";
    avec_contexte.profondeur = -0.25;
    EXPECT_EQ(ligne_journal(avec_contexte),
              heure +
                  ",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"
                  "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,\"1042, fosse\",'-3,'=J. Dupré,-0.25,,,\r\n");
    EXPECT_EQ(ligne_journal(avec_contexte, colonnes_sans_etat),
              heure +
                  ",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"
                  "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,\"1042, fosse\",'-3,'=J. Dupré,-0.25\r\n");
    // A change: what became of the find, why and who, guarded as the
    // other texts are.
    objet_journal change = avec_contexte;
    change.etat = etat_retire;
    change.motif = "=doublon, voir D5 1";
    change.par = "-JD";
    const std::string ligne = ligne_journal(change);
    EXPECT_EQ(ligne.substr(ligne.find(",-0.25,")), ",-0.25,retiré,\"'=doublon, voir D5 1\",'-JD\r\n");
}

// A record the journal lacks: only what the record holds.
TEST(LigneJournal, LigneDUneFicheSansMesures) {
    fiche f;
    f.numero = 2;
    f.xcarre = 50;
    f.ycarre = -3;
    std::strcpy(f.carre, "D5");
    EXPECT_EQ(ligne_sans_mesures(f, colonnes_journal.size(), "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f"),
              ",D5,2,50,-3,,,,,,,,,,0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,,,,,,,\r\n");
    EXPECT_EQ(ligne_sans_mesures(f, colonnes_sans_contexte, "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f"),
              ",D5,2,50,-3,,,,,,,,,,0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f\r\n");
    EXPECT_EQ(ligne_sans_mesures(f, colonnes_sans_id, "x"), ",D5,2,50,-3,,,,,,,,,\r\n");
}

// Version 4 UUIDs in lower case, never twice the same.
TEST(Identifiant, UuidAleatoireVersion4) {
    static const std::regex forme("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> vus;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = nouvel_identifiant();
        ASSERT_TRUE(std::regex_match(id, forme)) << id;
        vus.insert(id);
    }
    EXPECT_EQ(vus.size(), 1000u);
}

#ifndef _WIN32
// (The zone cannot be chosen for one test on Windows.)
TEST(LigneJournal, HorodatageLocalAvecSonDecalage) {
    struct {
        const char* tz;
        std::time_t t;
        const char* attendu;
    } const cas[] = {
        {"UTC0", 0, "1970-01-01T00:00:00+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1767225599, "2026-01-01T00:59:59+01:00"},  // winter
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1782129909, "2026-06-22T14:05:09+02:00"},  // summer
        {"NST3:30", 0, "1969-12-31T20:30:00-03:30"},
    };
    for (const auto& c : cas) {
        Fuseau f(c.tz);
        EXPECT_EQ(horodatage_local(c.t), c.attendu) << c.tz;
    }
}
#endif

TEST(LigneJournal, MesuresAuPlusCourtEtRelues) {
    struct {
        double v;
        const char* attendu;
    } const cas[] = {
        {2.5, "2.5"},    {3, "3"},
        {0, "0"},        {-1.25, "-1.25"},
        {0.1, "0.1"},    {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "1e-07"}, {12345678.9, "12345678.9"},
    };
    for (const auto& c : cas) {
        const std::string s = texte_mesure(c.v);
        EXPECT_EQ(s, c.attendu);
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), c.v) << s;
    }
}

TEST(LigneJournal, MetresAuMillimetre) {
    struct {
        double v;
        const char* attendu;
    } const cas[] = {
        {3.5, "3.500"},    {4, "4.000"},      {0.96, "0.960"},    {-0.4, "-0.400"},
        {1.0006, "1.001"}, {1.0004, "1.000"}, {-0.0004, "0.000"}, {-0.0, "0.000"},
    };
    for (const auto& c : cas) EXPECT_EQ(texte_millimetres(c.v), c.attendu) << c.v;
}

TEST(LigneJournal, DesignationCiteeQuandIlLeFaut) {
    struct {
        const char* designation;
        const char* champ;
    } const cas[] = {
        {"tesson", "tesson"},
        {"", ""},
        {"pièce", "pièce"},  // UTF-8 as it is
        {"a,b", "\"a,b\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"", "\"\"\"\""},
        {"a\r\nb", "\"a\r\nb\""},
        // What a spreadsheet would take for a formula.
        {"=1+1", "'=1+1"},
        {"-3", "'-3"},
        {"@x", "'@x"},
        {"'=a,b", "\"''=a,b\""},
    };
    Fuseau utc("UTC0");
    resultat_carre r{};
    objet_journal o = objet_du_parcours(r);
    for (const auto& c : cas) {
        o.designation = c.designation;
        EXPECT_EQ(ligne_journal(o, colonnes_sans_id),
                  "2026-06-22T12:05:09+00:00,D5,1,50,0,"s + c.champ + ",C,3,0,4,2.5,3,3.500,4.000\r\n");
    }
    o.designation = "tesson";
    o.lettre_origine = "=";
    EXPECT_EQ(ligne_journal(o, colonnes_sans_id),
              "2026-06-22T12:05:09+00:00,D5,1,50,0,tesson,'=,3,0,4,2.5,3,3.500,4.000\r\n");
}

// est and nord of the solver's worked examples, above and below the abscissa line.
TEST(PositionGrille, ExemplesDessusEtDessousDeLAxe) {
    struct {
        char lettre;
        std::int16_t chiffre;
        double distance, leg, objet;
        const char* carre;
        const char* est;
        const char* nord;
    } const cas[] = {
        {'C', 3, 4, 3, 2.5, "D5", "3.500", "4.000"},    // first case
        {'A', 5, 6, 8, 4, "D8", "3.200", "7.600"},      // first case
        {'C', 3, 4, 3, 5, "F3", "5.000", "2.000"},      // on the line
        {'C', 3, 4, 3, 6.25, "F2", "5.750", "1.000"},   // below
        {'C', 3, 4, 3, 6.875, "G1", "6.125", "0.500"},  // below
        {'C', 3, 4, 3, 7.5, "G1", "6.500", "0.000"},    // below, row number -1
        {'B', 2, 4, 3, 5.05, "E2", "4.030", "0.960"},   // depth under the row threshold
        {'C', 1, 4, 3, 5.5, "F0", "5.300", "-0.400"},   // row 0
    };
    for (const auto& c : cas) {
        resultat_carre r{};
        ASSERT_EQ(calcul_carre(alphabet_grille, c.lettre, c.chiffre, c.distance, c.objet, c.leg, r),
                  refus_carre::aucun);
        EXPECT_STREQ(r.carre, c.carre);
        double est = -1, nord = -1;
        ASSERT_TRUE(position_grille(alphabet_grille, c.lettre, c.chiffre, r, est, nord));
        EXPECT_EQ(texte_millimetres(est), c.est) << c.carre << " " << c.objet;
        EXPECT_EQ(texte_millimetres(nord), c.nord) << c.carre << " " << c.objet;
    }
    resultat_carre r{};
    double est, nord;
    EXPECT_FALSE(position_grille(alphabet_grille, 'c', 3, r, est, nord));
    EXPECT_FALSE(position_grille(alphabet_grille, '\0', 3, r, est, nord));
}

// A fresh directory in the system's temporary one for each test, removed
// afterwards.
class FichierJournal : public testing::Test {
protected:
    void SetUp() override {
        unsigned char octets[8];
        ASSERT_EQ(systeme::octets_aleatoires(octets, sizeof octets), 0);
        std::string nom = "zelmorin_journal_";
        for (unsigned char o : octets) nom += static_cast<char>('a' + o % 26);
        rep_ = (fs::temp_directory_path() / nom).generic_string();
        ASSERT_TRUE(fs::create_directory(rep_));
        chemin_ = rep_ + "/" + nom_fichier_journal;
        j_.nom = chemin_.c_str();
        resultat_carre r{};
        o_ = objet_du_parcours(r);
        std::strcpy(carre_, r.carre);
        o_.carre = carre_;
        o_.us = "1042";
        o_.decapage = "2";
        o_.fouilleur = "JD";
        o_.profondeur = 0.35;
        fuseau_.emplace("UTC0");
        objet_journal marque = o_;
        marque.id = "<id>";
        ligne_ = ligne_journal(marque);
        ligne14_ = ligne_journal(o_, colonnes_sans_id);
        ligne15_ = ligne_journal(marque, colonnes_sans_contexte);
        ligne19_ = ligne_journal(marque, colonnes_sans_etat);
    }
    void TearDown() override {
        fermer_journal(j_);
        std::filesystem::remove_all(rep_);
    }

    // A fresh run with no file at the journal's name.
    void repartir() {
        fermer_journal(j_);
        j_ = journal_terrain{};
        j_.nom = chemin_.c_str();
        retirer(chemin_);
    }
    void ecrire(const std::string& octets) {
        FILE* f = std::fopen(chemin_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(octets.data(), 1, octets.size(), f), octets.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    // The file's bytes, its ids as "<id>".
    std::string contenu() const {
        std::string s;
        FILE* f = std::fopen(chemin_.c_str(), "rb");
        if (f == nullptr) return "(absent)";
        char b[4096];
        std::size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
        std::fclose(f);
        return sans_ids(s);
    }

    std::string rep_, chemin_, ligne_, ligne14_, ligne15_, ligne19_;
    char carre_[longueur_carre_max + 1];
    std::optional<Fuseau> fuseau_;
    journal_terrain j_;
    objet_journal o_;
};

// What is already there decides: a journal (or nothing) gains the lines, a
// file of another shape is never written to.
TEST_F(FichierJournal, AjouteAUnJournalEtLaisseToutAutreFichier) {
    const std::string sans_fin = entete + "2026-06-22T12:05:09+00:00,D5,1,50,0,x";
    struct Cas {
        const char* nom;
        std::optional<std::string> avant;
        bool journal;
        std::string apres;        // when it is a journal
        std::size_t tableur = 0;  // a spreadsheet's journal of this form: left as it is
    };
    // As LibreOffice saves it again: every name quoted, LF line ends.
    std::string entete_entre_guillemets, ancienne_entre_guillemets;
    for (std::size_t i = 0; i < colonnes_journal.size(); ++i) {
        const std::string nom = (i ? ",\"" : "\"") + std::string(colonnes_journal[i]) + "\"";
        entete_entre_guillemets += nom;
        if (i < colonnes_sans_id) ancienne_entre_guillemets += nom;
    }
    entete_entre_guillemets += "\r\n";
    ancienne_entre_guillemets += "\n";
    const std::string ancienne_ligne = "2026-05-12T09:00:00+02:00,D5,1,50,0,x,C,3,0,4,2.5,3,3.500,4.000\n";
    const Cas cas[] = {
        {"absent", std::nullopt, true, entete + ligne_ + ligne_},
        {"vide", "", true, entete + ligne_ + ligne_},
        {"entete_seule", entete, true, entete + ligne_ + ligne_},
        {"entete_en_fin_LF", entete_journal + "\n"s, true, entete_journal + "\n"s + ligne_ + ligne_},
        {"entete_sans_fin_de_ligne", entete_journal, true, entete + ligne_ + ligne_},
        {"derniere_ligne_sans_fin", sans_fin, true, sans_fin + "\r\n" + ligne_ + ligne_},
        // A lone CR at the end is completed by its LF, not ended again.
        {"derniere_ligne_finie_par_un_CR_seul", sans_fin + "\r", true, sans_fin + "\r\n" + ligne_ + ligne_},
        {"entete_finie_par_un_CR_seul", entete_journal + "\r"s, true, entete + ligne_ + ligne_},
        {"autre_csv", "a,b\r\n1,2\r\n"s, false, ""},
        // As a spreadsheet saves it again: a byte order mark, quoted names.
        {"entete_precede_d_un_BOM", "\xEF\xBB\xBF" + entete, true, "\xEF\xBB\xBF" + entete + ligne_ + ligne_},
        {"entete_entre_guillemets", entete_entre_guillemets, true, entete_entre_guillemets + ligne_ + ligne_},
        // A journal from before the id column keeps its 14 fields a line.
        {"ancien_journal", entete14, true, entete14 + ligne14_ + ligne14_},
        {"ancien_journal_enregistre_par_un_tableur",
         "\xEF\xBB\xBF" + ancienne_entre_guillemets + ancienne_ligne, true,
         "\xEF\xBB\xBF" + ancienne_entre_guillemets + ancienne_ligne + ligne14_ + ligne14_},
        {"ancienne_entete_plus_longue", entete_journal_sans_id + ",station\r\n"s, false, "",
         colonnes_sans_id},
        // One from before the context goes on with its 15: no US, no depth.
        {"journal_sans_contexte", entete_journal_sans_contexte + "\r\n"s, true,
         entete_journal_sans_contexte + "\r\n"s + ligne15_ + ligne15_},
        // One from before the changes, with its 19.
        {"journal_sans_etat", entete_journal_sans_etat + "\r\n"s, true,
         entete_journal_sans_etat + "\r\n"s + ligne19_ + ligne19_},
        {"entete_a_moitie_des_changements", entete_journal_sans_etat + ",etat\r\n"s, false, ""},
        {"entete_a_moitie_du_contexte", entete_journal_sans_contexte + ",us,decapage\r\n"s, false, ""},
        {"entete_plus_longue", entete_journal + ",station\r\n"s, false, "", colonnes_journal.size()},
        {"debut_de_l_entete", "horodatage,carre\r\n"s, false, ""},
        {"entete_en_majuscules", "HORODATAGE\r\n"s, false, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        if (c.avant) ecrire(*c.avant);
        const std::size_t forme = forme_du_journal(j_);  // as F4 looks, before any line
        const int attendu = c.journal ? 0 : c.tableur ? err_journal_tableur : err_journal_etranger;
        EXPECT_EQ(ajout_journal(j_, o_), attendu);
        EXPECT_EQ(ajout_journal(j_, o_), attendu);
        EXPECT_EQ(contenu(), c.journal ? c.apres : *c.avant);
        EXPECT_EQ(j_.etranger, !c.journal && !c.tableur);
        if (c.journal) {
            EXPECT_EQ(forme, j_.colonnes_ligne);
            EXPECT_EQ(sans_etat(forme), c.apres.find(ligne_) == std::string::npos);
            EXPECT_EQ(sans_contexte(forme), c.apres.find(ligne_) == std::string::npos &&
                                                c.apres.find(ligne19_) == std::string::npos);
        } else {
            EXPECT_EQ(forme, c.tableur);
        }
    }
}

// A journal of lines of x up to `n` bytes, then `octets`, then a line end.
std::string journal_de_x(std::size_t n, const std::string& octets, bool fin = true) {
    std::string t = entete;
    while (t.size() + 100 < n) t += std::string(98, 'x') + "\r\n";
    t += std::string(n - t.size(), 'x') + octets;
    if (fin) t += "\r\n";
    return t;
}

// A journal is appended to only when it is UTF-8 to its last byte, however
// its characters fall across the blocks it is read in.
TEST_F(FichierJournal, SeulUnJournalEnUtf8EstComplete) {
    const struct {
        const char* nom;
        std::string avant;
        bool complete;
    } cas[] = {
        {"ASCII seul", journal_de_x(200000, ""), true},
        {"é a cheval sur deux blocs", journal_de_x(65535, "\xC3\xA9"), true},
        {"4 octets a cheval", journal_de_x(65534, "\xF0\x9F\x98\x80"), true},
        {"é en fin de fichier", journal_de_x(131072, "\xC3\xA9"), true},
        {"octet seul loin du debut", journal_de_x(150001, "\xE9glise"), false},
        {"caractere coupe a la fin", journal_de_x(90000, "\xC3", false), false},
        {"forme trop longue", journal_de_x(70000, "\xC0\xAF"), false},
        {"suite sans debut", journal_de_x(65536, "\xA9"), false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        ecrire(c.avant);
        EXPECT_EQ(ajout_journal(j_, o_), c.complete ? 0 : err_journal_pas_utf8);
        EXPECT_EQ(contenu(), sans_ids(c.complete ? c.avant + ligne_ : c.avant));
    }
}

// Read first, as at start-up and before each find, a journal is appended to
// exactly when the append alone, checking the whole file, would: the byte
// that is no UTF-8 in the header, the first or the last line, across the
// pieces the reading takes, or put there by another program after it.
TEST_F(FichierJournal, LuPuisCompleteCommeSansLecture) {
    const std::string grand = journal_de_x(300000, "\xC3\xA9");
    const std::string lignes = journal_de_x(300000, "").substr(entete.size());
    const std::string mauvaise = ",D5,2,50,0,\xE9glise\r\n", bonne = ",D5,2,50,0,\xC3\xA9glise\r\n";
    // What another program does between the reading and the append.
    enum class ensuite { rien, ajoute, ajoute_puis_relu, remplace, coupe_et_regrandi };
    const struct {
        const char* nom;
        std::string avant;
        ensuite quoi;
        std::string autre;  // added, the file put in its place, or what it grows again with
        int attendu;
    } cas[] = {
        {"valide", grand, ensuite::rien, "", 0},
        {"entete", "\xE9" + grand, ensuite::rien, "", err_journal_etranger},
        {"premiere_ligne", entete + mauvaise + lignes, ensuite::rien, "", err_journal_pas_utf8},
        {"derniere_ligne", grand + mauvaise, ensuite::rien, "", err_journal_pas_utf8},
        {"derniere_ligne_sans_fin", grand + ",D5,2,50,0,\xE9glise", ensuite::rien, "", err_journal_pas_utf8},
        {"caractere_coupe_a_la_fin", grand + "\xC3", ensuite::rien, "", err_journal_pas_utf8},
        // The reading takes 256 KiB at a time.
        {"e_a_cheval_sur_deux_lectures", journal_de_x(262143, "\xC3\xA9"), ensuite::rien, "", 0},
        {"4_octets_a_cheval", journal_de_x(262142, "\xF0\x9F\x98\x80"), ensuite::rien, "", 0},
        {"coupe_par_la_lecture_puis_faux", journal_de_x(262143, "\xC3x"), ensuite::rien, "",
         err_journal_pas_utf8},
        {"suite_sans_debut_apres_la_lecture", journal_de_x(262144, "\xA9"), ensuite::rien, "",
         err_journal_pas_utf8},
        {"ajoutee_par_un_autre", grand, ensuite::ajoute, mauvaise, err_journal_pas_utf8},
        {"ajoutee_puis_relue", grand, ensuite::ajoute_puis_relu, mauvaise, err_journal_pas_utf8},
        {"ajoutee_en_utf8", grand, ensuite::ajoute_puis_relu, bonne, 0},
        {"remplace_meme_taille", entete + bonne + lignes, ensuite::remplace,
         entete + ",D5,2,50,0,\xE9xglise\r\n" + lignes, err_journal_pas_utf8},
        {"coupe_et_regrandi", grand, ensuite::coupe_et_regrandi, mauvaise + lignes, err_journal_pas_utf8},
        {"coupe_et_regrandi_en_utf8", grand, ensuite::coupe_et_regrandi, "\r\n" + lignes, 0},
    };
    const auto ajouter_octets = [&](const std::string& octets) {
        std::ofstream(chemin_, std::ios::binary | std::ios::app) << octets;
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        ecrire(c.avant);
        registre_numeros r;
        ASSERT_EQ(lire_numeros_journal(j_, r), 0);
        // UTF-8 up to where the reading stopped, when it is: the append
        // reads only what follows.
        const lecture_suivie& s = r.lecture(registre_numeros::journal);
        EXPECT_LE(s.utf8, s.lu);
        EXPECT_EQ(s.utf8 == s.lu, utf8::valide(std::string_view(c.avant).substr(0, s.lu)));
        switch (c.quoi) {
        case ensuite::rien:
            break;
        case ensuite::ajoute:
        case ensuite::ajoute_puis_relu:
            ajouter_octets(c.autre);
            if (c.quoi == ensuite::ajoute_puis_relu) {
                ASSERT_EQ(lire_numeros_journal(j_, r), 0);
            }
            break;
        case ensuite::remplace:
            ASSERT_EQ(c.autre.size(), c.avant.size());
            { std::ofstream(chemin_ + ".neuf", std::ios::binary) << c.autre; }
            fs::rename(chemin_ + ".neuf", chemin_);
            break;
        case ensuite::coupe_et_regrandi:
            fs::resize_file(chemin_, c.avant.size() / 2);
            ajouter_octets(c.autre);
            break;
        }
        const std::string avant_l_ajout = contenu();
        EXPECT_EQ(ajout_journal(j_, o_), c.attendu);
        EXPECT_TRUE(contenu() == sans_ids(c.attendu == 0 ? avant_l_ajout + ligne_ : avant_l_ajout));
        if (c.attendu == 0) {
            // What another program appends after that line is read too.
            ajouter_octets(mauvaise);
            ASSERT_EQ(lire_numeros_journal(j_, r), 0);
            EXPECT_EQ(ajout_journal(j_, o_), err_journal_pas_utf8);
        }
        // The same file, appended to with no reading first.
        repartir();
        ecrire(avant_l_ajout);
        EXPECT_EQ(ajout_journal(j_, o_), c.attendu);
    }
}

// A journal that cannot be opened is tried again at the next find.
TEST_F(FichierJournal, ImpossibleAOuvrirPuisReessaye) {
    ASSERT_TRUE(fs::create_directory(chemin_));
    EXPECT_EQ(forme_du_journal(j_), 0u);
    EXPECT_EQ(ajout_journal(j_, o_), EISDIR);
    EXPECT_FALSE(j_.etranger);
    ASSERT_TRUE(fs::remove(chemin_));
    EXPECT_EQ(ajout_journal(j_, o_), 0);
    EXPECT_EQ(contenu(), entete + ligne_);

    journal_terrain ailleurs;
    const std::string absent = rep_ + "/absent/" + nom_fichier_journal;
    ailleurs.nom = absent.c_str();
    EXPECT_EQ(ajout_journal(ailleurs, o_), ENOENT);
}

// Between two finds the name may come to refer to another file: an editor's
// copy saved over it, or nothing. The line goes to the file at the name,
// never to the one that left it, and the change is told.
TEST_F(FichierJournal, SuitLeFichierASonNom) {
    const std::string copie = entete + "copie\r\n";
    struct {
        const char* nom;
        void (*faire)(const std::string& chemin, const std::string& copie);
        int attendu;
        changement_fichier changement;
        std::string apres;  // at the name, after the second find
    } const cas[] = {
        {"inchange", [](const std::string&, const std::string&) {}, 0, changement_fichier::aucun,
         entete + ligne_ + ligne_},
        {"remplace",
         [](const std::string& chemin, const std::string& octets) {
             std::ofstream(chemin + ".tmp", std::ios::binary) << octets;
             remplacer(chemin + ".tmp", chemin);
         },
         0, changement_fichier::remplace, copie + ligne_},
        {"supprime", [](const std::string& chemin, const std::string&) { fs::remove(chemin); }, 0,
         changement_fichier::recree, entete + ligne_},
        {"deplace",
         [](const std::string& chemin, const std::string&) { fs::rename(chemin, chemin + ".old"); }, 0,
         changement_fichier::recree, entete + ligne_},
        {"remplace_par_un_autre_csv",
         [](const std::string& chemin, const std::string&) {
             std::ofstream(chemin + ".tmp", std::ios::binary) << "a,b\r\n";
             remplacer(chemin + ".tmp", chemin);
         },
         err_journal_etranger, changement_fichier::remplace, "a,b\r\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
#ifdef _WIN32
        // Wine keeps the name of a file deleted while it is open and tells
        // nobody it is going: what Windows does there cannot be seen here.
        if (std::string(c.nom).find("supprime") != std::string::npos) continue;
#endif
        repartir();
        retirer(chemin_ + ".old");
        ASSERT_EQ(ajout_journal(j_, o_), 0);
        EXPECT_EQ(j_.changement, changement_fichier::aucun);
        c.faire(chemin_, copie);
        EXPECT_EQ(ajout_journal(j_, o_), c.attendu);
        EXPECT_EQ(j_.changement, c.changement);
        EXPECT_EQ(contenu(), c.apres);
        if (c.attendu == 0) {
            EXPECT_EQ(ajout_journal(j_, o_), 0);  // and stays with it
            EXPECT_EQ(j_.changement, changement_fichier::aucun);
            EXPECT_EQ(contenu(), c.apres + ligne_);
        }
    }
}

// A journal deleted while open, as Windows does it (the name kept until the
// file is closed, the file marked): let go, and a new one made at the name.
TEST_F(FichierJournal, UnJournalMarquePourSuppressionEstLacheEtRecree) {
    ASSERT_EQ(ajout_journal(j_, o_), 0);
    {
        const suppression_marquee supprime(chemin_);
        EXPECT_EQ(ajout_journal(j_, o_), 0);
    }
    EXPECT_EQ(j_.changement, changement_fichier::recree);
    EXPECT_EQ(contenu(), entete + ligne_);
}

#ifndef _WIN32
// FIFOs, inotify and resource limits are POSIX's: these tests do not exist on
// Windows.

// Something that is not a regular file under that name (a FIFO here) is
// left alone at once, without waiting on it.
TEST_F(FichierJournal, UnFichierSpecialNEstPasUnJournal) {
    ASSERT_EQ(mkfifo(chemin_.c_str(), 0644), 0);
    EXPECT_EQ(ajout_journal(j_, o_), err_journal_etranger);
    EXPECT_TRUE(j_.etranger);
}

// Opening a device can act on it (a tape rewinds, a modem line hangs up):
// what is not a regular file is looked at under its name and never opened.
TEST_F(FichierJournal, UnFichierSpecialNEstJamaisOuvert) {
    ASSERT_EQ(mkfifo(chemin_.c_str(), 0644), 0);
    const int veille = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(veille, 0);
    ASSERT_GE(inotify_add_watch(veille, chemin_.c_str(), IN_OPEN), 0);
    EXPECT_EQ(ajout_journal(j_, o_), err_journal_etranger);
    alignas(inotify_event) char evenements[4096];
    EXPECT_LT(read(veille, evenements, sizeof evenements), 0) << "le FIFO a été ouvert";
    close(veille);
}

#endif

// A sync that fails: the line is taken back and said missing; when taking it
// back fails too, it may be there, and is never said missing.
TEST_F(FichierJournal, SyncEchoueeLigneRetireeOuIncertaine) {
    const auto sync_echoue = [](const systeme::fichier&) { return EIO; };
    const auto troncature_echoue = [](const systeme::fichier&, std::uint64_t) { return EROFS; };
    const struct {
        const char* nom;
        appels_fichier appels;
        int attendu;
        std::string apres;
    } cas[] = {
        {"retiree", {appels_systeme.ajouter, sync_echoue, appels_systeme.tronquer}, EIO, entete},
        {"incertaine",
         {appels_systeme.ajouter, sync_echoue, troncature_echoue},
         err_incertain,
         entete + ligne_},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        ecrire(entete);
        j_.appels = &c.appels;
        EXPECT_EQ(ajout_journal(j_, o_), c.attendu);
        EXPECT_EQ(contenu(), c.apres);
    }
}

#ifndef _WIN32
// A file size limit cuts the write short: the line is refused and what was
// written of it is taken back.
TEST_F(FichierJournal, EcritureTronqueeRefuseeEtRetiree) {
    ecrire(entete);
    struct rlimit ancienne;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &ancienne), 0);
    struct rlimit limite = ancienne;
    limite.rlim_cur = entete.size() + 10;
    const auto ancien_signal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    const int err = ajout_journal(j_, o_);
    setrlimit(RLIMIT_FSIZE, &ancienne);
    std::signal(SIGXFSZ, ancien_signal);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(contenu(), entete);
    EXPECT_EQ(ajout_journal(j_, o_), 0);
    EXPECT_EQ(contenu(), entete + ligne_);
}

// One descriptor left: the file is created, then its directory cannot be
// opened to sync the new entry. The open fails and leaves no file behind,
// for the journal as for ESSAI.QRD; with descriptors to spare it succeeds.
TEST_F(FichierJournal, UnFichierCreeParUneOuvertureEchoueeEstRetire) {
    const std::string qrd = rep_ + "/" + nom_fichier_fiches;
    fichier_fiches fic;
    struct {
        const char* fichier;
        const std::string* chemin;
        std::function<int()> ouvrir;
    } cas[] = {
        {"journal", &chemin_, [&] { return ajout_journal(j_, o_); }},
        {"fiches", &qrd, [&] { return ouvrir_fiches(fic, qrd.c_str()); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.fichier);
        ASSERT_FALSE(fs::exists(*c.chemin));
        int err = 0;
        {
            const un_descripteur_libre un;
            ASSERT_TRUE(un.pret);
            err = c.ouvrir();
        }
        EXPECT_EQ(err, EMFILE);
        EXPECT_FALSE(fs::exists(*c.chemin));
        EXPECT_EQ(c.ouvrir(), 0);
        EXPECT_TRUE(fs::exists(*c.chemin));
    }
    EXPECT_EQ(contenu(), entete + ligne_);
    fermer_fiches(fic);
}
#endif

}  // namespace

namespace {

// A file found not to be a journal is looked at again at the next line: once
// the journal is put back, the lines go to it.
TEST_F(FichierJournal, UnFichierEtrangerPuisRemisEnPlace) {
    ecrire("nom;quantite\r\n");
    EXPECT_EQ(ajout_journal(j_, o_), err_journal_etranger);
    EXPECT_TRUE(j_.etranger);
    ecrire(entete);  // in place, same file
    EXPECT_EQ(ajout_journal(j_, o_), 0);
    EXPECT_FALSE(j_.etranger);
#ifndef _WIN32
    unlink(chemin_.c_str());
    ASSERT_EQ(mkfifo(chemin_.c_str(), 0644), 0);
    EXPECT_EQ(ajout_journal(j_, o_), err_journal_etranger);
    unlink(chemin_.c_str());
#else
    retirer(chemin_);
#endif
    ecrire(entete14);
    EXPECT_EQ(ajout_journal(j_, o_), 0);
    EXPECT_EQ(contenu(), entete14 + ligne14_);
}

// The records at the end of ESSAI.QRD after the journal's last find get a
// line each; a journal that cannot be compared gets nothing.
TEST_F(FichierJournal, LesFichesQueLeJournalNAPasYSontAjoutees) {
    const std::string qrd = rep_ + "/ESSAI.QRD";
    const std::string fiches =
        "  1,\t 50,\t  0,\t    D5\r\n  1,\t  0,\t  0,\t    A1\r\n"
        "  2,\t 50,\t  0,\t    D5\r\n  3,\t 10,\t 20,\t    D5\r\n  1,\t  5,\t  5,\t    E4\r\n";
    const std::string d5_2 = "2026-06-22T12:05:09+00:00,D5,2,50,0,x,C,3,0,4,2.5,3,3.500,4.000\r\n";
    const std::string sans_heure = ",D5,2,50,0,,,,,,,,,,<id>,,,,,,,\r\n";
    // A journal from before the context columns, its rows sorted by square.
    const std::string trie = entete_journal_sans_contexte + "\n"s +
                             ",A1,1,0,0,,,,,,,,,,a\n,D5,1,50,0,,,,,,,,,,b\n"
                             ",D5,2,50,0,,,,,,,,,,c\n,D5,3,10,20,,,,,,,,,,d\n,E4,1,5,5,,,,,,,,,,e\n";
    const struct {
        const char* nom;
        std::optional<std::string> journal;
        std::string apres;
        std::size_t ajoutees;
    } cas[] = {
        {"absent", std::nullopt, "(absent)", 0},
        {"entete_seule", entete, entete, 0},
        {"derniere_trouvee", entete + d5_2,
         entete + d5_2 + ",D5,3,10,20,,,,,,,,,,<id>,,,,,,,\r\n,E4,1,5,5,,,,,,,,,,<id>,,,,,,,\r\n", 2},
        {"deja_au_niveau", entete + d5_2 + ",D5,3,10,20,,,,,,,,,,x,,,,,,,\r\n,E4,1,5,5,,,,,,,,,,x,,,,,,,\r\n",
         entete + d5_2 + ",D5,3,10,20,,,,,,,,,,x,,,,,,,\r\n,E4,1,5,5,,,,,,,,,,x,,,,,,,\r\n", 0},
        {"ligne_sans_heure_comme_derniere", entete + sans_heure,
         entete + sans_heure + ",D5,3,10,20,,,,,,,,,,<id>,,,,,,,\r\n,E4,1,5,5,,,,,,,,,,<id>,,,,,,,\r\n", 2},
        {"ancien_journal",
         entete14 + "2026-06-22T12:05:09+00:00,D5,3,10,20,\"a,\r\nb\",C,3,0,4,2.5,3,3.500,4.000\r\n",
         entete14 + "2026-06-22T12:05:09+00:00,D5,3,10,20,\"a,\r\nb\",C,3,0,4,2.5,3,3.500,4.000\r\n"
                    ",E4,1,5,5,,,,,,,,,\r\n",
         1},
        {"derniere_absente_des_fiches",
         entete + "2026-06-22T12:05:09+00:00,Z9,1,0,0,x,C,3,0,4,2.5,3,3.500,4.000\r\n",
         entete + "2026-06-22T12:05:09+00:00,Z9,1,0,0,x,C,3,0,4,2.5,3,3.500,4.000\r\n", 0},
        {"etranger", "a,b\r\n1,2\r\n"s, "a,b\r\n1,2\r\n", 0},
        // Rows sorted by square in a spreadsheet, saved with LF: the journal
        // holds every record, so nothing is added, even though its last
        // line is not the file's last record.
        {"trie", trie, trie, 0},
        // The same without E4 1, the file's last record: that one only.
        {"trie_sans_la_derniere", trie.substr(0, trie.rfind(",E4")),
         trie.substr(0, trie.rfind(",E4")) + ",E4,1,5,5,,,,,,,,,,<id>\r\n", 1},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        if (c.journal) ecrire(*c.journal);
        std::ofstream(qrd, std::ios::binary) << fiches;
        fichier_fiches fic;
        ASSERT_EQ(ouvrir_fiches(fic, qrd.c_str()), 0);
        std::vector<fiche> ajoutees;
        rattraper_journal(j_, fic, ajoutees);
        fermer_fiches(fic);
        EXPECT_EQ(contenu(), c.apres);
        EXPECT_EQ(ajoutees.size(), c.ajoutees);
        if (c.ajoutees > 0) {
            EXPECT_STREQ(ajoutees.back().carre, "E4");
        }
    }
}

// Program A's line for D5 n° 2 is kept (its write failed) while program B's
// catch-up gives that record a line without readings: A's line, written at
// last, takes that line's id, so the find has one id. With no such line, or
// with one of A's own id (an uncertain write that landed), it keeps its own.
TEST_F(FichierJournal, UneLigneGardeeEtLeRattrapageDUnAutreProgrammeFontUnSeulId) {
    const std::string qrd = rep_ + "/ESSAI.QRD";
    std::ofstream(qrd, std::ios::binary) << "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n";
    const std::string d5_1 = "2026-06-22T12:05:09+00:00,D5,1,50,0,x,C,3,0,4,2.5,3,3.500,4.000,a\r\n";
    const std::string id_a = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f";
    const struct {
        const char* nom;
        bool rattrapage_de_b;
        bool deja_ecrite;  // A's line is there already, under its own id
    } cas[] = {{"rattrapee_par_b", true, false}, {"seule", false, false}, {"deja_la", false, true}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        objet_journal o = o_;
        o.carre = "D5";
        o.numero = 2;
        o.xcarre = 50;
        o.ycarre = 0;
        o.id = id_a;
        ecrire(entete + d5_1 + (c.deja_ecrite ? ligne_journal(o) : ""));
        j_.en_attente.push_back(ligne_en_attente::de(o));
        fichier_fiches fic;
        ASSERT_EQ(ouvrir_fiches(fic, qrd.c_str()), 0);
        journal_terrain b;
        b.nom = chemin_.c_str();
        std::vector<fiche> ajoutees;
        if (c.rattrapage_de_b) {
            ASSERT_EQ(rattraper_journal(b, fic, ajoutees), 0);
            ASSERT_EQ(ajoutees.size(), 1u);
        }
        std::size_t ecrites = 0;
        ASSERT_EQ(ecrire_en_attente(j_, ecrites), 0);
        EXPECT_EQ(ecrites, 1u);
        fermer_journal(b);
        fermer_fiches(fic);
        std::ifstream f(chemin_, std::ios::binary);
        const std::string journal((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The ids of D5 n° 2's lines, and whether each has its time.
        std::vector<std::pair<std::string, bool>> lignes;
        std::vector<std::string> champs;
        std::size_t n = 0;
        for (std::size_t pos = 0; pos < journal.size();) {
            ASSERT_EQ(lire_enregistrement_csv(journal, pos, champs, n), etat_csv::ok);
            if (champs.size() > col_id && champs[col_carre] == "D5" && champs[col_numero] == "2")
                lignes.emplace_back(champs[col_id], !champs[col_horodatage].empty());
        }
        ASSERT_EQ(lignes.size(), c.rattrapage_de_b || c.deja_ecrite ? 2u : 1u);
        EXPECT_TRUE(lignes.back().second);
        EXPECT_EQ(lignes.front().first, lignes.back().first);
        EXPECT_EQ(lignes.back().first == id_a, !c.rattrapage_de_b);
    }
}

// The journal cut short during a run, mid-line or to nothing, or written
// over by an older copy: the next catch-up writes this run's lost lines
// again whole, under their ids, never without readings; a part-line left by
// the cut is ended and is no find.
TEST_F(FichierJournal, LeRattrapageRecritEnEntierLesLignesPerduesDeLaSeance) {
    const std::string qrd = rep_ + "/ESSAI.QRD";
    std::ofstream(qrd, std::ios::binary) << "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n";
    const struct {
        const char* nom;
        std::function<std::string(const std::string& journal, std::size_t debut_d5_2)> reste;
    } cas[] = {
        {"coupe_dans_la_ligne", [](const std::string& t, std::size_t d) { return t.substr(0, d + 40); }},
        {"coupe_avant_la_ligne", [](const std::string& t, std::size_t d) { return t.substr(0, d); }},
        {"vide", [](const std::string&, std::size_t) { return std::string(); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        std::string lignes[2];
        for (std::int16_t n : {1, 2}) {
            objet_journal o = o_;
            o.carre = "D5";
            o.numero = n;
            o.xcarre = 50;
            o.ycarre = 0;
            const std::string id = nouvel_identifiant();
            o.id = id;
            ASSERT_EQ(ajout_journal(j_, o), 0);
            lignes[n - 1] = ligne_journal(o, j_.colonnes_ligne);
        }
        std::string journal;
        {
            std::ifstream f(chemin_, std::ios::binary);
            journal.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        ASSERT_EQ(journal, entete + lignes[0] + lignes[1]);
        const std::string reste = c.reste(journal, entete.size() + lignes[0].size());
        {
            std::ofstream f(chemin_, std::ios::binary);  // in place, as cp does
            f << reste;
        }
        fichier_fiches fic;
        ASSERT_EQ(ouvrir_fiches(fic, qrd.c_str()), 0);
        std::vector<fiche> ajoutees;
        EXPECT_EQ(rattraper_journal(j_, fic, ajoutees), 0);
        EXPECT_TRUE(ajoutees.empty());
        std::ifstream f(chemin_, std::ios::binary);
        const std::string apres((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const bool coupee = !reste.empty() && reste.back() != '\n';
        std::string attendu = reste.empty() ? entete : reste + (coupee ? "\r\n" : "");
        for (const std::string& l : lignes)
            if (reste.find(l) == std::string::npos) attendu += l;
        EXPECT_EQ(apres, attendu);
        registre_numeros r;
        ASSERT_EQ(lire_numeros_journal(j_, r), 0);
        EXPECT_TRUE(r.tient(registre_numeros::journal, "D5", 2));
        EXPECT_EQ(j_.reecrites.size(), reste.empty() ? 2u : 1u);
        fermer_fiches(fic);
    }
}

// A journal whose last line a cut left without its line end, even inside a
// quoted designation: that part-line is no find (unless only its line end
// was cut), and the next line, started on a line of its own, is read.
TEST_F(FichierJournal, UneLigneCoupeeNeColleNiNeCompte) {
    const std::string d5_2 =
        "2026-06-22T12:05:09+00:00,D5,2,50,0,\"tesson, \"\"gris\"\"\",C,3,0,4,2.5,3,3.500,4.000,"
        "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,,,,0.35,,,\r\n";
    const std::size_t guillemet = d5_2.find('"');
    const struct {
        const char* nom;
        std::string reste;
        bool d5_2_tenu;
    } cas[] = {
        {"dans_un_champ", d5_2.substr(0, d5_2.find(",50,") + 3), false},
        {"dans_les_guillemets", d5_2.substr(0, guillemet + 5), false},
        {"sa_fin_de_ligne", d5_2.substr(0, d5_2.size() - 2), true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        ecrire(entete + c.reste);
        objet_journal o = o_;
        o.carre = "D6";
        o.numero = 1;
        ASSERT_EQ(ajout_journal(j_, o), 0);
        o.id = "<id>";
        EXPECT_EQ(contenu(), sans_ids(entete + c.reste + "\r\n" + ligne_journal(o)));
        registre_numeros r;
        ASSERT_EQ(lire_numeros_journal(j_, r), 0);
        EXPECT_TRUE(r.tient(registre_numeros::journal, "D6", 1));
        EXPECT_EQ(r.tient(registre_numeros::journal, "D5", 2), c.d5_2_tenu);
    }
}

// The journal's last find far from the end of ESSAI.QRD (beyond the first,
// narrow look): found all the same, within the bounded window.
TEST_F(FichierJournal, LaDerniereLigneLoinDeLaFinDesFiches) {
    const std::string qrd = rep_ + "/ESSAI.QRD";
    std::string fiches;
    for (int i = 1; i <= 4000; ++i) {  // 92 KiB
        char l[32];
        std::snprintf(l, sizeof l, "%3d,\t 50,\t  0,\t    D5\r\n", i);
        fiches += l;
    }
    std::ofstream(qrd, std::ios::binary) << fiches;
    ecrire(entete + ",D5,1500,50,0,,,,,,,,,,x\r\n");
    fichier_fiches fic;
    ASSERT_EQ(ouvrir_fiches(fic, qrd.c_str()), 0);
    std::vector<fiche> ajoutees;
    EXPECT_EQ(rattraper_journal(j_, fic, ajoutees), 0);
    ASSERT_EQ(ajoutees.size(), 2500u);
    EXPECT_EQ(ajoutees.front().numero, 1501);
    // Beyond the window: not comparable, nothing added.
    repartir();
    ecrire(entete + ",D5,2,50,0,,,,,,,,,,x\r\n");
    EXPECT_EQ(rattraper_journal(j_, fic, ajoutees), 0);
    EXPECT_TRUE(ajoutees.empty());
    fermer_fiches(fic);
}

// What numbering needs of the journal: every find line's square and
// number, a quoted designation over two lines and an old 14-column line
// among them; a line added since is read from where the reading stopped,
// a journal written over is read again whole.
TEST_F(FichierJournal, LesNumerosDuJournal) {
    registre_numeros r;
    EXPECT_EQ(lire_numeros_journal(j_, r), 0);  // no journal: nothing held
    ecrire(entete +
           "2026-06-22T12:05:09+00:00,D5,7,50,0,\"x\r\ny\",C,3,0,4,2.5,3,3.500,4.000,a\r\n"
           ",D5,3,0,0,,,,,,,,,,b\r\n,D50,9,0,0,,,,,,,,,,c\r\nD5,12\r\n");
    ASSERT_EQ(lire_numeros_journal(j_, r), 0);
    EXPECT_EQ(r.plus_grand("D5"), 7);
    EXPECT_TRUE(r.tient(registre_numeros::journal, "D5", 3));
    EXPECT_FALSE(r.tient(registre_numeros::journal, "D5", 12));  // not a find line
    EXPECT_EQ(r.plus_grand("D50"), 9);
    EXPECT_EQ(r.plus_grand("E4"), 0);
    fiche f{};
    f.numero = 7;
    f.xcarre = 50;
    std::strcpy(f.carre, "D5");
    EXPECT_TRUE(r.au_journal(f));
    f.xcarre = 51;
    EXPECT_FALSE(r.au_journal(f));  // another find with that label

    std::ofstream(chemin_, std::ios::binary | std::ios::app) << ",E4,2,0,0,,,,,,,,,,d\r\n";
    ASSERT_EQ(lire_numeros_journal(j_, r), 0);
    EXPECT_TRUE(r.tient(registre_numeros::journal, "E4", 2));
    EXPECT_EQ(r.plus_grand("D5"), 7);
    ecrire(entete + ",E4,1,0,0,,,,,,,,,,d\r\n");  // an older copy, shorter
    ASSERT_EQ(lire_numeros_journal(j_, r), 0);
    EXPECT_EQ(r.plus_grand("D5"), 0);
    EXPECT_FALSE(r.tient(registre_numeros::journal, "E4", 2));
    EXPECT_TRUE(r.tient(registre_numeros::journal, "E4", 1));
}

// Read whole, then from where it stopped after an append, the registre
// holds what one reading of the whole files gives, with records over
// several lines, numbers given twice and lines that only look like finds.
TEST_F(FichierJournal, LaLectureReprisePuisEntiereDonneLaMemeChose) {
    std::string journal = entete, fiches, doubles;
    std::vector<fiche> vus;
    unsigned hasard = 12345;
    const auto tirer = [&](unsigned n) {
        hasard = hasard * 1103515245u + 12345u;
        return (hasard >> 16) % n;
    };
    int numeros[5][9] = {};
    const auto ajouter = [&](int lignes) {
        for (int i = 0; i < lignes; ++i) {
            const int lettre = static_cast<int>(tirer(5)), rang = 1 + static_cast<int>(tirer(9));
            const std::string carre = std::string(1, static_cast<char>('A' + lettre)) + std::to_string(rang);
            const int numero = ++numeros[lettre][rang - 1];
            const int x = static_cast<int>(tirer(100)), y = static_cast<int>(tirer(100));
            char ligne[64];
            std::snprintf(ligne, sizeof ligne, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, x, y, carre.c_str());
            fiches += ligne;
            fiche f{};
            f.numero = static_cast<std::int16_t>(numero);
            f.xcarre = static_cast<std::int16_t>(x);
            f.ycarre = static_cast<std::int16_t>(y);
            std::strcpy(f.carre, carre.c_str());
            vus.push_back(f);
            const std::string debut =
                "2026-06-22T12:05:09+00:00," + carre + "," + std::to_string(numero) + ",";
            const std::string xy = std::to_string(x) + "," + std::to_string(y);
            switch (tirer(12)) {
            case 0:
            case 4:
            case 5:
            case 6:
                // A designation over several lines, some of which would read
                // as finds on their own.
                journal += debut + xy + ",\"tesson\r\n,E9,77,1,1,,,,,,,,,\r\n,E9,78,1,1,,,,,,,,,\r\n" +
                           ",E9,79,1,1,,,,,,,,,\r\n\",C,3,0,4,2.5,3,3.500,4.000,a,,,,\r\n";
                break;
            case 1:  // the same number again, elsewhere in the square, further on
                journal += debut + xy + ",x,C,3,0,4,2.5,3,3.500,4.000,a,,,,\r\n";
                doubles += debut + std::to_string(x / 2) + ",7,x,C,3,0,4,2.5,3,3.500,4.000,a,,,,\r\n";
                break;
            case 2:  // a quote left open by a hand edit, then lines it runs over
                journal += ",D5,3,0,\"0,,,,,,,,,\r\n" + debut + xy + ",x,C,3,0,4,2.5,3,3.500,4.000,a,,,,\r\n";
                break;
            case 3:
                journal += std::string(5000, 'x') + "\r\n" + debut + xy + ",,,,,,,,,,,,,,\r\n";
                break;
            default:
                journal += debut + xy + ",x,C,3,0,4,2.5,3,3.500,4.000,a,,,,\r\n";
            }
        }
        journal += doubles;
        doubles.clear();
    };
    // What a registre holds, square by square and number by number.
    const auto contenu = [&](registre_numeros& r, registre_numeros::source s) {
        std::string t;
        for (int lettre = 0; lettre < 5; ++lettre)
            for (int rang = 1; rang <= 9; ++rang) {
                const std::string carre =
                    std::string(1, static_cast<char>('A' + lettre)) + std::to_string(rang);
                t += carre + ":" + std::to_string(r.dernier(carre.c_str())) + "," +
                     std::to_string(r.plus_grand(carre.c_str()));
                for (int n = 0; n <= numeros[lettre][rang - 1] + 1; ++n)
                    t += r.tient(s, carre.c_str(), static_cast<std::int16_t>(n)) ? "+" : "-";
                t += "\n";
            }
        for (fiche f : vus) {
            t += r.au_journal(f) ? "j" : "-";
            f.xcarre = static_cast<std::int16_t>(f.xcarre / 2);
            f.ycarre = 7;
            t += r.au_journal(f) ? "j" : "-";
        }
        if (s == registre_numeros::journal)
            for (const fiche& f : r.absentes_des_fiches())
                t += std::string(" ") + f.carre + "/" + std::to_string(f.numero);
        return t;
    };
    const std::string chemin_fiches = rep_ + "/ESSAI.QRD";
    const auto ecrire_fiches = [&] {
        std::ofstream(chemin_fiches, std::ios::binary | std::ios::trunc) << fiches;
    };
    ajouter(400);
    ecrire(journal);
    ecrire_fiches();
    fichier_fiches fic;
    ASSERT_EQ(ouvrir_fiches(fic, chemin_fiches.c_str()), 0);
    std::string lus[2];
    for (int fois = 0; fois < 2; ++fois) {
        if (fois == 1) {
            ajouter(400);
            ecrire(journal);
            ecrire_fiches();
        }
        ASSERT_EQ(lire_numeros_fiches(fic), 0);
        ASSERT_EQ(lire_numeros_journal(j_, fic.numeros), 0);
        lus[fois] =
            contenu(fic.numeros, registre_numeros::fiches) + contenu(fic.numeros, registre_numeros::journal);
    }
    fermer_fiches(fic);
    fichier_fiches entier;
    ASSERT_EQ(ouvrir_fiches(entier, chemin_fiches.c_str()), 0);
    ASSERT_EQ(lire_numeros_fiches(entier), 0);
    registre_numeros& r = entier.numeros;
    ASSERT_EQ(lire_numeros_journal(j_, r), 0);
    EXPECT_EQ(lus[1], contenu(r, registre_numeros::fiches) + contenu(r, registre_numeros::journal));
    EXPECT_NE(lus[0], lus[1]);
    for (const fiche& f : vus) EXPECT_TRUE(r.au_journal(f)) << f.carre << " " << f.numero;
    fermer_fiches(entier);
}

// A last record without its line end (here a designation over many lines)
// is read again with what follows it. What a hand edit then glues to it is
// part of it.
TEST_F(FichierJournal, LeDernierEnregistrementSansFinDeLigneEstRelu) {
    std::string journal = entete;
    for (int n = 1; n <= 300; ++n) journal += ",D5," + std::to_string(n) + ",0,0,,,,,,,,,\r\n";
    const std::uint64_t debut_dernier = journal.size();
    journal += ",D6,1,0,0,\"";
    for (int i = 0; i < 400; ++i) journal += "suite\r\n";
    journal += "\",,,,,,,,";  // 14 fields, no line end
    ecrire(journal);
    registre_numeros r;
    ASSERT_EQ(lire_numeros_journal(j_, r), 0);
    EXPECT_TRUE(r.tient(registre_numeros::journal, "D6", 1));
    EXPECT_EQ(r.lecture(registre_numeros::journal).lu, debut_dernier);
    std::ofstream(chemin_, std::ios::binary | std::ios::app) << ",E9,5,1,1,,,,,,,,,\r\n";
    ASSERT_EQ(lire_numeros_journal(j_, r), 0);
    EXPECT_FALSE(r.tient(registre_numeros::journal, "E9", 5));  // fields 15 and on of the last record
    EXPECT_TRUE(r.tient(registre_numeros::journal, "D5", 300));
}

}  // namespace

namespace {

// A line written now and synced later: taken back when its sync fails and
// nothing came after it, said uncertain when something did.
TEST_F(FichierJournal, LigneSynchroniseePlusTard) {
    static const appels_fichier sync_echoue = {
        appels_systeme.ajouter, [](const systeme::fichier&) { return EIO; }, appels_systeme.tronquer};
    EXPECT_EQ(synchroniser_journal(j_), 0);  // nothing waits
    ASSERT_EQ(ajout_journal_sans_sync(j_, o_), 0);
    EXPECT_EQ(contenu(), entete + ligne_);  // seen before its sync
    EXPECT_EQ(synchroniser_journal(j_), 0);

    j_.appels = &sync_echoue;
    ASSERT_EQ(ajout_journal_sans_sync(j_, o_), 0);
    EXPECT_EQ(synchroniser_journal(j_), EIO);
    EXPECT_EQ(contenu(), entete + ligne_);

    ASSERT_EQ(ajout_journal_sans_sync(j_, o_), 0);
    {
        std::ofstream autre(chemin_, std::ios::binary | std::ios::app);  // another station's line
        autre << ligne14_;
    }
    EXPECT_EQ(synchroniser_journal(j_), err_incertain);
    EXPECT_EQ(contenu(), entete + ligne_ + ligne_ + ligne14_);
}

}  // namespace

// A US typed as a number is named "US ..." on the screen and the drawings;
// a layer's name stays as typed.
TEST(LigneJournal, NomDeLUs) {
    const std::pair<const char*, const char*> cas[] = {
        {"1042", "US 1042"}, {"couche 4", "couche 4"}, {"US 12 fosse", "US 12 fosse"}, {"", ""}};
    for (const auto& [us, nom] : cas) EXPECT_EQ(nom_de_l_us(us), nom) << us;
}

namespace {

// How a spreadsheet saves the journal again.
struct reenregistrement {
    const char* nom;
    char separateur = ',';
    bool bom = false;
    bool lf = false;
    bool windows_1252 = false;
    bool tout_entre_guillemets = false;
    bool ordre_inverse = false;  // every column in the other order
    const char* ajoutee = nullptr;
};

// `journal` as `r` saves it: each record read and written again.
std::string reenregistrer(const std::string& journal, const reenregistrement& r) {
    std::string s = r.bom ? "\xEF\xBB\xBF" : "";
    std::vector<std::string> champs;
    for (std::size_t pos = 0, lignes = 0; pos < journal.size();) {
        const bool entete = pos == 0;
        EXPECT_EQ(lire_enregistrement_csv(journal, pos, champs, lignes), etat_csv::ok);
        if (r.ordre_inverse) std::reverse(champs.begin(), champs.end());
        if (r.ajoutee) champs.insert(champs.begin() + 2, entete ? r.ajoutee : "à voir");
        for (std::size_t i = 0; i < champs.size(); ++i) {
            if (i > 0) s += r.separateur;
            std::string c = champs[i];
            if (r.windows_1252) {
                std::string w;
                for (std::size_t k = 0; k < c.size();) {
                    const char32_t u = utf8::suivant(c, k);
                    EXPECT_LT(u, 0x100u);
                    w += static_cast<char>(u);
                }
                c = w;
            }
            if (r.tout_entre_guillemets)
                s += "\"" + std::regex_replace(c, std::regex("\""), "\"\"") + "\"";
            else
                s += champ_csv(c, r.separateur);
        }
        s += r.lf ? "\n" : "\r\n";
    }
    return s;
}

const reenregistrement reenregistrements[] = {
    {"point_virgule", ';'},
    {"point_virgule_Windows_1252_LF_BOM", ';', true, true, true},
    {"Windows_1252", ',', false, false, true},
    {"tout_entre_guillemets_LF", ';', false, true, false, true},
    {"colonne_ajoutee", ',', false, false, false, false, false, "station"},
    {"colonnes_dans_un_autre_ordre", ',', false, false, false, false, true},
    {"autre_ordre_et_colonne_ajoutee", ';', true, false, false, false, true, "à vérifier"},
};

}  // namespace

// D5 n° 1 to 3 and D4 n° 1 to 3 as the recorder wrote them, the journal
// then saved by a spreadsheet in its own dialect, and an older ESSAI.QRD
// holding D5 1 and D4 1 put back: the journal's numbers are never given
// again, and nothing is appended to it in the recorder's dialect.
class JournalReenregistre : public FichierJournal {
protected:
    void SetUp() override {
        FichierJournal::SetUp();
        const char* designations[] = {"éclat", "=SOMME(A1)", "os, \"brûlé\""};
        for (const char* carre : {"D5", "D4"})
            for (std::int16_t n = 1; n <= 3; ++n) {
                objet_journal o = o_;
                o.carre = carre;
                o.numero = n;
                o.designation = designations[n - 1];
                o.horodatage += n;
                ASSERT_EQ(ajout_journal(j_, o), 0);
            }
        fermer_journal(j_);
        std::ifstream f(chemin_, std::ios::binary);
        propre_.assign(std::istreambuf_iterator<char>(f), {});
        fiches_ = rep_ + "/ESSAI.QRD";
        std::ofstream(fiches_, std::ios::binary)
            << "  1,\t 50,\t  0,\t    D5\r\n  1,\t 50,\t  0,\t    D4\r\n";
    }
    void TearDown() override {
        fermer_fiches(fic_);
        FichierJournal::TearDown();
    }
    std::string lire_tel_quel(const std::string& nom) const {
        std::ifstream f(nom, std::ios::binary);
        if (!f) return "(absent)";
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string propre_, fiches_;
    fichier_fiches fic_;
};

TEST_F(JournalReenregistre, SesNumerosComptentEtRienNYEstAjoute) {
    for (const reenregistrement& r : reenregistrements) {
        SCOPED_TRACE(r.nom);
        fermer_fiches(fic_);
        fic_ = fichier_fiches{};
        repartir();
        const std::string tableur = reenregistrer(propre_, r);
        ecrire(tableur);
        journal_tableur t;
        ASSERT_EQ(examiner_journal(j_, t), 0);
        EXPECT_TRUE(t.a_remettre());
        EXPECT_EQ(t.entete.colonnes, colonnes_journal.size());
        EXPECT_EQ(t.entete.separateur, r.separateur);
        EXPECT_EQ(t.windows_1252, r.windows_1252);
        EXPECT_EQ(t.entete.ajoutees,
                  r.ajoutee ? std::vector<std::string>{r.ajoutee} : std::vector<std::string>{});

        ASSERT_EQ(ouvrir_fiches(fic_, fiches_.c_str()), 0);
        ASSERT_EQ(lire_numeros_fiches(fic_), 0);
        ASSERT_EQ(lire_numeros_journal(j_, fic_.numeros), 0);
        for (const char* carre : {"D5", "D4"}) {
            std::int16_t n = 0;
            ASSERT_EQ(numero_suivant(fic_, carre, n), 0);
            EXPECT_EQ(n, 4) << carre;
        }
        // The catch-up knows its finds: ESSAI.QRD lacks their numbers 2 and 3.
        std::vector<fiche> absentes;
        ASSERT_EQ(fiches_absentes_du_journal(j_, fic_, absentes), 0);
        EXPECT_EQ(absentes.size(), 4u);

        EXPECT_EQ(ajout_journal(j_, o_), r.ordre_inverse || r.ajoutee || r.separateur != ','
                                             ? err_journal_tableur
                                             : err_journal_pas_utf8);
        EXPECT_FALSE(j_.etranger);
        EXPECT_EQ(lire_tel_quel(chemin_), tableur);
    }
}

// On its key the journal comes back in its own form, byte for byte as the
// recorder wrote it, the spreadsheet's file kept whole beside it (never over
// a file already there), and the lines the run kept are written after it.
TEST_F(JournalReenregistre, RemisEnFormeEtLeFichierDuTableurGarde) {
    const std::string garde1 = rep_ + "/ESSAI.tableur.CSV", garde2 = rep_ + "/ESSAI.tableur-2.CSV";
    for (const reenregistrement& r : reenregistrements) {
        SCOPED_TRACE(r.nom);
        repartir();
        retirer(garde1);
        retirer(garde2);
        const std::string tableur = reenregistrer(propre_, r);
        ecrire(tableur);
        std::ofstream(garde1, std::ios::binary) << "à l'utilisateur";
        ligne_en_attente gardee = ligne_en_attente::de(o_);
        gardee.id = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f";
        j_.en_attente.push_back(gardee);
        std::string garde;
        std::size_t ecrites = 0;
        ASSERT_EQ(remettre_en_forme(j_, garde, ecrites), 0);
        EXPECT_EQ(garde, garde2);
        EXPECT_EQ(lire_tel_quel(garde2), tableur);
        EXPECT_EQ(lire_tel_quel(garde1), "à l'utilisateur");
        EXPECT_EQ(ecrites, 1u);
        EXPECT_TRUE(j_.en_attente.empty());
        EXPECT_EQ(lire_tel_quel(chemin_), propre_ + ligne_journal(gardee.objet()));
        EXPECT_EQ(lire_tel_quel(chemin_ + ".remise"), "(absent)");
        journal_tableur t;
        ASSERT_EQ(examiner_journal(j_, t), 0);
        EXPECT_FALSE(t.a_remettre());
        // In its form already: nothing done, nothing kept.
        ASSERT_EQ(remettre_en_forme(j_, garde, ecrites), 0);
        EXPECT_EQ(garde, "");
    }
}

// The journal as LibreOffice saved it (Calc, « ; » and Windows-1252, as a
// French locale keeps it; its own numbers: 3.5 for 3.500), and as one that
// writes decimal commas: read for numbering, then brought back byte for
// byte to what the recorder wrote.
TEST_F(FichierJournal, EnregistreParLibreOfficePuisRemisEnForme) {
    objet_journal a = o_, b = o_;
    a.designation = "éclat";
    a.id = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e01";
    b.numero = 2;
    b.designation = "=SOMME(A1)";
    b.id = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e02";
    const std::string propre = entete + ligne_journal(a) + ligne_journal(b);
    const std::string libreoffice =
        "horodatage;carre;numero;x;y;designation;lettre_origine;chiffre_origine;point_depart;point_fin;"
        "diagonale;branche;est;nord;id;us;decapage;fouilleur;profondeur;etat;motif;par\n"
        "2026-06-22T12:05:09+00:00;D5;1;50;0;\xE9"
        "clat;C;3;0;4;2.5;3;3.5;4;0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e01;1042;2;JD;0.35;;;\n"
        "2026-06-22T12:05:09+00:00;D5;2;50;0;'=SOMME(A1);C;3;0;4;2.5;3;3.5;4;"
        "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e02;1042;2;JD;0.35;;;\n";
    const std::string virgules = std::regex_replace(libreoffice, std::regex(";(\\d+)\\.(\\d+);"), ";$1,$2;");
    ASSERT_NE(virgules, libreoffice);
    // A UTF-8 line after them (CR LF: the file has both) stays as it is.
    objet_journal c = o_;
    c.numero = 3;
    c.designation = "cœur";
    c.id = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e03";
    const struct {
        std::string tableur, propre;
    } cas[] = {
        {libreoffice, propre},
        {virgules, propre},
        {libreoffice + std::regex_replace(ligne_journal(c), std::regex(","), ";"), propre + ligne_journal(c)},
    };
    for (const auto& [tableur, attendu] : cas) {
        repartir();
        ecrire(tableur);
        registre_numeros r;
        ASSERT_EQ(lire_numeros_journal(j_, r), 0);
        EXPECT_EQ(r.plus_grand("D5"), attendu == propre ? 2 : 3);
        journal_tableur t;
        ASSERT_EQ(examiner_journal(j_, t), 0);
        EXPECT_EQ(
            ce_qu_a_fait_le_tableur(t),
            (std::vector<std::string>{"« ; » entre les champs", "en Windows-1252", "fins de ligne LF"}));
        std::string garde;
        std::size_t ecrites = 0;
        ASSERT_EQ(remettre_en_forme(j_, garde, ecrites), 0);
        EXPECT_EQ(contenu(), sans_ids(attendu));
        retirer(garde);
    }
}

// A spreadsheet's line of another field count than its header's is never a
// find, even when its count, or the next one, is a header form's.
TEST_F(FichierJournal, UneLigneDuTableurDUnAutreNombreDeChampsNEstPasUnObjet) {
    std::string entete_inverse;
    for (std::size_t i = colonnes_sans_contexte; i-- > 0;)
        entete_inverse += colonnes_journal[i] + std::string(i > 0 ? ";" : "\r\n");
    // Read in the file's order, it would be D7 n° 5.
    ecrire(entete_inverse + "x;D7;5;50;0;a;b;c;d;e;f;g;h;i\r\n");
    registre_numeros r;
    ASSERT_EQ(lire_numeros_journal(j_, r), 0);
    EXPECT_EQ(r.plus_grand("D7"), 0);
}
