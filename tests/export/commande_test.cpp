// `zelmorin export` as a user runs it: what reaches stdout and stderr, and
// the exit status, in a directory of its own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "export/export.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>

#include "tests/fichiers_test.h"

namespace {

// Fourteen columns, the count the tool names when a line is damaged (« 2 champs au lieu de 14 »).
// The CRLF is part of the string, and the variants with more columns cut those two bytes with
// size() - 2 before appending.
const std::string entete =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,"
    "branche,est,nord\r\n";
// The find behind many of the expected values. Its est and nord agree with its square and
// position: D gives 3 whole metres and x=50 adds 0.50, row 5 gives 4 and y=0 adds nothing, hence
// 3.500,4.000.
const std::string d5 = "2026-05-12T10:15:02+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000\r\n";
// The same find in a journal with the context, 0.42 m below the zero plane.
const std::string entete_contexte =
    entete.substr(0, entete.size() - 2) + ",id,us,decapage,fouilleur,profondeur\r\n";
// The last field, 0.42, is a depth, so the altitude expected is 100 - 0.42 = 99.580 with
// --zero=100 and -0.420 without --zero. The identifier has 36 characters, which the memory test
// relies on to swap its last group.
const std::string d5_z =
    d5.substr(0, d5.size() - 2) + ",0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,1042,2,JD,0.42\r\n";

// One run of the command and what it must give. journal tells two states apart: std::nullopt
// writes no file at all, as in journal_absent, while an engaged empty string writes a file of zero
// bytes, as in journal_vide. The two expected texts are fragments to be found in the output,
// except that an empty one demands an empty output.
struct Cas {
    const char* nom;
    const char* arguments;
    std::optional<std::string> journal;  // ESSAI.CSV, absent when empty
    int statut;
    const char* dans_stderr;  // "" : stderr stays empty
    const char* dans_stdout;  // "" : stdout stays empty
};

// GoogleTest finds this by argument-dependent lookup when it prints a failing parameter, so it has
// to stay in the namespace of Cas; without it the struct would be dumped as bytes.
void PrintTo(const Cas& c, std::ostream* os) {
    *os << c.nom;
}

// arguments go to the shell as they stand, which lets the last case build its file name with
// printf and means a new case must do its own quoting. Status 1 is for journals that yield
// nothing, 2 for misused options. Worked values for d5: --origin=1000,2000 shifts 3.500,4.000 to
// 1003.500,2004.000. With --azimuth=90 nord runs along E and est along minus N, so E is 1000 + 4 =
// 1004.000 and N is 2000 - 3.5 = 1996.500.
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
    {"option_inconnue", "--couleur=rouge", entete + d5, 2, "option inconnue « --couleur=rouge »", ""},
    {"option_courte_inconnue", "-x", entete + d5, 2, "option inconnue « -x »", ""},
    {"dossier_apres_export", "-C .", entete + d5, 2,
     "(-C) se donne avant export, comme « zelmorin -C DOSSIER export »", ""},
    {"dossier_long_apres_export", "--directory=.", entete + d5, 2, "avant export", ""},
    {"valeur_manquante", "--origin", entete + d5, 2, "« --origin » attend une valeur", ""},
    {"format_inconnu", "--format=kml", entete + d5, 2, "format inconnu « kml »", ""},
    {"origine_incomplete", "--origin=652000", entete + d5, 2, "--origin attend deux nombres E,N", ""},
    {"origine_non_finie", "--origin=inf,3", entete + d5, 2, "--origin attend deux nombres E,N", ""},
    {"origine_demesuree", "--origin=1,2000000000", entete + d5, 2, "au-delà de 10^9 m", ""},
    // An exponent would hide a decimal comma ("1e3,5" is "1000,5"): refused, and said.
    {"origine_exposant", "--origin=1e3,5", entete + d5, 2,
     "--origin attend des nombres écrits sans exposant, 1000 et non 1e3 (reçu « 1e3,5 »).", ""},
    {"origine_plus_virgule_decimale", "--origin=+652310,5", entete + d5, 2, "se lit E +652310, N 5", ""},
    {"origine_signe_plus", "--origin=+1000.5,+5 --format=csv", entete + d5, 0, "", ",1004.000,9.000\r\n"},
    // A French decimal comma is refused, never read as the next number.
    {"origine_virgule_decimale", "--origin=652310,5", entete + d5, 2,
     "--origin « 652310,5 » se lit E 652310, N 5 : séparez E et N par une virgule et écrivez les décimales "
     "avec un point, comme --origin=652310.5,6862415.25 ; pour N = 5, écrivez --origin=652310,5.0.",
     ""},
    {"origine_quatre_nombres", "--origin=652310,5,6862415,25", entete + d5, 2,
     "séparez E et N par une virgule et écrivez les décimales avec un point", ""},
    {"origine_n_voulu", "--origin=652310,5.0 --format=csv", entete + d5, 0, "", ",652313.500,9.000\r\n"},
    {"origine_locale", "--origin=0,0 --format=csv", entete + d5, 0, "", ",3.500,4.000\r\n"},
    {"origine_suivie_de_texte", "--origin=652310.5,6862415m", entete + d5, 2,
     "--origin attend deux nombres E,N", ""},
    {"azimut_virgule_decimale", "--origin=0,0 --azimuth=23,5", entete + d5, 2,
     "--azimuth attend un angle de -360 à 360 degrés, les décimales après un point", ""},
    {"azimut_demesure", "--origin=0,0 --azimuth=400", entete + d5, 2,
     "--azimuth : 400 degrés, c'est plus d'un tour ; donnez un angle de -360 à 360 degrés.", ""},
    {"azimut_exposant", "--origin=0,0 --azimuth=1e6", entete + d5, 2,
     "--azimuth attend un nombre écrit sans exposant", ""},
    {"azimut_signe_plus", "--format=svg --azimuth=+12", entete + d5, 0, "", "</svg>"},
    {"azimut_double_signe", "--format=svg --azimuth=+-12", entete + d5, 2, "--azimuth attend un angle", ""},
    {"azimut_non_nombre", "--origin=0,0 --azimuth=nord", entete + d5, 2, "--azimuth attend un angle", ""},
    {"epsg_virgule", "--origin=0,0 --epsg=2154,0", entete + d5, 2, "sans point ni virgule", ""},
    {"epsg_demesure", "--origin=0,0 --epsg=99999999999", entete + d5, 2, "--epsg attend un code EPSG", ""},
    {"epsg_negatif", "--origin=0,0 --epsg=-4326", entete + d5, 2, "--epsg attend un code EPSG", ""},
    {"epsg_sans_origine", "--epsg=2154", entete + d5, 2, "--epsg demande --origin", ""},
    // The depth: a third coordinate, the altitude with --zero; the section.
    {"geojson_3d", "--zero=100 --origin=0,0 --epsg=2154", entete_contexte + d5_z, 0, "",
     "\"coordinates\":[3.500,4.000,99.580]"},
    {"geojson_3d_sous_le_zero", "--origin=0,0 --epsg=2154", entete_contexte + d5_z, 0, "",
     "[3.500,4.000,-0.420]"},
    {"csv_z", "--format=csv --station=p1 --zero=100", entete_contexte + d5_z, 0, "",
     ",1042,2,JD,0.42,p1,3.500,4.000,99.580\r\n"},
    {"tableur_z", "--format=tableur --station=p1 --zero=100", entete_contexte + d5_z, 0, "",
     ";\u20601042;\u20602;JD;0,42;p1;3,500;4,000;99,580\r\n"},  // typed texts stay texts
    {"zero_non_nombre", "--zero=haut", entete_contexte + d5_z, 2, "--zero attend une altitude", ""},
    {"coupe", "--format=coupe --bande=5", entete_contexte + d5_z, 0, "", "Coupe des objets"},
    {"coupe_sans_profondeur", "--format=coupe", entete + d5, 1,
     "aucun objet de « ESSAI.CSV » n'a de profondeur : pas de coupe", ""},
    {"coupe_hors_de_la_bande", "--format=coupe --bande=1-4", entete_contexte + d5_z, 1,
     "n'a de profondeur dans la bande --bande=1-4", ""},
    // Any row the squares can hold, those below row 0 by their sign.
    {"bande_sous_la_rangee_0", "--format=coupe --bande=-3--1", entete_contexte + d5_z, 1,
     "n'a de profondeur dans la bande --bande=-3--1 : pas de coupe", ""},
    {"bande_vide", "--format=coupe --bande=", entete_contexte + d5_z, 2,
     "--bande= refusée : elle est vide. Avec --axe=est (par défaut), la bande se donne par une rangée ou "
     "deux "
     "séparées d'un tiret, comme --bande=4-5 ; les rangées sous la rangée 0, que le journal écrit sans "
     "signe, "
     "se comptent -1, -2…, comme --bande=-2-0.\n",
     ""},
    {"bande_de_colonnes_le_long_de_l_est", "--format=coupe --bande=C-D", entete_contexte + d5_z, 2,
     "--bande=C-D refusée : « C » est une colonne (pour une bande de colonnes, --axe=nord).", ""},
    {"bande_d_une_autre_coupe", "--format=coupe --axe=nord --bande=4", entete_contexte + d5_z, 2,
     "--bande=4 refusée : « 4 » est une rangée (pour une bande de rangées, --axe=est). Avec --axe=nord, la "
     "bande se donne par une colonne ou deux séparées d'un tiret, comme --bande=C-D.\n",
     ""},
    {"bande_hors_du_carroyage", "--format=coupe --bande=0-2000000", entete_contexte + d5_z, 2,
     "la rangée 2000000 est à plus de 1000 km du carré A1, où aucun objet du journal ne peut être.", ""},
    {"axe_sans_coupe", "--axe=nord", entete_contexte + d5_z, 2,
     "--axe et --bande sont des options de la coupe", ""},
    {"coupe_exageree", "--format=coupe --exageration=5", entete_contexte + d5_z, 0, "",
     "(exagération verticale ×5)"},
    {"exageration_refusee", "--format=coupe --exageration=0.5", entete_contexte + d5_z, 2,
     "--exageration attend un nombre de 1 à 100", ""},
    {"exageration_sans_coupe", "--exageration=5", entete_contexte + d5_z, 2,
     "--exageration est une option de la coupe", ""},
    {"plan_a_l_echelle", "--format=svg --echelle=100", entete + d5, 0, "", "Échelle 1:100 sur une page A4"},
    {"plan_trop_grand_pour_l_echelle", "--format=svg --echelle=2", entete + d5, 0,
     "à 1:2, le plan ne tient pas sur une page A4 : il est dessiné à 1:6.", "celle qui remplit la page A4"},
    {"echelle_sans_plan", "--echelle=50", entete + d5, 2, "--echelle est une option du plan", ""},
    {"azimut_sans_origine", "--azimuth=30", entete + d5, 2, "--azimuth demande --origin", ""},
    {"station_vide", "--station=", entete + d5, 2, "--station attend un nom", ""},
    // Nothing is written when one of several journals cannot be read.
    {"deux_journaux_dont_un_absent", "ESSAI.CSV b.csv", entete + d5, 1,
     "impossible de lire le journal « b.csv »", ""},
    {"un_poste_pour_deux_journaux", "--station=a ESSAI.CSV ESSAI.CSV", entete + d5, 2,
     "un --station par journal, dans leur ordre (2 journaux, 1 --station)", ""},
    {"deux_postes_pour_un_journal", "--station=a --station=b", entete + d5, 2,
     "un --station par journal, dans leur ordre (1 journal, 2 --station)", ""},
    {"aide", "--help", std::nullopt, 0, "", "--epsg=CODE"},
    // A file name is shown with its control characters as "?", never sent to the terminal.
    {"nom_avec_echappement", "\"$(printf 'a\\033[2Jb.csv')\"", std::nullopt, 1,
     "impossible de lire le journal « a?[2Jb.csv »", ""},
};

// Gives each case an empty directory: GoogleTest builds a new fixture object for every parameter,
// so files left by one case cannot reach the next.
class Commande : public testing::TestWithParam<Cas> {
protected:
    void SetUp() override {
        std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
        // mkdtemp replaces the six X in place, so modele holds the real name only after this call
        // and must be a writable string.
        ASSERT_NE(mkdtemp(modele.data()), nullptr);
        dossier = modele;
    }
    // Runs after a failed ASSERT in the test body too, so the directory goes away on that path as
    // well.
    void TearDown() override { std::filesystem::remove_all(dossier); }

    // Binary mode keeps the CR LF pairs that some expected texts contain. A file that is missing
    // reads as an empty string, so absence and emptiness look alike to the caller.
    static std::string contenu(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    std::filesystem::path dossier;
};

TEST_P(Commande, SortieMessagesEtStatut) {
    const Cas& c = GetParam();
    // The temporary stream closes at the end of this statement, which hands over the whole journal
    // before the command starts.
    if (c.journal) std::ofstream(dossier / "ESSAI.CSV", std::ios::binary) << *c.journal;
    // ZELMORIN_PROGRAMME is a string literal joined to its neighbours at compile time. Running
    // inside the directory makes the bare name ESSAI.CSV, in arguments and messages alike, mean
    // this case's journal; the two output files land there too.
    const std::string commande = "cd '" + dossier.string() + "' && '" ZELMORIN_PROGRAMME "' export " +
                                 c.arguments + " >sortie 2>erreurs </dev/null";
    int r = std::system(commande.c_str());
    // std::system gives a wait status rather than an exit code, so WEXITSTATUS means something
    // only once WIFEXITED holds; hence ASSERT here and EXPECT after.
    ASSERT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), c.statut);
    const std::string sortie = contenu(dossier / "sortie"), erreurs = contenu(dossier / "erreurs");
    // An empty expectation is checked for equality. A search for "" would succeed in any output
    // and let an unexpected message through.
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

// The first morning, a journal with its header alone: a valid empty
// collection or table, or a drawing's page, said once.
TEST(CommandeSortie, JourVide) {
    // Kept without a line end so that the station columns can follow. The table has id even when
    // the journal lacks it: cutting at ",us" leaves the fourteen base columns plus id, and the z
    // column goes away with the depth.
    const std::string en_tetes_csv =
        "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,"
        "diagonale,branche,est,nord,id,us,decapage,fouilleur,profondeur";
    // Unlike in the table of Cas, sortie and erreurs are complete outputs here, compared byte for
    // byte, so a second message or a stray blank line fails. The spreadsheet form starts with the
    // UTF-8 byte order mark and has semicolons in place of commas. For the drawings the expected
    // page comes from calling ecrire_svg and ecrire_coupe directly, so the command must write
    // exactly what those functions return.
    struct {
        const char* arguments;
        std::string journal;
        int statut;
        std::string sortie, erreurs;
    } cas[] = {
        {"", entete, 0, "{\"type\":\"FeatureCollection\",\"features\":[\n\n]}\n",
         "zelmorin export : aucun objet dans « ESSAI.CSV » : le GeoJSON est écrit sans objet.\n"},
        {"--origin=1,2 --epsg=2154", entete_contexte, 0,
         "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"urn:ogc:def:"
         "crs:EPSG::2154\"}},\"features\":[\n\n]}\n",
         "zelmorin export : aucun objet dans « ESSAI.CSV » : le GeoJSON est écrit sans objet.\n"},
        {"--format=csv --station=p", entete_contexte, 0, en_tetes_csv + ",station,e,n,z\r\n",
         "zelmorin export : aucun objet dans « ESSAI.CSV » : le tableau est écrit avec ses seuls "
         "en-têtes.\n"},
        {"--format=csv --station=p", entete, 0,
         en_tetes_csv.substr(0, en_tetes_csv.find(",us")) + ",station,e,n\r\n",
         "zelmorin export : aucun objet dans « ESSAI.CSV » : le tableau est écrit avec ses seuls "
         "en-têtes.\n"},
        {"--format=tableur --station=p", entete_contexte, 0,
         "\xEF\xBB\xBF" + std::string(std::regex_replace(en_tetes_csv, std::regex(","), ";")) +
             ";station;e;n;z\r\n",
         "zelmorin export : aucun objet dans « ESSAI.CSV » : le tableau est écrit avec ses seuls "
         "en-têtes.\n"},
        {"--format=csv --station=a --station=b ESSAI.CSV ESSAI.CSV", entete_contexte, 0,
         en_tetes_csv + ",station,e,n,z\r\n",
         "zelmorin export : aucun objet dans ces journaux : le tableau est écrit avec ses seuls en-têtes.\n"},
        // Damaged lines are not an empty day.
        {"--format=csv --station=p", entete + "x\r\n", 1, "",
         "zelmorin export : « ESSAI.CSV », ligne 2 ignorée : 1 champ au lieu de 14.\n"
         "zelmorin export : aucun objet lisible dans « ESSAI.CSV », rien n'est écrit.\n"},
        // The drawings, a page with its frame saying so.
        {"--format=svg --station=p", entete, 0, ecrire_svg({}, {}, "p", "ESSAI.CSV"),
         "zelmorin export : aucun objet dans « ESSAI.CSV » : la page le dit.\n"},
        {"--format=coupe --station=p", entete_contexte, 0, ecrire_coupe({}, {}, "p", "ESSAI.CSV", {}),
         "zelmorin export : aucun objet dans « ESSAI.CSV » : la page le dit.\n"},
    };
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    for (const auto& c : cas) {
        // One directory serves all the cases: each turn truncates ESSAI.CSV, sortie and erreurs,
        // so nothing carries over.
        std::ofstream(modele + "/ESSAI.CSV", std::ios::binary) << c.journal;
        const std::string commande = "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export " + c.arguments +
                                     " >sortie 2>erreurs </dev/null";
        const int r = std::system(commande.c_str());
        std::ifstream so(modele + "/sortie", std::ios::binary), er(modele + "/erreurs", std::ios::binary);
        // -1 stands for an abnormal end; an exit status lies between 0 and 255, so it can match no
        // expected value. The arguments in the message tell which turn of the loop failed.
        EXPECT_EQ(WIFEXITED(r) ? WEXITSTATUS(r) : -1, c.statut) << c.arguments;
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(so), {}), c.sortie) << c.arguments;
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(er), {}), c.erreurs) << c.arguments;
    }
    std::filesystem::remove_all(modele);
}

// --sortie writes the file itself, whole or not at all: written beside its
// name and renamed into place, so that a failed export leaves the older
// file as it was and nothing of its own beside it.
TEST(CommandeSortie, SortieDansUnFichier) {
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    const std::filesystem::path d(modele);
    // One readable find, so the table written by a successful run can be recognised by the station
    // name in its row, p or q.
    std::ofstream(d / "ESSAI.CSV", std::ios::binary) << entete << d5;
    // Returns status, stdout and stderr in that order. sortie and erreurs are created in the same
    // directory as the exported file, which is why fichiers() lists them.
    auto lancer = [&](const std::string& arguments) {
        const std::string commande =
            "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export " + arguments + " >sortie 2>erreurs";
        const int r = std::system(commande.c_str());
        std::ifstream so(d / "sortie", std::ios::binary), er(d / "erreurs", std::ios::binary);
        return std::tuple{WIFEXITED(r) ? WEXITSTATUS(r) : -1,
                          std::string(std::istreambuf_iterator<char>(so), {}),
                          std::string(std::istreambuf_iterator<char>(er), {})};
    };
    auto lire = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    // directory_iterator gives names in no set order, so they are sorted before being compared
    // with a fixed list. The whole list is compared because a temporary file left behind would
    // show up as an extra name.
    auto fichiers = [&] {
        std::vector<std::string> noms;
        for (const auto& e : std::filesystem::directory_iterator(d))
            noms.push_back(e.path().filename().string());
        std::sort(noms.begin(), noms.end());
        return noms;
    };
    {
        const auto [statut, sortie, erreurs] = lancer("--format=csv --station=p --sortie=objets_é.csv");
        EXPECT_EQ(statut, 0) << erreurs;
        EXPECT_EQ(sortie, "");
        EXPECT_NE(lire(d / "objets_é.csv").find(",p,3.500,4.000\r\n"), std::string::npos);
    }
    {
        // Replaced whole, by the short form too: the older file's inode is not written into.
        std::filesystem::create_hard_link(d / "objets_é.csv", d / "ancien");
        // ancien is a second name for the inode written by the first run. A rename gives
        // objets_é.csv a new inode and leaves ancien with station p; writing in place would show q
        // under both names.
        const auto [statut, sortie, erreurs] = lancer("--format=csv --station=q -o objets_é.csv");
        EXPECT_EQ(statut, 0) << erreurs;
        EXPECT_NE(lire(d / "objets_é.csv").find(",q,3.500,4.000\r\n"), std::string::npos);
        EXPECT_NE(lire(d / "ancien").find(",p,3.500,4.000\r\n"), std::string::npos);
        // Removed so that the exact lists of names compared further down hold four entries.
        std::filesystem::remove(d / "ancien");
    }
    // What the failing runs must leave untouched: the table of station q.
    const std::string avant = lire(d / "objets_é.csv");
    // Each entry is a pair of one-element vectors: c[0][0] holds the arguments and c[1][0] a
    // fragment of the expected message. They fail for different reasons: an unreadable journal, a
    // wrong count of stations, an output that is the journal being read, a directory that does not
    // exist, an option without its value.
    const std::vector<std::string> cas_d_echec[][2] = {
        {{"--format=csv -o objets_é.csv absent.csv"}, {"impossible de lire le journal « absent.csv »"}},
        {{"--format=csv --station=a --sortie objets_é.csv ESSAI.CSV ESSAI.CSV"},
         {"un --station par journal"}},
        {{"--format=csv --station=p --sortie=ESSAI.CSV"}, {"--sortie=ESSAI.CSV est le journal lu"}},
        {{"--format=csv --station=p --sortie=nulle/part.csv"}, {"impossible d'écrire « nulle/part.csv »"}},
        {{"--format=csv --station=p -o"}, {"« -o » attend une valeur"}},
    };
    for (const auto& c : cas_d_echec) {
        const auto [statut, sortie, erreurs] = lancer(c[0][0]);
        EXPECT_NE(statut, 0) << c[0][0];
        EXPECT_NE(erreurs.find(c[1][0]), std::string::npos) << c[0][0] << erreurs;
        EXPECT_EQ(lire(d / "objets_é.csv"), avant) << c[0][0];
        // Upper case sorts before lower case, so ESSAI.CSV comes first. sortie and erreurs belong
        // to the shell's redirections, not to the export.
        EXPECT_EQ(fichiers(), (std::vector<std::string>{"ESSAI.CSV", "erreurs", "objets_é.csv", "sortie"}))
            << c[0][0];
    }
    // A write that fails midway (past the file size limit) leaves the older file too.
    {
        // The inner scope closes the stream before the command runs. 200 rows of 70 bytes make
        // 14,000 bytes after the header, far beyond the limit set below, so the export is cut off
        // while it writes rather than refused beforehand.
        std::ofstream g(d / "ESSAI.CSV", std::ios::binary);
        g << entete;
        for (int i = 0; i < 200; ++i) g << d5;
    }
    // bash counts ulimit -f in blocks of 1024 bytes, so 1 stops any file at 1 KiB. The limit is
    // set in the inner bash and inherited by the program, without touching the test process.
    const std::string commande = "cd '" + modele +
                                 "' && bash -c 'ulimit -f 1; \"" ZELMORIN_PROGRAMME
                                 "\" export --format=csv --station=p -o objets_é.csv' 2>erreurs";
    const int r = std::system(commande.c_str());
    // Going past the limit raises SIGXFSZ, whose default action kills the process; a status of
    // exactly 1 therefore also shows that the program lived on to report the failed write.
    EXPECT_EQ(WIFEXITED(r) ? WEXITSTATUS(r) : -1, 1);
    EXPECT_NE(lire(d / "erreurs").find("impossible d'écrire « objets_é.csv »"), std::string::npos)
        << lire(d / "erreurs");
    EXPECT_EQ(lire(d / "objets_é.csv"), avant);
    EXPECT_EQ(fichiers(), (std::vector<std::string>{"ESSAI.CSV", "erreurs", "objets_é.csv", "sortie"}));
    std::filesystem::remove_all(modele);
}

// The counts in the messages: one journal, one other place, one other label.
TEST(CommandeSortie, PlurielsDesComptes) {
    // dit must appear in stderr and pas_dit must not, which catches a plural printed where the
    // singular belongs and the reverse. The counts follow from where the tool stops listing: ten
    // places are named for one label, j0 to j9, so 11 journals leave 1 other and 12 leave 2; a
    // hundred labels are told one by one, so 101 leave 1 and 102 leave 2.
    const struct {
        int journaux, etiquettes;
        const char *dit, *pas_dit;
    } cas[] = {
        {2, 1, "1 étiquette à plusieurs objets ;", "autre"},
        {11, 1, "ligne 2 (j9) et 1 autre.\n", "autres"},
        {12, 1, "ligne 2 (j9) et 2 autres.\n", "1 autres"},
        {2, 101, "zelmorin export : ... et 1 autre étiquette.\n", "autres étiquettes"},
        {2, 102, "zelmorin export : ... et 2 autres étiquettes.\n", "autre étiquette."},
    };
    for (const auto& c : cas) {
        std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
        ASSERT_NE(mkdtemp(modele.data()), nullptr);
        std::string arguments;
        // These journals have no id column and their rows are otherwise the same, so the time
        // alone sets apart two finds of one label. j goes up to 11, which keeps the minute 10 + j
        // between 10 and 21: two digits and valid.
        for (int j = 0; j < c.journaux; ++j) {
            // Each journal its own finds (its own times), under the same labels.
            std::ofstream f(modele + "/j" + std::to_string(j) + ".csv", std::ios::binary);
            f << entete;
            // n is the number within square D5, so each journal holds the labels D5 1 to D5
            // etiquettes, and each label is shared by all the journals of the run.
            for (int n = 1; n <= c.etiquettes; ++n)
                f << "2026-05-12T10:" << 10 + j << ":02+02:00,D5," << n
                  << ",50,0,tesson,C,3,0,4,2.5,3,3.500,4.000\r\n";
            // One --station per journal, in the same order, as the tool refuses a count that does
            // not match.
            arguments += " --station=j" + std::to_string(j) + " j" + std::to_string(j) + ".csv";
        }
        const std::string commande = "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export --format=csv" +
                                     arguments + " >/dev/null 2>erreurs";
        const int r = std::system(commande.c_str());
        std::ifstream e(modele + "/erreurs", std::ios::binary);
        const std::string erreurs{std::istreambuf_iterator<char>(e), {}};
        std::filesystem::remove_all(modele);
        EXPECT_EQ(WIFEXITED(r) ? WEXITSTATUS(r) : -1, 0) << erreurs;
        // Only the first 2,000 bytes of stderr are shown on failure, since the runs with more than
        // a hundred labels write a long one.
        EXPECT_NE(erreurs.find(c.dit), std::string::npos) << c.dit << "\n" << erreurs.substr(0, 2000);
        EXPECT_EQ(erreurs.find(c.pas_dit), std::string::npos) << c.pas_dit;
    }
}

// The help fits an 80-column terminal.
TEST(CommandeSortie, AideEnQuatreVingtsColonnes) {
    const std::string commande = "'" ZELMORIN_PROGRAMME "' export --help";
    // popen captures stdout only, so the help has to be printed there and not on stderr for the
    // line count at the end to pass.
    std::FILE* f = popen(commande.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // fgets returns a line longer than 511 bytes in pieces. The check still holds: 511 bytes of
    // UTF-8 contain at least 127 characters, so the first piece is already over 80.
    char ligne[512];
    int lignes = 0;
    while (std::fgets(ligne, sizeof ligne, f)) {
        ++lignes;
        std::size_t colonnes = 0;
        // Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: « é
        // » is C3 A9, and only C3 adds a column. This equals the width on screen as long as the
        // help has no double-width or combining characters.
        for (const char* c = ligne; *c && *c != '\n'; ++c)
            colonnes += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
        EXPECT_LE(colonnes, 80u) << ligne;
    }
    // pclose waits for the command and gives its wait status; 0 means a normal exit with status 0.
    EXPECT_EQ(pclose(f), 0);
    // Guards against an empty help, for which the loop above would have checked nothing.
    EXPECT_GT(lignes, 10);
}

// A full disk is not a success.
TEST(CommandeSortie, SortieImpossibleAEcrire) {
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(modele.data()), nullptr);
    std::ofstream(modele + "/ESSAI.CSV", std::ios::binary) << entete << d5;
    // On Linux /dev/full opens normally and refuses writes with ENOSPC, so the error comes only
    // once the output is written or flushed. An exporter that ignored a failure of its last flush
    // would exit 0 here.
    const std::string commande =
        "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export >/dev/full 2>erreurs";
    int r = std::system(commande.c_str());
    std::ifstream f(modele + "/erreurs");
    const std::string erreurs{std::istreambuf_iterator<char>(f), {}};
    // Cleared before the ASSERT, which returns from the test when it fails and would otherwise
    // leave the directory behind.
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
    // The cut falls after "14.2", leaving "50" and the line end for later. At that place the part
    // already present is a well-formed row of fourteen fields: read too early, it would pass for a
    // complete find at nord 14.200 instead of 14.250.
    const std::size_t coupe = ligne.find("14.2") + 4;
    // The descriptor stays open until the export is over. A flock lock lives with the open file
    // description, so the exporter's own open of the journal counts as another holder and
    // conflicts with this one.
    const int fd = open(chemin.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The writer's lock, held from the first byte of its line to its sync.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const std::string debut = entete + d5 + ligne.substr(0, coupe);
    // A single write puts down the header, a complete find and the partial row; a short count
    // would move the cut, hence the ASSERT on the size.
    ASSERT_EQ(write(fd, debut.data(), debut.size()), static_cast<ssize_t>(debut.size()));
    const std::string commande =
        "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export --format=csv >sortie 2>erreurs </dev/null";
    // std::launch::async gives the command a thread of its own. A deferred call would run only at
    // get(), after the row is complete, and the test would prove nothing.
    auto exporte = std::async(std::launch::async, [&] { return std::system(commande.c_str()); });
    // Time for the program to start and reach the journal while the row is still cut and the lock
    // still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string reste = ligne.substr(coupe);
    ASSERT_EQ(write(fd, reste.data(), reste.size()), static_cast<ssize_t>(reste.size()));
    // Released only after the end of the row has been written, so a reader that waits for the lock
    // finds complete lines.
    ASSERT_EQ(flock(fd, LOCK_UN), 0);
    // Waits for the export to end; reading sortie earlier could find it half written.
    const int r = exporte.get();
    close(fd);
    std::ifstream f(modele + "/sortie", std::ios::binary);
    const std::string sortie{std::istreambuf_iterator<char>(f), {}};
    std::filesystem::remove_all(modele);
    ASSERT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), 0);
    EXPECT_NE(sortie.find(",3.500,14.250,"), std::string::npos) << sortie;
    // 14.200 is how the cut value 14.2 would appear with three decimals.
    EXPECT_EQ(sortie.find("14.200"), std::string::npos) << sortie;
}

// The export reads a journal more than once (the plan three times): one
// given as a pipe is read once into memory, in every format.
TEST(CommandeSortie, JournalDUnTube) {
    for (const char* format : {"svg", "csv", "qrd"}) {
        std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-export-XXXXXX").string();
        ASSERT_NE(mkdtemp(modele.data()), nullptr);
        const std::string tube = modele + "/tube";
        ASSERT_EQ(mkfifo(tube.c_str(), 0600), 0);
        // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
        // thread: on this one, before std::system, it would never return. The stream closes at the
        // end of the statement, which gives the reader its end of file.
        std::thread ecrivain([&] { std::ofstream(tube, std::ios::binary) << entete << d5; });
        const int r =
            std::system(("cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export --format=" + format +
                         " tube >sortie 2>erreurs </dev/null")
                            .c_str());
        // The thread uses tube by reference, so it must be over before tube goes out of scope;
        // destroying a std::thread that is still joinable would also end the process through
        // std::terminate.
        ecrivain.join();
        std::ifstream e(modele + "/erreurs"), f(modele + "/sortie");
        const std::string erreurs{std::istreambuf_iterator<char>(e), {}};
        const std::string sortie{std::istreambuf_iterator<char>(f), {}};
        EXPECT_TRUE(WIFEXITED(r) && WEXITSTATUS(r) == 0) << format << ": " << erreurs;
        // One check serves the three formats: the name of the square must show up in each output.
        EXPECT_NE(sortie.find("D5"), std::string::npos) << format << ": " << sortie;
        std::filesystem::remove_all(modele);
    }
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
        // The inner scope closes the five journals, so they are complete before the first run.
        std::ofstream f(modele + "/ESSAI.CSV", std::ios::binary);
        f << entete;
        for (int i = 0; i < 600000; ++i) f << d5;  // 43 MB
        std::ofstream g(modele + "/sans_fin.csv", std::ios::binary);
        // 60 << 20 is 62,914,560 bytes without a line end, more than the 40,000 KiB of address
        // space the program gets, so the line cannot be held whole in memory.
        g << entete << std::string(60 << 20, 'a');
        // Every find kept in the row above by the 10 cm rule, and
        // hand-edited labels that no square has: the plan keeps none.
        std::ofstream h(modele + "/notes.csv", std::ios::binary);
        // Row 3 begins at nord 2, just as row 5 begins at 4; these finds lie at 1.950, 5 cm short
        // of it, while their label says F3.
        h << entete;
        for (int i = 0; i < 400000; ++i)
            h << "2026-05-12T10:15:02+02:00,F3,1,3,4,silex,C,3,0,4,5.0625,3,5.037,1.950\r\n";
        // A section keeps a few numbers per find too; each find its own id.
        std::ofstream z(modele + "/profondeurs.csv", std::ios::binary);
        z << entete_contexte;
        // The last group of the identifier is its final 12 characters out of 36. The first 24 are
        // kept and i, padded to 12 digits, replaces the rest: i = 7 ends in 000000000007. fin has
        // room for the 12 digits and the terminating zero.
        const std::size_t id = d5_z.find("0f0e4c5a-");
        for (int i = 0; i < 400000; ++i) {
            char fin[16];
            std::snprintf(fin, sizeof fin, "%012d", i);
            z << d5_z.substr(0, id + 24) << fin << d5_z.substr(id + 36);
        }
        std::ofstream k(modele + "/etiquettes.csv", std::ios::binary);
        k << entete;
        // 12,000 different labels of over 3,500 bytes come to some 42 MB, more than the limit, so
        // a plan that kept them would run out of memory. Each row still stays below the 4,096
        // bytes past which a line counts as damaged.
        for (int i = 0; i < 12000; ++i)
            k << "2026-05-12T10:15:02+02:00," << std::string(3500, 'Q') << i
              << ",1,50,0,x,C,3,0,4,2.5,3,3.500,4.000\r\n";
    }
    // ulimit -v counts KiB and acts inside this bash alone, on the program and wc but not on the
    // test. A pipeline's status is that of its last command, here wc, hence PIPESTATUS[0] for the
    // program's own. Its dollar sign is escaped because the outer sh would otherwise expand it
    // within the double quotes. The tuple holds status, stderr and line count, in that order.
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
    // None of these names a journal, so the default one, ESSAI.CSV with its 600,000 rows, is read.
    for (const char* format : {"--format=csv", "--format=geojson --origin=1,2 --epsg=2154", "--format=svg"}) {
        const auto [statut, erreurs, lignes] = lancer(format);
        EXPECT_EQ(statut, 0) << format << erreurs;
        if (std::string(format) != "--format=svg") {
            EXPECT_EQ(erreurs, "") << format;
            // At least one line per find shows that identical rows are all exported and not
            // merged; the table's header or the frame of the collection comes on top.
            EXPECT_GE(std::stol(lignes), 600000) << format;
        } else {
            // 600,000 finds at one spot: what the page cannot hold is said.
            EXPECT_NE(erreurs.find("le plan n'a pas la place de montrer le numéro ou la désignation de "),
                      std::string::npos)
                << erreurs;
        }
    }
    {
        // The section needs a journal with depths; one without them ends with status 1, as the
        // case coupe_sans_profondeur shows.
        const auto [statut, erreurs, lignes] = lancer("--format=coupe profondeurs.csv");
        EXPECT_EQ(statut, 0) << erreurs;
        EXPECT_EQ(erreurs, "");
    }
    for (const char* journal : {"notes.csv", "etiquettes.csv"}) {
        const auto [statut, erreurs, lignes] = lancer(std::string("--format=svg ") + journal);
        EXPECT_EQ(statut, 0) << journal << erreurs.substr(0, 300);
        // stderr is left unchecked for these two journals; the line count shows that a page was
        // written and not just a status returned.
        EXPECT_GE(std::stol(lignes), 20) << journal;
    }
    const auto [statut, erreurs, lignes] = lancer("sans_fin.csv");
    EXPECT_EQ(statut, 1);
    EXPECT_NE(erreurs.find("ligne 2 ignorée : plus de 4096 octets, ligne abîmée"), std::string::npos)
        << erreurs;
    EXPECT_NE(erreurs.find("aucun objet lisible"), std::string::npos) << erreurs;
    std::filesystem::remove_all(modele);
}

// A journal a French Windows spreadsheet saved in Windows-1252 (and with
// « ; ») is read as such, said once; one that mixes it with the recorder's UTF-8 lines is
// told line by line. Every text comes out in UTF-8.
TEST(CommandeSortie, JournalEnWindows1252) {
    // In Windows-1252 the bytes 9C, E0, F4, E9 and 80 are œ, à, ô, é and the euro sign. 9C and 80
    // are control codes in ISO 8859-1, so a reader that took the journal for that encoding would
    // fail the check on the output.
    const std::string ancien =
        "2026-05-12T10:15:02+02:00,D5,1,50,0,\x9c"
        "uvre \xe0 c\xf4t\xe9 \x80,C,3,0,4,2.5,3,3.500,4.000\r\n";
    // Valid UTF-8, with œ as C5 93. Windows-1252 has a character for each of these two bytes as
    // well, so decoding the whole file that way would garble this row without any error.
    const std::string neuf = "2026-05-12T10:16:02+02:00,D5,2,50,0,c\xc5\x93ur,C,3,0,4,2.5,3,3.500,4.000\r\n";
    struct {
        std::string journal, erreurs;
        long lignes;  // of the CSV, its header included
    } cas[] = {
        {entete + ancien + d5,
         "zelmorin export : « ESSAI.CSV » n'est pas en UTF-8 : lu en Windows-1252 (enregistré par un "
         "tableur ?).\n",
         3},
        {entete + ancien + neuf + ancien,
         "zelmorin export : « ESSAI.CSV » mêle deux codages (lignes en UTF-8 : 1, en Windows-1252 : 2) : "
         "chaque "
         "ligne lue en Windows-1252 est signalée.\n"
         "zelmorin export : « ESSAI.CSV », ligne 2 : pas en UTF-8, lue en Windows-1252 (enregistrée par un "
         "tableur ?).\n"
         "zelmorin export : « ESSAI.CSV », ligne 4 : pas en UTF-8, lue en Windows-1252 (enregistrée par un "
         "tableur ?).\n",
         4},
        // As a French spreadsheet saves it: « ; » too, read by its header.
        {std::regex_replace(entete + ancien + d5, std::regex(","), ";"),
         "zelmorin export : « ESSAI.CSV » a été enregistré par un tableur (« ; » entre les champs) : lu "
         "tel quel.\n"
         "zelmorin export : « ESSAI.CSV » n'est pas en UTF-8 : lu en Windows-1252 (enregistré par un "
         "tableur ?).\n",
         3},
    };
    for (const auto& c : cas) {
        const std::string modele = dossier_temporaire("zelmorin-export-");
        ASSERT_FALSE(modele.empty());
        std::ofstream(modele + "/ESSAI.CSV", std::ios::binary) << c.journal;
        const std::string commande = "cd '" + modele +
                                     "' && '" ZELMORIN_PROGRAMME
                                     "' export --format=csv >sortie 2>erreurs </dev/null";
        const int r = std::system(commande.c_str());
        std::ifstream e(modele + "/erreurs", std::ios::binary), s(modele + "/sortie", std::ios::binary);
        const std::string erreurs{std::istreambuf_iterator<char>(e), {}},
            sortie{std::istreambuf_iterator<char>(s), {}};
        std::filesystem::remove_all(modele);
        ASSERT_TRUE(WIFEXITED(r));
        EXPECT_EQ(WEXITSTATUS(r), 0);
        EXPECT_EQ(erreurs, c.erreurs);
        // The same text in UTF-8 and between commas, for the journal with semicolons too: the
        // separator of the input does not carry over to the output.
        EXPECT_NE(sortie.find(",D5,1,50,0,\xc5\x93uvre \xc3\xa0 c\xc3\xb4t\xc3\xa9 \xe2\x82\xac,"),
                  std::string::npos)
            << sortie;
        // Counting line ends shows that no row was dropped, the UTF-8 one of the mixed journal
        // included; finding the text alone would not.
        EXPECT_EQ(std::count(sortie.begin(), sortie.end(), '\n'), c.lignes) << sortie;
    }
}

// Two stations' journals in one export: every label two different finds
// hold is said with where each is, and the plan rings those finds.
TEST(CommandeSortie, DeuxPostesMemeEtiquette) {
    const std::string modele = dossier_temporaire("zelmorin-export-");
    ASSERT_FALSE(modele.empty());
    // Drops the CRLF, adds the id column and restores the line end. The rows below end with a
    // comma for the same reason, ready for their identifier.
    const std::string entete_id = entete.substr(0, entete.size() - 2) + ",id\r\n";
    const std::string c6 = "2026-05-12T09:07:00+02:00,C6,1,72,4,silex,C,3,0,4,1.2,3,2.720,5.040,";
    const std::string d4 = "2026-05-12T09:14:00+02:00,D4,1,49,28,os,C,3,0,4,3.1,2.2,3.494,3.284,";
    const std::string d5_id = d5.substr(0, d5.size() - 2) + ",";
    // The two journals share a file name and no --station is given, so the name of the directory
    // is what tells the stations apart, and it is what the station column must hold.
    std::filesystem::create_directories(modele + "/poste1");
    std::filesystem::create_directories(modele + "/poste2");
    std::ofstream(modele + "/poste1/ESSAI.CSV", std::ios::binary)
        << entete_id << d5_id << "5500954b-2b78-4d66-b6c1-cc9436b5c05b\r\n"
        << c6 << "db5d1fac-f6e2-4cf1-95f3-3a6429329a09\r\n";
    // poste2's D5 n° 1 is another find; its C6 n° 1 is poste1's, copied.
    std::ofstream(modele + "/poste2/ESSAI.CSV", std::ios::binary)
        << entete_id << d4 << "eb5d47ad-6e4a-480a-89e6-28902e058795\r\n"
        << d5_id << "0b9ee4a4-9a1e-4f5e-8d61-3e0f1c2a7b10\r\n"
        << c6 << "db5d1fac-f6e2-4cf1-95f3-3a6429329a09\r\n";
    // Both paths are relative to the common parent, and the messages are expected to quote them as
    // they were given.
    auto lancer = [&](const char* format) {
        const std::string commande = "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export " + format +
                                     " poste1/ESSAI.CSV poste2/ESSAI.CSV >sortie 2>erreurs </dev/null";
        const int r = std::system(commande.c_str());
        std::ifstream e(modele + "/erreurs", std::ios::binary), s(modele + "/sortie", std::ios::binary);
        return std::tuple{WIFEXITED(r) ? WEXITSTATUS(r) : -1,
                          std::string{std::istreambuf_iterator<char>(e), {}},
                          std::string{std::istreambuf_iterator<char>(s), {}}};
    };
    // The copied C6 n° 1 is one find, said once, its later journal's line standing.
    const std::string dit =
        "zelmorin export : « poste1/ESSAI.CSV », ligne 3 fondue dans « poste2/ESSAI.CSV », ligne 4, de même "
        "id (un objet lu dans plusieurs journaux) : C6 n° 1 compte pour un objet.\n"
        "zelmorin export : D5 n° 1 est à plusieurs objets : « poste1/ESSAI.CSV » ligne 2 (poste1), "
        "« poste2/ESSAI.CSV » ligne 3 (poste2).\n"
        "zelmorin export : 1 étiquette à plusieurs objets";
    {
        const auto [statut, erreurs, sortie] = lancer("--format=csv");
        EXPECT_EQ(statut, 0);
        // Compared as a prefix, so these messages must come first and in this order; the rest of
        // stderr is checked by fragments.
        EXPECT_EQ(erreurs.substr(0, dit.size()), dit) << erreurs;
        EXPECT_NE(erreurs.find("--first-number=N"), std::string::npos) << erreurs;
        EXPECT_EQ(erreurs.find("plus d'une fois"), std::string::npos) << erreurs;
        // Each find keeps its own journal's station.
        EXPECT_NE(sortie.find("cc9436b5c05b,poste1,"), std::string::npos) << sortie;
        EXPECT_NE(sortie.find("3e0f1c2a7b10,poste2,"), std::string::npos) << sortie;
        EXPECT_NE(sortie.find("3a6429329a09,poste2,"), std::string::npos) << sortie;
        // Five line ends: the header and four finds, namely two D5, one D4 and the C6 that is read
        // twice but written once.
        EXPECT_EQ(std::count(sortie.begin(), sortie.end(), '\n'), 5) << sortie;
    }
    {
        // From inside poste1 its journal is "ESSAI.CSV": still poste1's.
        const std::string commande =
            "cd '" + modele +
            "/poste1' && '" ZELMORIN_PROGRAMME
            "' export --format=csv ESSAI.CSV ../poste2/ESSAI.CSV >../sortie 2>../erreurs"
            " </dev/null";
        ASSERT_EQ(std::system(commande.c_str()), 0);
        std::ifstream e(modele + "/erreurs", std::ios::binary), s(modele + "/sortie", std::ios::binary);
        const std::string erreurs{std::istreambuf_iterator<char>(e), {}},
            sortie{std::istreambuf_iterator<char>(s), {}};
        EXPECT_NE(erreurs.find("« ESSAI.CSV » ligne 2 (poste1), « ../poste2/ESSAI.CSV » ligne 3 (poste2)"),
                  std::string::npos)
            << erreurs;
        // A bare file name has no directory in it, so poste1 can only have come from the current
        // directory.
        EXPECT_NE(sortie.find("cc9436b5c05b,poste1,"), std::string::npos) << sortie;
    }
    const auto [statut, erreurs, plan] = lancer("--format=svg");
    // The directory can go at once, since lancer has already read both outputs into strings.
    std::filesystem::remove_all(modele);
    EXPECT_EQ(statut, 0);
    EXPECT_NE(erreurs.find("leurs objets cerclés sur le plan"), std::string::npos) << erreurs;
    // Counts the rings by the exact attributes of their circles. Two are expected, one for each D5
    // find; the merged C6 is a single object and gets none. Moving p on by one after each match
    // keeps the search from finding the same ring again.
    std::size_t anneaux = 0;
    for (std::size_t p = 0;
         (p = plan.find("fill=\"none\" stroke=\"#6c3483\" stroke-width=\"0.4\"/>", p)) != std::string::npos;
         ++p)
        ++anneaux;
    EXPECT_EQ(anneaux, 2u) << plan;
    EXPECT_NE(plan.find("même carré et même numéro qu'un autre objet"), std::string::npos);
    EXPECT_NE(plan.find("Postes : poste1, poste2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cas, Commande, testing::ValuesIn(cas),
                         [](const auto& i) { return std::string(i.param.nom); });

}  // namespace

// An older journal given before one with the context columns: the table
// keeps the columns the newer one holds, for its finds, and leaves the
// older one's empty.
TEST(CommandeSortie, JournalAncienPuisJournalAvecContexte) {
    const std::string modele = dossier_temporaire("zelmorin-export-");
    ASSERT_FALSE(modele.empty());
    const std::string entete_id = entete.substr(0, entete.size() - 2) + ",id\r\n";
    const std::string d5_id = d5.substr(0, d5.size() - 2) + ",";
    std::filesystem::create_directories(modele + "/ancien");
    std::filesystem::create_directories(modele + "/nouveau");
    // The older journal has fifteen columns: the fourteen of entete and id.
    std::ofstream(modele + "/ancien/ESSAI.CSV", std::ios::binary)
        << entete_id << d5_id << "5500954b-2b78-4d66-b6c1-cc9436b5c05b\r\n";
    // The newer journal has nineteen columns: the CRLF is cut again and four more names follow id.
    // As it comes second on the command line, a table that took its columns from the first journal
    // alone would lack those four.
    std::ofstream(modele + "/nouveau/ESSAI.CSV", std::ios::binary)
        << entete_id.substr(0, entete_id.size() - 2) << ",us,decapage,fouilleur,profondeur\r\n"
        << "2026-05-12T09:14:00+02:00,D4,1,49,28,os,C,3,0,4,3.1,2.2,3.494,3.284,"
           "eb5d47ad-6e4a-480a-89e6-28902e058795,1042,2,JD,0.35\r\n";
    for (const char* format : {"--format=csv", "--format=tableur"}) {
        const std::string commande = "cd '" + modele + "' && '" ZELMORIN_PROGRAMME "' export " + format +
                                     " ancien/ESSAI.CSV nouveau/ESSAI.CSV >sortie 2>/dev/null </dev/null";
        // stderr is thrown away, so only the status and the table count in this test.
        ASSERT_EQ(std::system(commande.c_str()), 0) << format;
        std::ifstream s(modele + "/sortie", std::ios::binary);
        const std::string sortie{std::istreambuf_iterator<char>(s), {}};
        // "--format=" is nine characters long, so format[9] is the first letter of the format: c
        // for csv, with commas, t for tableur, with semicolons.
        const char sep = format[9] == 'c' ? ',' : ';';
        const std::string colonnes =
            std::string("us") + sep + "decapage" + sep + "fouilleur" + sep + "profondeur";
        // The four names must stand side by side and in this order.
        EXPECT_NE(sortie.find(colonnes), std::string::npos) << format << "\n" << sortie;
        // The separator after the value shows that the field ends there. Nothing is required in
        // front of it, because the spreadsheet form puts an invisible U+2060 before this number to
        // keep it a text.
        EXPECT_NE(sortie.find(std::string("1042") + sep), std::string::npos) << format << "\n" << sortie;
        EXPECT_NE(sortie.find(std::string("JD") + sep), std::string::npos) << format << "\n" << sortie;
    }
    std::filesystem::remove_all(modele);
}
