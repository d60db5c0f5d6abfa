// What `zelmorin export` makes of lines that are not one find each as
// recorded: control characters of a hand-made journal, two lines of one
// record, and the changes F5 writes.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "survey/fiches_lecture.h"
#include "tests/fichiers_test.h"

namespace {

const std::string entete =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,"
    "branche,est,nord,id,us,decapage,fouilleur,profondeur\r\n";
const std::string d5_1 =
    "2026-05-12T10:15:02+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"
    "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e01,1042,2,JD,0.42\r\n";
const std::string d5_2 =
    "2026-05-12T10:20:02+02:00,D5,2,50,0,os,C,3,0,4,2.5,3,3.500,4.000,"
    "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e02,1042,2,JD,0.45\r\n";
// D5 n° 2 as a catch-up writes it from ESSAI.QRD, under an id of its own.
const std::string d5_2_rattrapage = ",D5,2,50,0,,,,,,,,,,0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0a,,,,\r\n";
const std::string d5_2_rattrapage_bis = ",D5,2,50,0,,,,,,,,,,0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0b,,,,\r\n";

struct resultat {
    int statut;
    std::string sortie, erreurs;
};

resultat exporter(const std::string& journal, const std::string& arguments) {
    const std::string d = dossier_temporaire("zelmorin-lignes-");
    if (d.empty()) return {-1, {}, {}};
    std::ofstream(d + "/ESSAI.CSV", std::ios::binary) << journal;
    const std::string commande = "cd '" + d + "' && '" ZELMORIN_PROGRAMME "' export --station=p " +
                                 arguments + " >sortie 2>erreurs </dev/null";
    const int r = std::system(commande.c_str());
    std::ifstream s(d + "/sortie", std::ios::binary), e(d + "/erreurs", std::ios::binary);
    resultat res{WIFEXITED(r) ? WEXITSTATUS(r) : -1,
                 {std::istreambuf_iterator<char>(s), {}},
                 {std::istreambuf_iterator<char>(e), {}}};
    std::filesystem::remove_all(d);
    return res;
}

// A NUL, a lone CR and other control bytes in a designation reach no
// export raw: each is written U+FFFD, and stderr names the line.
TEST(ExportLignes, AucunCaractereDeControleBrut) {
    const std::string designation = std::string("\"a\0b\rc\x01\x7f", 8) + "d\"";
    const std::string journal =
        entete + "2026-05-12T10:15:02+02:00,D5,1,50,0," + designation +
        ",C,3,0,4,2.5,3,3.500,4.000,0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e01,1042,2,JD,0.42\r\n";
    const std::string remplacee = "a\uFFFDb\uFFFDc\uFFFD\uFFFDd";
    const struct {
        const char* format;
        bool montre;  // the designation is in the output
    } formats[] = {
        {"geojson", true}, {"csv", true}, {"tableur", true}, {"svg", true}, {"coupe", false}, {"qrd", false},
    };
    for (const auto& f : formats) {
        const resultat r = exporter(journal, std::string("--format=") + f.format);
        EXPECT_EQ(r.statut, 0) << f.format << r.erreurs;
        EXPECT_NE(r.erreurs.find("« ESSAI.CSV », ligne 2 : caractère de contrôle dans « designation », écrit "
                                 "« \uFFFD »."),
                  std::string::npos)
            << f.format << r.erreurs;
        EXPECT_FALSE(r.sortie.empty()) << f.format;
        for (std::size_t i = 0; i < r.sortie.size(); ++i) {
            const auto c = static_cast<unsigned char>(r.sortie[i]);
            const bool fin_de_ligne =
                c == '\n' || (c == '\r' && i + 1 < r.sortie.size() && r.sortie[i + 1] == '\n');
            ASSERT_TRUE(c >= 0x20 || c == '\t' || fin_de_ligne)
                << f.format << " : octet " << int(c) << " en " << i;
            ASSERT_NE(c, 0x7F) << f.format;
        }
        if (f.montre) {
            EXPECT_NE(r.sortie.find(remplacee), std::string::npos) << f.format << "\n" << r.sortie;
        }
    }
}

// Two lines for one record in one journal, one of them a catch-up without
// readings under an id of its own: the find counts once, with its
// readings, and stderr says which lines were merged.
TEST(ExportLignes, DeuxLignesPourUneFiche) {
    const struct {
        const char* nom;
        std::string journal;
        const char* dit;
        const char* gardee;  // in the CSV, once
    } cas[] = {
        {"rattrapage_puis_ligne_entiere", entete + d5_2_rattrapage + d5_1 + d5_2,
         "« ESSAI.CSV », ligne 2 sans mesures (ajoutée d'après ESSAI.QRD) fondue dans la ligne 4, qui a ses "
         "mesures : D5 n° 2 compte pour un objet.\n",
         ",D5,2,50,0,os,"},
        {"ligne_entiere_puis_rattrapage", entete + d5_1 + d5_2 + d5_2_rattrapage,
         "« ESSAI.CSV », ligne 4 sans mesures (ajoutée d'après ESSAI.QRD) fondue dans la ligne 3, qui a ses "
         "mesures : D5 n° 2 compte pour un objet.\n",
         ",D5,2,50,0,os,"},
        {"deux_rattrapages", entete + d5_1 + d5_2_rattrapage + d5_2_rattrapage_bis,
         "« ESSAI.CSV », ligne 4 sans mesures fondue dans la ligne 3, sans mesures elle aussi : D5 n° 2 "
         "compte "
         "pour un objet.\n",
         ",D5,2,50,0,,"},
    };
    for (const auto& c : cas) {
        for (const char* format : {"--format=csv", "--format=geojson"}) {
            const resultat r = exporter(c.journal, format);
            EXPECT_EQ(r.statut, 0) << c.nom << format;
            EXPECT_NE(r.erreurs.find(std::string("zelmorin export : ") + c.dit), std::string::npos)
                << c.nom << format << "\n"
                << r.erreurs;
            // Only the kept line may be said to have no place.
            EXPECT_EQ(r.erreurs.find("ligne 2 ignorée"), std::string::npos) << c.nom << format << r.erreurs;
            EXPECT_EQ(r.erreurs.find("ligne 4 ignorée"), std::string::npos) << c.nom << format << r.erreurs;
            if (format[9] != 'c') continue;
            std::size_t d5_2 = 0;
            for (std::size_t p = 0; (p = r.sortie.find(",D5,2,", p)) != std::string::npos; ++p) ++d5_2;
            EXPECT_EQ(d5_2, 1u) << c.nom << "\n" << r.sortie;
            EXPECT_NE(r.sortie.find(c.gardee), std::string::npos) << c.nom << "\n" << r.sortie;
        }
    }
    // Two whole finds under one label are two finds, as before.
    std::string autre = d5_2;
    autre.replace(autre.find("9e02"), 4, "9e03");
    const resultat r = exporter(entete + d5_2 + autre, "--format=csv");
    EXPECT_EQ(std::count(r.sortie.begin(), r.sortie.end(), '\n'), 3) << r.sortie;
    EXPECT_EQ(r.erreurs.find("fondue"), std::string::npos) << r.erreurs;
}

// A day with its mistakes mended (F5): D5 n° 2 measured again in its
// square, D5 n° 3 measured again into E3 (its old label withdrawn, E3 n° 1
// a find of its own), D5 n° 1's designation corrected.
const std::string entete_etat = entete.substr(0, entete.size() - 2) + ",etat,motif,par\r\n";
const std::string journal_change =
    entete_etat +
    "2026-05-13T09:00:00+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-b6c1-"
    "cc9436b5c001,1042,2,JD,0.42,,,\r\n"
    "2026-05-13T09:05:00+02:00,D5,2,6,53,os,C,3,0,4,1.81,2.89,3.060,4.533,5500954b-2b78-4d66-b6c1-"
    "cc9436b5c002,1042,2,JD,0.3,,,\r\n"
    "2026-05-13T09:10:00+02:00,D5,3,26,54,silex,C,3,0,4,1.93,3.47,3.265,4.542,5500954b-2b78-4d66-b6c1-"
    "cc9436b5c003,1042,2,JD,0.3,,,\r\n"
    "2026-05-13T09:30:00+02:00,D5,2,35,22,os,C,3,0,4,2.23,3.06,3.355,4.229,5500954b-2b78-4d66-b6c1-"
    "cc9436b5c002,1042,2,JD,0.3,remesuré,branche mal lue,MB\r\n"
    "2026-05-13T09:40:00+02:00,E3,1,48,98,silex,C,3,0,4,3.91,3.29,4.484,2.980,5500954b-2b78-4d66-b6c1-"
    "cc9436b5c004,1042,2,JD,0.3,,,\r\n"
    "2026-05-13T09:40:00+02:00,D5,3,26,54,silex,C,3,0,4,1.93,3.47,3.265,4.542,5500954b-2b78-4d66-b6c1-"
    "cc9436b5c003,1042,2,JD,0.3,retiré,remesuré : devient E3 n° 1,MB\r\n"
    "2026-05-13T09:50:00+02:00,D5,1,50,0,tesson "
    "décoré,C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-b6c1-cc9436b5c001,1042,2,JD,0.42,corrigé,"
    "désignation,MB\r\n";

// One find's line written twice or more under its id (a write the
// recorder was unsure of, written again): every output is the one the
// journal gives with the line once, and stderr says which lines were
// merged. A change (F5) still stands over a line written again after it.
TEST(ExportLignes, UneLigneEcritePlusieursFois) {
    const std::string d5_2_change =
        "2026-05-13T09:05:00+02:00,D5,2,6,53,os,C,3,0,4,1.81,2.89,3.060,4.533,5500954b-2b78-4d66-b6c1-"
        "cc9436b5c002,1042,2,JD,0.3,,,\r\n";
    const struct {
        const char* nom;
        std::string journal, une_fois;
        const char* dit;
    } cas[] = {
        {"deux_fois", entete + d5_1 + d5_2 + d5_2, entete + d5_1 + d5_2,
         "« ESSAI.CSV », ligne 3 fondue dans la ligne 4, de même id (une ligne écrite deux fois) : D5 n° 2 "
         "compte pour un objet.\n"},
        {"trois_fois", entete + d5_1 + d5_2 + d5_2 + d5_2, entete + d5_1 + d5_2,
         "« ESSAI.CSV », lignes 3 et 4 fondues dans la ligne 5, de même id (une ligne écrite plusieurs fois) "
         ": D5 n° 2 compte pour un objet.\n"},
        {"cinq_fois", entete + d5_1 + d5_2 + d5_2 + d5_2 + d5_2 + d5_2, entete + d5_1 + d5_2,
         "« ESSAI.CSV », lignes 3, 4, 5 et 1 autre fondues dans la ligne 7, de même id (une ligne écrite "
         "plusieurs fois) : D5 n° 2 compte pour un objet.\n"},
        {"apres_un_changement", journal_change + d5_2_change, journal_change,
         "« ESSAI.CSV », ligne 3 fondue dans la ligne 9, de même id (une ligne écrite deux fois) : D5 n° 2 "
         "compte pour un objet.\n"},
    };
    for (const auto& c : cas) {
        for (const char* format : {"geojson", "csv", "tableur", "svg", "coupe", "qrd"}) {
            const std::string option = std::string("--format=") + format;
            const resultat r = exporter(c.journal, option), attendu = exporter(c.une_fois, option);
            EXPECT_EQ(r.statut, 0) << c.nom << format << r.erreurs;
            EXPECT_EQ(r.sortie, attendu.sortie) << c.nom << format;
            EXPECT_EQ(r.erreurs, "zelmorin export : " + std::string(c.dit) + attendu.erreurs)
                << c.nom << format;
        }
    }

    // --historique gives every line, the last one standing.
    const resultat csv = exporter(entete + d5_1 + d5_2 + d5_2, "--format=csv --historique");
    EXPECT_NE(csv.sortie.find(",p,2,oui,"), std::string::npos) << csv.sortie;
    EXPECT_NE(csv.sortie.find(",p,3,non,"), std::string::npos) << csv.sortie;
    EXPECT_NE(csv.sortie.find(",p,4,oui,"), std::string::npos) << csv.sortie;
    const resultat geojson = exporter(entete + d5_1 + d5_2 + d5_2, "--format=geojson --historique");
    EXPECT_NE(geojson.sortie.find("\"ligne\":3,\"actuel\":false"), std::string::npos) << geojson.sortie;
    EXPECT_NE(geojson.sortie.find("\"ligne\":4,\"actuel\":true"), std::string::npos) << geojson.sortie;

    // A journal from before the id column: two lines alike are two finds.
    const std::string entete_sans_id = entete.substr(0, entete.find(",id,")) + "\r\n";
    const std::string ancienne = d5_1.substr(0, d5_1.find(",0f0e")) + "\r\n";
    const resultat sans_id = exporter(entete_sans_id + ancienne + ancienne, "--format=csv");
    EXPECT_EQ(std::count(sans_id.sortie.begin(), sans_id.sortie.end(), '\n'), 3) << sans_id.sortie;
    EXPECT_EQ(sans_id.erreurs.find("fondue"), std::string::npos) << sans_id.erreurs;

    // Many finds written twice: the first few said, then how many more.
    std::string beaucoup = entete;
    for (int i = 0; i < 14; ++i) {
        std::string l = d5_1;
        l.replace(l.find(",1,50,"), 6, "," + std::to_string(i + 1) + ",50,");
        l.replace(l.find("9e01"), 4, std::to_string(1000 + i));
        beaucoup += l + l;
    }
    const resultat b = exporter(beaucoup, "--format=csv");
    EXPECT_EQ(std::count(b.sortie.begin(), b.sortie.end(), '\n'), 15) << b.sortie;
    std::size_t dites = 0;
    for (std::size_t p = 0; (p = b.erreurs.find(" fondue dans ", p)) != std::string::npos; ++p) ++dites;
    EXPECT_EQ(dites, 10u) << b.erreurs;
    EXPECT_NE(b.erreurs.find("zelmorin export : ... et 4 autres objets dont une ligne est écrite plusieurs "
                             "fois sous son id, chacun compté pour un objet.\n"),
              std::string::npos)
        << b.erreurs;
}

// Each output gives each find once, as its latest line says, withdrawn
// finds left out and counted; --historique gives every line.
TEST(ExportLignes, ObjetsTelsQuIlsSontMaintenant) {
    const resultat csv = exporter(journal_change, "--format=csv");
    EXPECT_EQ(csv.statut, 0) << csv.erreurs;
    EXPECT_EQ(
        csv.sortie,
        "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,"
        "diagonale,branche,est,nord,id,us,decapage,fouilleur,profondeur,etat,motif,par,station,e,n,z\r\n"
        "2026-05-13T09:30:00+02:00,D5,2,35,22,os,C,3,0,4,2.23,3.06,3.355,4.229,5500954b-2b78-4d66-b6c1-"
        "cc9436b5c002,1042,2,JD,0.3,remesuré,branche mal lue,MB,p,3.355,4.229,-0.300\r\n"
        "2026-05-13T09:40:00+02:00,E3,1,48,98,silex,C,3,0,4,3.91,3.29,4.484,2.980,5500954b-2b78-4d66-b6c1-"
        "cc9436b5c004,1042,2,JD,0.3,,,,p,4.484,2.980,-0.300\r\n"
        "2026-05-13T09:50:00+02:00,D5,1,50,0,tesson décoré,C,3,0,4,2.5,3,3.500,4.000,5500954b-2b78-4d66-"
        "b6c1-cc9436b5c001,1042,2,JD,0.42,corrigé,désignation,MB,p,3.500,4.000,-0.420\r\n");
    EXPECT_EQ(csv.erreurs,
              "zelmorin export : 1 objet retiré (F5) laissé de côté ; --historique donne chaque ligne du "
              "journal.\n");
    for (const char* format : {"geojson", "tableur", "svg", "coupe"}) {
        const resultat r = exporter(journal_change, std::string("--format=") + format);
        EXPECT_EQ(r.statut, 0) << format << r.erreurs;
        EXPECT_NE(r.erreurs.find("1 objet retiré (F5) laissé de côté"), std::string::npos)
            << format << r.erreurs;
        EXPECT_EQ(r.sortie.find("tesson<"), std::string::npos) << format;
        EXPECT_EQ(r.sortie.find("\"tesson\""), std::string::npos) << format;
        if (std::string(format) == "geojson") {
            EXPECT_NE(r.sortie.find("\"etat\":\"corrigé\",\"motif\":\"désignation\",\"par\":\"MB\""),
                      std::string::npos)
                << r.sortie;
        }
        if (std::string(format) == "svg") {
            EXPECT_NE(r.sortie.find("1 objet retiré (F5) n'est pas dessiné"), std::string::npos) << r.sortie;
        }
    }

    const resultat h = exporter(journal_change, "--format=csv --historique");
    EXPECT_EQ(h.statut, 0) << h.erreurs;
    EXPECT_EQ(h.erreurs, "");
    EXPECT_NE(h.sortie.find(",par,station,ligne,actuel,e,n,z\r\n"), std::string::npos) << h.sortie;
    const char* lignes[] = {",,,,p,2,non,", ",,,,p,3,non,", ",,,,p,4,non,",
                            ",MB,p,5,oui,", ",,,,p,6,oui,", "retiré,remesuré : devient E3 n° 1,MB,p,7,oui,",
                            ",MB,p,8,oui,"};
    for (const char* l : lignes) EXPECT_NE(h.sortie.find(l), std::string::npos) << l << "\n" << h.sortie;
    EXPECT_EQ(std::count(h.sortie.begin(), h.sortie.end(), '\n'), 8) << h.sortie;

    for (const char* format : {"svg", "coupe", "qrd"}) {
        const resultat r = exporter(journal_change, std::string("--historique --format=") + format);
        EXPECT_EQ(r.statut, 2) << format;
        EXPECT_NE(r.erreurs.find("--historique donne chaque ligne du journal, en geojson, csv ou tableur"),
                  std::string::npos)
            << r.erreurs;
    }
}

// The record file's format, read back by the recorder's own reader: each
// find at its first line's place, X and Y as they now stand, the
// withdrawn one left out.
TEST(ExportLignes, FormatQrdRelu) {
    const resultat r = exporter(journal_change, "--format=qrd");
    EXPECT_EQ(r.statut, 0) << r.erreurs;
    EXPECT_EQ(r.sortie,
              "  1,\t 50,\t  0,\t    D5\r\n  2,\t 35,\t 22,\t    D5\r\n  1,\t 48,\t 98,\t    E3\r\n");
    std::string lues;
    const fiches_lecture::tampon t{r.sortie.data(), r.sortie.size()};
    ASSERT_EQ(fiches_lecture::lire_fiches(fiches_lecture::source_memoire(t, 7), 0, r.sortie.size(),
                                          [&](const registre_numeros::numero_lu* l, std::size_t n) {
                                              for (std::size_t i = 0; i < n; ++i)
                                                  lues += std::string(l[i].carre) + " " +
                                                          std::to_string(l[i].numero) + " (" +
                                                          std::to_string(l[i].xcarre) + ", " +
                                                          std::to_string(l[i].ycarre) + ") ";
                                          }),
              0);
    EXPECT_EQ(lues, "D5 1 (50, 0) D5 2 (35, 22) E3 1 (48, 98) ");
    // A catch-up line is a record too; a label the format cannot hold is said.
    const resultat s = exporter(entete + d5_2_rattrapage +
                                    "2026-05-12T10:15:02+02:00,Q123456789012345678901234567890,1,50,0,x,C,3,"
                                    "0,4,2.5,3,3.500,4.000,0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e05,,,,\r\n",
                                "--format=qrd");
    EXPECT_EQ(s.sortie, "  2,\t 50,\t  0,\t    D5\r\n");
    EXPECT_NE(
        s.erreurs.find(
            "1 objet laissé de côté : son carré ou ses nombres ne s'écrivent pas au format de ESSAI.QRD."),
        std::string::npos)
        << s.erreurs;
}

}  // namespace
