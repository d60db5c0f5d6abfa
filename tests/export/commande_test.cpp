// `zelmorin export` as a user runs it: what reaches stdout and stderr, and
// the exit status, in a directory of its own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

namespace {

const std::string entete =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,"
    "branche,est,nord\r\n";
const std::string d5 = "2026-05-12T10:15:02+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000\r\n";

struct Cas {
    const char* nom;
    const char* arguments;
    std::optional<std::string> journal;  // ESSAI.CSV, absent when empty
    int statut;
    const char* dans_stderr;  // "" : stderr stays empty
    const char* dans_stdout;  // "" : stdout stays empty
};

void PrintTo(const Cas& c, std::ostream* os) {
    *os << c.nom;
}

const Cas cas[] = {
    // Grid metres are no place on Earth: said once.
    {"geojson_par_defaut", "", entete + d5, 0,
     "zelmorin export : ces coordonnées sont des mètres du carroyage, nulle part sur la Terre ; --origin et "
     "--epsg les placent dans le monde.\n",
     "\"FeatureCollection\""},
    {"geojson_sans_epsg", "--origin=1000,2000", entete + d5, 0, "sans --epsg, le GeoJSON ne nomme pas",
     "[1003.500,2004.000]"},
    {"geojson_dans_le_monde", "--origin=1000,2000 --epsg=2154", entete + d5, 0, "", "[1003.500,2004.000]"},
    {"ligne_sans_mesures", "", entete + ",D5,2,40,12,,,,,,,,,\r\n" + d5, 0,
     "« ESSAI.CSV », ligne 2 ignorée : D5 2 n'a pas de mesures (ligne ajoutée d'après ESSAI.QRD)",
     "\"tesson\""},
    {"dev_zero", "/dev/zero", std::nullopt, 1, "« /dev/zero » n'est pas un journal des objets", ""},
    {"csv", "--format=csv --station=p1", entete + d5, 0, "", ",p1,3.500,4.000\r\n"},
    {"csv_dans_le_monde", "--format csv --origin=1000,2000 --azimuth=90 --station p1", entete + d5, 0, "",
     ",p1,1004.000,1996.500\r\n"},
    {"svg", "--format=svg --azimuth=12", entete + d5, 0, "", "</svg>"},
    {"journal_nomme_apres_les_options", "--format=csv autre.csv", std::nullopt, 1, "« autre.csv »", ""},
    {"ligne_abimee_nommee", "", entete + "x,y\r\n" + d5, 0,
     "« ESSAI.CSV », ligne 2 ignorée : 2 champs au lieu de 14", "\"tesson\""},
    {"journal_absent", "", std::nullopt, 1,
     "impossible de lire le journal « ESSAI.CSV » : fichier introuvable", ""},
    {"journal_vide", "", std::string(), 1, "est vide", ""},
    {"entete_etranger", "", "  1,\t 50,\t  0,\t    D5\r\n", 1, "n'est pas un journal des objets", ""},
    {"aucune_ligne_valide", "", entete + "x\r\n", 1, "aucun objet lisible", ""},
    {"entete_seul", "", entete, 1, "aucun objet lisible", ""},
    {"option_inconnue", "--couleur=rouge", entete + d5, 2, "option inconnue « --couleur=rouge »", ""},
    {"option_courte_inconnue", "-x", entete + d5, 2, "option inconnue « -x »", ""},
    {"dossier_apres_export", "-C .", entete + d5, 2,
     "(-C) se donne avant export, comme « zelmorin -C DOSSIER export »", ""},
    {"dossier_long_apres_export", "--directory=.", entete + d5, 2, "avant export", ""},
    {"valeur_manquante", "--origin", entete + d5, 2, "« --origin » attend une valeur", ""},
    {"format_inconnu", "--format=kml", entete + d5, 2, "format inconnu « kml »", ""},
    {"origine_incomplete", "--origin=652000", entete + d5, 2, "--origin attend deux nombres E,N", ""},
    {"origine_non_finie", "--origin=inf,3", entete + d5, 2, "--origin attend deux nombres E,N", ""},
    {"origine_demesuree", "--origin=1,1e300", entete + d5, 2, "au-delà de 10^9 m", ""},
    {"azimut_non_nombre", "--origin=0,0 --azimuth=nord", entete + d5, 2, "--azimuth attend un angle", ""},
    {"epsg_negatif", "--origin=0,0 --epsg=-4326", entete + d5, 2, "--epsg attend un code EPSG", ""},
    {"epsg_sans_origine", "--epsg=2154", entete + d5, 2, "--epsg demande --origin", ""},
    {"azimut_sans_origine", "--azimuth=30", entete + d5, 2, "--azimuth demande --origin", ""},
    {"station_vide", "--station=", entete + d5, 2, "--station attend un nom", ""},
    {"deux_journaux", "a.csv b.csv", entete + d5, 2, "un seul journal", ""},
    {"aide", "--help", std::nullopt, 0, "", "--epsg=CODE"},
    // A file name is shown with its control characters as "?", never sent to the terminal.
    {"nom_avec_echappement", "\"$(printf 'a\\033[2Jb.csv')\"", std::nullopt, 1,
     "impossible de lire le journal « a?[2Jb.csv »", ""},
};

class Commande : public testing::TestWithParam<Cas> {
protected:
    void SetUp() override {
        std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
        ASSERT_NE(mkdtemp(modele.data()), nullptr);
        dossier = modele;
    }
    void TearDown() override { std::filesystem::remove_all(dossier); }

    static std::string contenu(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    std::filesystem::path dossier;
};

TEST_P(Commande, SortieMessagesEtStatut) {
    const Cas& c = GetParam();
    if (c.journal) std::ofstream(dossier / "ESSAI.CSV", std::ios::binary) << *c.journal;
    const std::string commande = "cd '" + dossier.string() + "' && '" ZELMORIN_PROGRAMME "' export " +
                                 c.arguments + " >sortie 2>erreurs </dev/null";
    int r = std::system(commande.c_str());
    ASSERT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), c.statut);
    const std::string sortie = contenu(dossier / "sortie"), erreurs = contenu(dossier / "erreurs");
    if (*c.dans_stderr == '\0') {
        EXPECT_EQ(erreurs, "");
    } else {
        EXPECT_NE(erreurs.find(c.dans_stderr), std::string::npos) << erreurs;
    }
    if (*c.dans_stdout == '\0') {
        EXPECT_EQ(sortie, "");
    } else {
        EXPECT_NE(sortie.find(c.dans_stdout), std::string::npos) << sortie;
    }
    // A usage error shows the usage line.
    if (c.statut == 2) {
        EXPECT_NE(erreurs.find("usage : zelmorin export"), std::string::npos);
    }
}

// The help fits an 80-column terminal.
TEST(CommandeSortie, AideEnQuatreVingtsColonnes) {
    const std::string commande = "'" ZELMORIN_PROGRAMME "' export --help";
    std::FILE* f = popen(commande.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char ligne[512];
    int lignes = 0;
    while (std::fgets(ligne, sizeof ligne, f)) {
        ++lignes;
        std::size_t colonnes = 0;
        for (const char* c = ligne; *c && *c != '\n'; ++c)
            colonnes += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
        EXPECT_LE(colonnes, 80u) << ligne;
    }
    EXPECT_EQ(pclose(f), 0);
    EXPECT_GT(lignes, 10);
}

// A full disk is not a success.
TEST(CommandeSortie, SortieImpossibleAEcrire) {
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    std::ofstream(modele + "/ESSAI.CSV", std::ios::binary) << entete << d5;
    const std::string commande =
        "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export >/dev/full 2>erreurs";
    int r = std::system(commande.c_str());
    std::ifstream f(modele + "/erreurs");
    const std::string erreurs{std::istreambuf_iterator<char>(f), {}};
    std::filesystem::remove_all(modele);
    ASSERT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), 1);
    EXPECT_NE(erreurs.find("impossible d'écrire la sortie : disque plein"), std::string::npos) << erreurs;
}

// A station appending its line while the journal is exported: the line is
// read whole once written, never as the part that was there so far.
TEST(CommandeSortie, LigneEnCoursDEcritureLueEntiere) {
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    const std::string chemin = modele + "/ESSAI.CSV";
    const std::string ligne = "2026-05-12T10:15:02+02:00,D5,2,50,25,tesson,C,3,0,4,2.5,3,3.500,14.250\r\n";
    const std::size_t coupe = ligne.find("14.2") + 4;
    const int fd = open(chemin.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The writer's lock, held from the first byte of its line to its sync.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const std::string debut = entete + d5 + ligne.substr(0, coupe);
    ASSERT_EQ(write(fd, debut.data(), debut.size()), static_cast<ssize_t>(debut.size()));
    const std::string commande =
        "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export --format=csv >sortie 2>erreurs </dev/null";
    auto exporte = std::async(std::launch::async, [&] { return std::system(commande.c_str()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string reste = ligne.substr(coupe);
    ASSERT_EQ(write(fd, reste.data(), reste.size()), static_cast<ssize_t>(reste.size()));
    ASSERT_EQ(flock(fd, LOCK_UN), 0);
    const int r = exporte.get();
    close(fd);
    std::ifstream f(modele + "/sortie", std::ios::binary);
    const std::string sortie{std::istreambuf_iterator<char>(f), {}};
    std::filesystem::remove_all(modele);
    ASSERT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), 0);
    EXPECT_NE(sortie.find(",3.500,14.250,"), std::string::npos) << sortie;
    EXPECT_EQ(sortie.find("14.200"), std::string::npos) << sortie;
}

// The plan reads its journal three times: from a pipe, it says so before
// anything is written.
TEST(CommandeSortie, PlanDUnTube) {
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    const std::string tube = modele + "/tube";
    ASSERT_EQ(mkfifo(tube.c_str(), 0600), 0);
    std::thread ecrivain([&] { std::ofstream(tube, std::ios::binary) << entete << d5; });
    const int r =
        std::system(("cd '" + modele +
                     "' && '" ZELMORIN_PROGRAMME "' export --format=svg tube >sortie 2>erreurs </dev/null")
                        .c_str());
    ecrivain.join();
    std::ifstream e(modele + "/erreurs");
    const std::string erreurs{std::istreambuf_iterator<char>(e), {}};
    EXPECT_TRUE(WIFEXITED(r) && WEXITSTATUS(r) == 1) << r;
    EXPECT_NE(erreurs.find("le plan lit le journal plusieurs fois, et « tube » ne se relit pas (un tube ?)"),
              std::string::npos)
        << erreurs;
    EXPECT_EQ(std::filesystem::file_size(modele + "/sortie"), 0u);
    std::filesystem::remove_all(modele);
}

// The export streams: a journal far larger than the memory it may use is
// exported whole in every format, and a line with no end, however long,
// is a damaged line, said in French, never an abort.
TEST(CommandeSortie, MemoireBorneeQuelleQueSoitLaTailleDuJournal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    {
        std::ofstream f(modele + "/ESSAI.CSV", std::ios::binary);
        f << entete;
        for (int i = 0; i < 600000; ++i) f << d5;  // 43 MB
        std::ofstream g(modele + "/sans_fin.csv", std::ios::binary);
        g << entete << std::string(60 << 20, 'a');
        // Every find kept in the row above by the 10 cm rule, and
        // hand-edited labels that no square has: the plan keeps none.
        std::ofstream h(modele + "/notes.csv", std::ios::binary);
        h << entete;
        for (int i = 0; i < 400000; ++i)
            h << "2026-05-12T10:15:02+02:00,F3,1,3,4,silex,C,3,0,4,5.0625,3,5.037,1.950\r\n";
        std::ofstream k(modele + "/etiquettes.csv", std::ios::binary);
        k << entete;
        for (int i = 0; i < 12000; ++i)
            k << "2026-05-12T10:15:02+02:00," << std::string(3500, 'Q') << i
              << ",1,50,0,x,C,3,0,4,2.5,3,3.500,4.000\r\n";
    }
    auto lancer = [&](const std::string& arguments) {
        const std::string commande = "cd '" + modele +
                                     "' && ulimit -v 40000 && '" ZELMORIN_PROGRAMME "' export " + arguments +
                                     " 2>erreurs | wc -l >lignes; exit \\${PIPESTATUS[0]}";
        const int r = std::system(("bash -c \"" + commande + "\"").c_str());
        std::ifstream e(modele + "/erreurs"), l(modele + "/lignes");
        return std::tuple{WIFEXITED(r) ? WEXITSTATUS(r) : -1,
                          std::string{std::istreambuf_iterator<char>(e), {}},
                          std::string{std::istreambuf_iterator<char>(l), {}}};
    };
    for (const char* format : {"--format=csv", "--format=geojson --origin=1,2 --epsg=2154", "--format=svg"}) {
        const auto [statut, erreurs, lignes] = lancer(format);
        EXPECT_EQ(statut, 0) << format << erreurs;
        if (std::string(format) != "--format=svg") {
            EXPECT_EQ(erreurs, "") << format;
            EXPECT_GE(std::stol(lignes), 600000) << format;
        } else {
            // 600,000 finds at one spot: what the page cannot hold is said.
            EXPECT_NE(erreurs.find("le plan n'a pas la place de montrer le numéro ou la désignation de "),
                      std::string::npos)
                << erreurs;
        }
    }
    for (const char* journal : {"notes.csv", "etiquettes.csv"}) {
        const auto [statut, erreurs, lignes] = lancer(std::string("--format=svg ") + journal);
        EXPECT_EQ(statut, 0) << journal << erreurs.substr(0, 300);
        EXPECT_GE(std::stol(lignes), 20) << journal;
    }
    const auto [statut, erreurs, lignes] = lancer("sans_fin.csv");
    EXPECT_EQ(statut, 1);
    EXPECT_NE(erreurs.find("ligne 2 ignorée : plus de 4096 octets, ligne abîmée"), std::string::npos)
        << erreurs;
    EXPECT_NE(erreurs.find("aucun objet lisible"), std::string::npos) << erreurs;
    std::filesystem::remove_all(modele);
}

INSTANTIATE_TEST_SUITE_P(Cas, Commande, testing::ValuesIn(cas),
                         [](const auto& i) { return std::string(i.param.nom); });

}  // namespace
