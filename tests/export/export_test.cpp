#include "export/export.h"
#include "export/dessin.h"
#include "export/interne.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/csv.h"

namespace {

const std::string entete =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,"
    "branche,est,nord\r\n";
// Origin C3, baseline 0 to 4: a find above the abscissa line and one below it.
const std::string d5 = "2026-05-12T10:15:02+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000\r\n";
const std::string g1 = "2026-05-12T10:25:40+02:00,G1,1,12,50,silex,C,3,0,4,6.875,3,6.125,0.500\r\n";

std::string sans_fin_de_ligne(const std::string& l) {
    return l.substr(0, l.size() - 2);
}

// A find's journal line as the recorder writes it, from its readings; with
// `id` the 15-column form.
std::string ligne_mesuree(char lettre, std::int16_t chiffre, double depart, double fin, double diagonale,
                          double branche, const char* designation, const char* id = nullptr, int numero = 1) {
    resultat_carre r{};
    if (calcul_carre(alphabet_grille, lettre, chiffre, fin - depart, diagonale, branche, r) !=
        refus_carre::aucun)
        return "refusé\r\n";
    const char l[2] = {lettre, '\0'};
    objet_journal o{};
    o.horodatage = 1782129909;
    o.carre = r.carre;
    o.numero = static_cast<std::int16_t>(numero);
    o.xcarre = r.xcarre;
    o.ycarre = r.ycarre;
    o.designation = "\x01";  // in its place below, guarded as the journal writes it
    o.lettre_origine = l;
    o.chiffre_origine = chiffre;
    o.point_depart = depart;
    o.point_fin = fin;
    o.diagonale = diagonale;
    o.branche = branche;
    position_grille(alphabet_grille, lettre, chiffre, r, o.est, o.nord);
    std::string s = ligne_journal(o, colonnes_sans_id);
    s.replace(s.find('\x01'), 1, champ_tableur(designation));
    if (id) s.insert(s.size() - 2, std::string(",") + id);
    return s;
}

// The diagonal and the abscissa leg of a find at (est, nord), from origin
// C<chiffre> (its abscissa line at nord chiffre - 1), baseline 0 to 4 at est 2.
std::pair<double, double> lectures(double est, double nord, int chiffre) {
    const double x = est - 2, y = nord - (chiffre - 1);
    const double r = y > 0 ? 4 / (4 - y) : (4 - y) / 4, branche = y > 0 ? x * r : x / r;
    return {y > 0 ? std::hypot(4.0, branche) / r : std::hypot(4.0, branche) * r, branche};
}

// ---- The journal

TEST(Journal, LitLesObjetsEtLeurPlaceDansLeCarroyage) {
    journal_lu j = lire_journal(entete + d5 + g1);
    ASSERT_NE(j.colonnes, 0u);
    EXPECT_TRUE(j.avertissements.empty());
    ASSERT_EQ(j.objets.size(), 2u);
    EXPECT_EQ(j.objets[0].ligne, 2u);
    EXPECT_EQ(j.objets[0].champs[col_designation], "tesson");
    EXPECT_EQ(j.objets[0].champs[col_est], "3.500");
    EXPECT_EQ(j.objets[0].est, 3.5);
    EXPECT_EQ(j.objets[0].nord, 4.0);
    EXPECT_EQ(j.objets[1].ligne, 3u);
    EXPECT_EQ(j.objets[1].est, 6.125);
    EXPECT_EQ(j.objets[1].nord, 0.5);
}

// Hand edits: each damaged line is skipped and named, the finds around it
// are kept, and a stray quote does not swallow the lines after it.
TEST(Journal, LignesAbimeesIgnoreesAvecLeurNumero) {
    const std::string texte =
        entete +                                                                          // 1
        d5 +                                                                              // 2
        "2026-05-12T10:16:00+02:00,D5,2,50,0,tesson,C,3,0,4,2.5\r\n" +                    // 3
        "\r\n" +                                                                          // 4
        "2026-05-12T10:17:00+02:00,D5,2,50,0,\"perle,C,3,0,4,2.5,3,3.500,4.000\r\n" +     // 5
        g1 +                                                                              // 6
        "2026-05-12T10:18:00+02:00,D5,2,50,0,x,C,3,0,4,2.5,3,3.500,quatre\r\n" +          // 7
        "2026-05-12T10:18:00+02:00,D5,2.5,50,0,x,C,3,0,4,2.5,3,3.500,4\r\n" +             // 8
        "2026-05-12T10:19:00+02:00,D5,2,50,0,\xE9\x63lat,C,3,0,4,2.5,3,3.500,4\r\n" +     // 9
        "2026-05-12T10:19:00+02:00,D5,2,50,0,x,C,3,0,4,2.5,3,nan,4\r\n" +                 // 10
        "2026-05-12T10:19:00+02:00,D5,2,50,0,x,C,3,0,4,2.5,3,3.5,1e9\r\n" +               // 11
        "2026-05-12T10:20:00+02:00,E5,1,10,10,\"l\xC3\xA9gende\",C,3,0,4,2,3,4.1,4.1\n";  // 12
    journal_lu j = lire_journal(texte);
    ASSERT_NE(j.colonnes, 0u);
    std::vector<std::size_t> lignes_objets, lignes_abimees;
    for (const auto& o : j.objets) lignes_objets.push_back(o.ligne);
    for (const auto& a : j.avertissements) lignes_abimees.push_back(a.ligne);
    EXPECT_EQ(lignes_objets, (std::vector<std::size_t>{2, 6, 9, 12}));
    // Line 9 is not UTF-8 and line 12's tape readings do not give its
    // square: both exported all the same.
    EXPECT_EQ(lignes_abimees, (std::vector<std::size_t>{3, 5, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(j.avertissements.size(), 8u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(j.avertissements[i].ignoree, i != 4) << i;
    EXPECT_FALSE(j.avertissements[7].ignoree);
    EXPECT_EQ(j.avertissements[0].raison, "11 champs au lieu de 14");
    EXPECT_EQ(j.avertissements[1].raison, "guillemet non fermé");
    EXPECT_EQ(j.avertissements[2].raison, "« nord » n'est pas un nombre (« quatre »)");
    EXPECT_EQ(j.avertissements[3].raison, "« numero » n'est pas un nombre entier (« 2.5 »)");
    EXPECT_EQ(j.avertissements[4].raison, "pas en UTF-8, lue en Windows-1252 (enregistrée par un tableur ?)");
    EXPECT_EQ(j.objets[2].champs[col_designation], "éclat");
    EXPECT_EQ(j.objets[3].champs[col_designation], "légende");
}

// A warning goes to the operator's terminal: a damaged field it quotes
// shows its control characters as "?", so that it cannot send the terminal
// an escape sequence (here one that clears the screen, and a C1 one).
TEST(Journal, AvertissementSansCaractereDeControle) {
    journal_lu j =
        lire_journal(entete + "2026-05-12T10:18:00+02:00,D5,2,50,0,x,C,3,0,4,2.5,3,3.500,\x1b[2J\a\r\n" +
                     "2026-05-12T10:18:00+02:00,D5,\xC2\x9B" + "2J,50,0,x,C,3,0,4,2.5,3,3.500,4\r\n");
    ASSERT_EQ(j.avertissements.size(), 2u);
    EXPECT_EQ(j.avertissements[0].raison, "« nord » n'est pas un nombre (« ?[2J? »)");
    EXPECT_EQ(j.avertissements[1].raison, "« numero » n'est pas un nombre entier (« ?2J »)");
}

// --sortie writes the file itself, on both systems, under a name with
// accents: replaced only once the export succeeded, left as it was when it
// fails, and nothing of the export's own left beside it.
TEST(Commande, SortieEcriteParLeProgramme) {
    const std::filesystem::path d = std::filesystem::temp_directory_path() /
                                    ("zelmorin-sortie-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directory(d);
    auto utf8 = [&](const char8_t* feuille) {
        const std::u8string u = (d / std::filesystem::path(feuille)).u8string();
        return std::string(u.begin(), u.end());
    };
    auto lire = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string journal = utf8(u8"journal d'été.csv"), sortie = utf8(u8"objets été.csv");
    std::ofstream(d / std::filesystem::path(u8"journal d'été.csv"), std::ios::binary) << entete << d5;
    auto exporter = [&](const std::string& station, const std::string& chemin) {
        std::vector<std::string> mots = {"export", "--format=csv", "--station=" + station,
                                         "-o",     sortie,         chemin};
        std::vector<char*> argv;
        for (std::string& m : mots) argv.push_back(m.data());
        argv.push_back(nullptr);
        return commande_export(static_cast<int>(mots.size()), argv.data());
    };
    const std::filesystem::path fichier_sortie = d / u8"objets été.csv";
    EXPECT_EQ(exporter("p", journal), 0);
    EXPECT_NE(lire(fichier_sortie).find(",p,3.500,4.000\r\n"), std::string::npos) << lire(fichier_sortie);
    EXPECT_EQ(exporter("q", journal), 0);
    const std::string q = lire(fichier_sortie);
    EXPECT_NE(q.find(",q,3.500,4.000\r\n"), std::string::npos) << q;
    EXPECT_EQ(exporter("r", utf8(u8"absent.csv")), 1);
    EXPECT_EQ(lire(fichier_sortie), q);
    std::size_t fichiers = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d)) ++fichiers;
    EXPECT_EQ(fichiers, 2u);
    std::filesystem::remove_all(d);
}

// A message on a console breaks between words within its width, an accent
// a column, never after « or before :, ; or », and a word too wide for it
// stands alone.
TEST(Journal, MessageReplieEntreLesMots) {
    const struct {
        std::string message;
        std::size_t largeur;
        std::string replie;
    } cas[] = {
        {"court\n", 79, "court\n"},
        {"un deux trois", 8, "un deux\ntrois"},
        {"un deux trois\n", 7, "un deux\ntrois\n"},
        {"déjà été là", 8, "déjà été\nlà"},
        {"le journal « ESSAI.CSV » : vide", 14, "le journal\n« ESSAI.CSV » :\nvide"},
        {"lire « a » ou « b »", 12, "lire « a »\nou « b »"},
        {"x très/long/chemin/sans/espace y", 6, "x\ntrès/long/chemin/sans/espace\ny"},
        {"un  deux", 4, "un\ndeux"},
        {"un\ndeux trois", 5, "un\ndeux\ntrois"},
    };
    for (const auto& c : cas) EXPECT_EQ(replier(c.message, c.largeur), c.replie) << c.message;
}

// The GeoJSON and the SVG need UTF-8: a designation that is not (a hand
// edit in Latin-1) makes its line damaged rather than the output unreadable.
TEST(Journal, DesignationUtf8) {
    // What is not strict UTF-8 is a spreadsheet's Windows-1252, read as such
    // (with its unassigned 0x90 kept as the C1 control Windows gives it).
    const std::pair<const char*, const char*> cas[] = {
        {"éclat", nullptr},
        {"\xE2\x82\xAC", nullptr},
        {"\xF0\x9F\x98\x80", nullptr},
        {"\xE9\x63lat", "éclat"},
        {"\xC3", "\xC3\x83"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        {"\x80", "\xE2\x82\xAC"},
        {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
        {"\xF8\x88\x80\x80\x80", "\xC3\xB8\xCB\x86\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const auto& [designation, lue] : cas) {
        journal_lu j = lire_journal(entete + "2026-05-12T10:15:02+02:00,D5,1,50,0," + designation +
                                    ",C,3,0,4,2.5,3,3.500,4.000\r\n");
        const std::string nom = testing::PrintToString(std::string(designation));
        ASSERT_EQ(j.objets.size(), 1u) << nom;
        EXPECT_EQ(j.objets[0].champs[col_designation], lue ? lue : designation) << nom;
        EXPECT_EQ(j.avertissements.size(), lue ? 1u : 0u) << nom;
    }
}

// A quoted field may hold a line break; the find after it keeps its own
// line number.
TEST(Journal, ChampSurDeuxLignes) {
    journal_lu j = lire_journal(
        entete + "2026-05-12T10:15:02+02:00,D5,1,50,0,\"deux\r\nlignes\",C,3,0,4,2.5,3,3.500,4.000\r\n" + g1);
    ASSERT_EQ(j.objets.size(), 2u);
    EXPECT_EQ(j.objets[0].champs[col_designation], "deux\r\nlignes");
    EXPECT_EQ(j.objets[1].ligne, 4u);
}

// One header check, the journal's: a spreadsheet's quotes, a byte order
// mark and LF are the journal still; the id column is the 15th.
TEST(Journal, EnteteReconnuParLaRegleDuJournal) {
    const std::string sans_fin = entete.substr(0, entete.size() - 2);
    const std::pair<std::string, std::size_t> cas[] = {
        {std::string(), 0},
        {"numero,x,y,carre\r\n", 0},
        {sans_fin.substr(0, sans_fin.rfind(',')) + "\r\n", 0},
        {std::string("\xEF\xBB\xBF") + entete, colonnes_sans_id},
        {"\"horodatage\",\"carre\",\"numero\",\"x\",\"y\",\"designation\",\"lettre_origine\",\"chiffre_"
         "origine\","
         "\"point_depart\",\"point_fin\",\"diagonale\",\"branche\",\"est\",\"nord\"\n",
         colonnes_sans_id},
        {sans_fin + ",id\r\n", colonnes_sans_contexte},
        {sans_fin + ",id,us,decapage,fouilleur,profondeur\r\n", colonnes_sans_etat},
        {sans_fin + ",id,us,decapage,fouilleur,profondeur,etat,motif,par\r\n", nombre_colonnes},
        {sans_fin + ",id,us,decapage,fouilleur,profondeur,etat\r\n", 0},
        {sans_fin + ",id,us,decapage\r\n", 0},
        {std::string(longueur_ligne_max + 10, 'x'), 0},
    };
    for (const auto& [premiere, colonnes] : cas) {
        const journal_lu j = lire_journal(premiere + d5);
        EXPECT_EQ(j.colonnes, colonnes) << premiere.substr(0, 40);
        // A 15-column journal wants 15 fields: d5 has 14.
        EXPECT_EQ(j.objets.size(), colonnes == colonnes_sans_id ? 1u : 0u) << premiere.substr(0, 40);
    }
}

// What the recorder writes, the export reads back whole and places where
// the solver put it, unrounded: quoting, shortest measurements, rows below
// the abscissa line, and the spreadsheet guard taken off.
TEST(Journal, LitCeQueLeJournalEcritEtPlaceCommeLeSolveur) {
    struct {
        const char* designation;
        char lettre;
        std::int16_t chiffre;
        double depart, fin, diagonale, branche;
    } const cas[] = {
        {"tesson", 'C', 3, 0, 4, 2.5, 3},         {"perle,\"b\"", 'C', 3, 0, 4, 6, 2.5},
        {"", 'A', 1, 0.1, 0.3, 1e-07, 0.1 + 0.2}, {"deux\r\nlignes", 'B', -300, -0.5, 4, 9, 1.5},
        {"=1+1", 'C', 1, 0, 4, 8.75, 3},          {"'+33 6", 'C', 3, 0, 4, 5.0625, 3},
    };
    std::string texte = entete;
    std::vector<std::pair<double, double>> places;
    for (const auto& c : cas) {
        texte += ligne_mesuree(c.lettre, c.chiffre, c.depart, c.fin, c.diagonale, c.branche, c.designation);
        resultat_carre r;
        ASSERT_EQ(
            calcul_carre(alphabet_grille, c.lettre, c.chiffre, c.fin - c.depart, c.diagonale, c.branche, r),
            refus_carre::aucun);
        double est, nord;
        ASSERT_TRUE(position_grille(alphabet_grille, c.lettre, c.chiffre, r, est, nord));
        places.emplace_back(est, nord);
    }
    const journal_lu j = lire_journal(texte);
    for (const avertissement& a : j.avertissements) ADD_FAILURE() << a.ligne << ": " << a.raison;
    ASSERT_EQ(j.objets.size(), std::size(cas));
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const objet_lu& o = j.objets[i];
        SCOPED_TRACE(cas[i].designation);
        EXPECT_TRUE(o.place);
        EXPECT_EQ(o.champs[col_designation], cas[i].designation);
        EXPECT_EQ(o.est, places[i].first);
        EXPECT_EQ(o.nord, places[i].second);
    }
    // The CSV writes the designation guarded again, the GeoJSON as typed.
    const std::string csv = ecrire_csv(j.objets, {}, "p");
    EXPECT_NE(csv.find(",'=1+1,"), std::string::npos);
    EXPECT_NE(csv.find(",''+33 6,"), std::string::npos);
    const auto doc = nlohmann::json::parse(ecrire_geojson(j.objets, {}, "p"));
    EXPECT_EQ(doc["features"][4]["properties"]["designation"], "=1+1");
}

// The id: the journal's own when it has the column (to the Feature, its
// properties and the CSV), derived from the line when it has not: the same
// at every export, different for different lines; a damaged id is a damaged
// line.
TEST(Journal, IdentifiantDuJournalOuDeriveDeLaLigne) {
    const std::string uuid = "0f8b2c1e-5d3a-4b6c-9e7f-1a2b3c4d5e6f";
    const std::string quinze = entete.substr(0, entete.size() - 2) + ",id\r\n";
    const journal_lu a =
        lire_journal(quinze + ligne_mesuree('C', 3, 0, 4, 2.5, 3, "os", uuid.c_str()) +
                     ligne_mesuree('C', 3, 0, 4, 2.5, 3, "os", "0F8B2C1E-5D3A-4B6C-9E7F-1A2B3C4D5E6F") +
                     ligne_mesuree('C', 3, 0, 4, 2.5, 3, "os", ""));
    ASSERT_EQ(a.objets.size(), 1u);
    EXPECT_EQ(a.objets[0].champs[col_id], uuid);
    ASSERT_EQ(a.avertissements.size(), 2u);
    EXPECT_EQ(a.avertissements[0].raison.find("« id » n'est pas un identifiant"), 0u);
    const auto doc = nlohmann::json::parse(ecrire_geojson(a.objets, {}, "p"));
    EXPECT_EQ(doc["features"][0]["id"], uuid);
    EXPECT_EQ(doc["features"][0]["properties"]["id"], uuid);
    EXPECT_NE(ecrire_csv(a.objets, {}, "p").find("," + uuid + ",p,"), std::string::npos);

    // Version 5 of the 14 fields joined by commas, in zelmorin's namespace
    // 608ce7a5-58d1-4c53-b4d2-af075d796ee5 (worked out apart).
    const journal_lu b = lire_journal(entete + d5 + g1 + d5);
    ASSERT_EQ(b.objets.size(), 3u);
    EXPECT_EQ(b.objets[0].champs[col_id], "63b24389-0f85-5633-814f-ca7f7e28b71c");
    EXPECT_NE(b.objets[1].champs[col_id], b.objets[0].champs[col_id]);
    EXPECT_EQ(b.objets[2].champs[col_id], b.objets[0].champs[col_id]);
}

// Version 5 UUIDs as the standard defines them, across SHA-1's block
// boundaries (the namespace's 16 bytes come first), worked out apart.
TEST(Journal, UuidVersionCinq) {
    const std::pair<std::size_t, const char*> cas[] = {
        {0, "a3145ef7-14aa-5187-bedf-167cd6a7e32f"},   {40, "fbee5988-7889-5864-9788-57c7cfe327a2"},
        {47, "b1224559-0003-5179-a46b-b871c4c2a6b9"},  {48, "c7997de1-077d-5f9e-89f2-b51b06c762cd"},
        {55, "85482169-b791-57a8-b608-d969403a91d0"},  {56, "366c35db-ecf5-50ce-afc2-2a6f0b1dbf65"},
        {64, "aeb08449-476e-5cc6-8983-95dc55f6f9b4"},  {119, "9715c157-e9ab-5760-9819-d59c36942204"},
        {200, "2af438b0-2cdb-56f5-bf20-bf9b638a83b8"},
    };
    for (const auto& [n, attendu] : cas) EXPECT_EQ(uuid_v5(std::string(n, 'a')), attendu) << n;
}

// A line the recorder added for a record the journal lacked has no tape
// readings: no place, so no point in GeoJSON or on the plan, but a row of
// the CSV with empty coordinates.
TEST(Journal, LigneSansMesuresGardeeDansLeCsvSeulement) {
    const journal_lu j = lire_journal(entete + ",D5,2,40,12,,,,,,,,,\r\n" + g1);
    ASSERT_TRUE(j.avertissements.empty());
    ASSERT_EQ(j.objets.size(), 2u);
    EXPECT_FALSE(j.objets[0].place);
    EXPECT_NE(ecrire_csv(j.objets, {}, "p")
                  .find("\r\n,D5,2,40,12,,,,,,,,,," + j.objets[0].champs[col_id] + ",p,,\r\n"),
              std::string::npos);
    const auto doc = nlohmann::json::parse(ecrire_geojson(j.objets, {}, "p"));
    EXPECT_EQ(doc["features"].size(), 1u);
    EXPECT_NE(ecrire_svg(j.objets, {}, "p", "ESSAI.CSV").find("1 objet dans 1 carré"), std::string::npos);
}

// A hand edit that makes the tape readings disagree with the line: said,
// and the line's own est and nord are used.
TEST(Journal, MesuresQuiNeRedonnentPasLaLigne) {
    const journal_lu j =
        lire_journal(entete + "2026-05-12T10:15:02+02:00,D5,1,50,0,x,C,3,0,4,2.5,3,3.500,4.250\r\n");
    ASSERT_EQ(j.objets.size(), 1u);
    EXPECT_EQ(j.objets[0].nord, 4.25);
    ASSERT_EQ(j.avertissements.size(), 1u);
    EXPECT_FALSE(j.avertissements[0].ignoree);
    EXPECT_EQ(j.avertissements[0].raison,
              "ses mesures donnent D5 (50, 0), est 3.500, nord 4.000 : placé d'après son est et son nord");
}

// A line longer than any the recorder writes is damage; reading goes on
// after it, and never holds it whole.
TEST(Journal, LigneTropLongue) {
    const journal_lu j = lire_journal(entete + std::string(10 * longueur_ligne_max, 'a') + "\r\n" + d5 +
                                      std::string(longueur_ligne_max + 1, 'b'));
    ASSERT_EQ(j.objets.size(), 1u);
    EXPECT_EQ(j.objets[0].ligne, 3u);
    ASSERT_EQ(j.avertissements.size(), 2u);
    EXPECT_EQ(j.avertissements[0].ligne, 2u);
    EXPECT_EQ(j.avertissements[0].raison, "plus de 4096 octets, ligne abîmée");
    EXPECT_EQ(j.avertissements[1].ligne, 4u);
}

// World coordinates from the tape readings, rounded once: within half a
// millimetre of the geometry worked out here in long double, at every
// azimuth, for finds all over a season's grid.
TEST(Monde, AuDemiMillimetreDeLaGeometrieExacte) {
    std::mt19937_64 alea(2026);
    std::uniform_real_distribution<double> longueur(0.2, 12), angle(-360, 360);
    std::uniform_int_distribution<int> lettre(0, 5), chiffre(-20, 20);
    std::string texte = entete;
    std::vector<std::pair<long double, long double>> places;  // est, nord
    while (places.size() < 3000) {
        const char l = static_cast<char>('A' + lettre(alea));
        const auto ch = static_cast<std::int16_t>(chiffre(alea));
        const double depart = std::round(longueur(alea) * 100) / 100;
        const double fin = depart + std::round(longueur(alea) * 100) / 100;
        const double diagonale = std::round(longueur(alea) * 1e4) / 1e4;
        const double branche = std::round(longueur(alea) * 1e4) / 1e4;
        resultat_carre r;
        if (calcul_carre(alphabet_grille, l, ch, fin - depart, diagonale, branche, r) != refus_carre::aucun)
            continue;
        texte += ligne_mesuree(l, ch, depart, fin, diagonale, branche, "x");
        // Similar triangles, in long double, from the readings as written.
        const long double d = static_cast<long double>(fin) - depart, b = branche, o = diagonale;
        const long double diag = std::sqrt(d * d + b * b);
        const long double x = b * o / diag, y = o < diag ? d - d * o / diag : d * o / diag - d;
        places.emplace_back((l - 'A') + x, o < diag ? (ch - 1) + y : (ch - 1) - y);
    }
    const journal_lu j = lire_journal(texte);
    ASSERT_TRUE(j.avertissements.empty());
    ASSERT_EQ(j.objets.size(), places.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    for (const double azimut : {0.0, -45.0, 23.5, 90.0, 137.25, 300.125, angle(alea), angle(alea)}) {
        const calage c{true, 652310.5, 6862415.25, true, azimut, 2154};
        const long double a = static_cast<long double>(azimut) * pi / 180;
        const std::string csv = ecrire_csv(j.objets, c, "p");
        std::size_t pos = 0, lignes = 0;
        std::vector<std::string> champs;
        ASSERT_EQ(lire_enregistrement_csv(csv, pos, champs, lignes), etat_csv::ok);
        long double pire = 0;
        for (const auto& [est, nord] : places) {
            ASSERT_EQ(lire_enregistrement_csv(csv, pos, champs, lignes), etat_csv::ok);
            const std::string& e = champs[champs.size() - 2];
            ASSERT_EQ(e.size() - e.find('.'), 4u) << e;  // to the millimetre
            const long double ee = c.e0 + est * std::cos(a) + nord * std::sin(a);
            const long double nn = c.n0 - est * std::sin(a) + nord * std::cos(a);
            pire = std::max({pire, std::fabs(std::strtold(e.c_str(), nullptr) - ee),
                             std::fabs(std::strtold(champs.back().c_str(), nullptr) - nn)});
        }
        EXPECT_LE(pire, 0.0005L + 1e-9L) << "azimut " << azimut;
    }
}

// ---- The grid in the world

struct CasMonde {
    const char* nom;
    calage c;
    double est, nord;
    double e, n;
};

void PrintTo(const CasMonde& c, std::ostream* os) {
    *os << c.nom;
}

// sin a = 0.6 and cos a = 0.8 at a = atan(3/4) = 36.869897645844021...
const double a_3_4_5 = 36.86989764584402;

const CasMonde cas_monde[] = {
    {"sans_origine", {}, 3.5, 4, 3.5, 4},
    {"sans_origine_azimut_ignore", {false, 0, 0, true, 30, 0}, 3.5, 4, 3.5, 4},
    {"azimut_0", {true, 652000, 6862000, true, 0, 2154}, 3.5, 4, 652003.5, 6862004},
    {"azimut_90", {true, 652000, 6862000, true, 90, 2154}, 3.5, 4, 652004, 6861996.5},
    {"azimut_180", {true, 100, 200, true, 180, 0}, 3.5, 4, 96.5, 196},
    {"azimut_moins_90", {true, 100, 200, true, -90, 0}, 3.5, 4, 96, 203.5},
    {"azimut_450", {true, 100, 200, true, 450, 0}, 3.5, 4, 104, 196.5},
    // E = 100 + 3.5 x 0.8 + 4 x 0.6 = 105.2; N = 200 - 3.5 x 0.6 + 4 x 0.8 = 201.1
    {"azimut_3_4_5", {true, 100, 200, true, a_3_4_5, 0}, 3.5, 4, 105.2, 201.1},
    // 30 degrees: E = 10 + 2 x (sqrt 3)/2 + 1 x 1/2, N = 20 - 2 x 1/2 + 1 x (sqrt 3)/2
    {"azimut_30", {true, 10, 20, true, 30, 0}, 2, 1, 10 + std::sqrt(3.0) + 0.5, 19 + std::sqrt(3.0) / 2},
    {"sous_la_ligne_des_abscisses", {true, 0, 0, true, 90, 0}, 6.125, -0.5, -0.5, -6.125},
};

class Monde : public testing::TestWithParam<CasMonde> {};

TEST_P(Monde, CoordonneesCalculeesAlaMain) {
    const CasMonde& c = GetParam();
    point_monde p = vers_monde(c.c, c.est, c.nord);
    EXPECT_NEAR(p.e, c.e, 1e-9);
    EXPECT_NEAR(p.n, c.n, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cas, Monde, testing::ValuesIn(cas_monde),
                         [](const auto& i) { return std::string(i.param.nom); });

TEST(Monde, QuartDeTourExact) {
    point_monde p = vers_monde({true, 652000, 6862000, true, 90, 0}, 3.5, 4);
    EXPECT_EQ(p.e, 652004.0);
    EXPECT_EQ(p.n, 6861996.5);
}

// ---- Writers

TEST(GeoJson, ToutesLesColonnesLePosteEtLeSysteme) {
    const std::string bizarre =
        "2026-05-12T10:20:00+02:00,E5,2,10,10,\"\"\"clou\"\" \\ <b>\x01\",C,3,0,4,2,3,4.100,4.100\r\n";
    journal_lu j = lire_journal(entete + d5 + bizarre);
    ASSERT_EQ(j.objets.size(), 2u);
    calage c{true, 652000, 6862000, true, 90, 2154};
    auto doc = nlohmann::json::parse(ecrire_geojson(j.objets, c, "poste-1"));
    EXPECT_EQ(doc["type"], "FeatureCollection");
    EXPECT_EQ(doc["crs"]["properties"]["name"], "urn:ogc:def:crs:EPSG::2154");
    ASSERT_EQ(doc["features"].size(), 2u);
    const auto& f = doc["features"][0];
    EXPECT_EQ(f["geometry"]["type"], "Point");
    EXPECT_EQ(f["geometry"]["coordinates"], nlohmann::json::parse("[652004.0, 6861996.5]"));
    const auto& p = f["properties"];
    EXPECT_EQ(p.size(), colonnes_sans_contexte + 1);
    EXPECT_EQ(p["horodatage"], "2026-05-12T10:15:02+02:00");
    EXPECT_EQ(p["carre"], "D5");
    EXPECT_EQ(p["numero"], 1);
    EXPECT_EQ(p["x"], 50);
    EXPECT_EQ(p["designation"], "tesson");
    EXPECT_EQ(p["lettre_origine"], "C");
    EXPECT_EQ(p["chiffre_origine"], 3);
    EXPECT_EQ(p["diagonale"], 2.5);
    EXPECT_EQ(p["est"], 3.5);
    EXPECT_EQ(p["nord"], 4.0);
    EXPECT_EQ(p["station"], "poste-1");
    EXPECT_EQ(doc["features"][1]["properties"]["designation"], "\"clou\" \\ <b>\x01");
}

TEST(GeoJson, SansSystemeNiOrigine) {
    journal_lu j = lire_journal(entete + g1);
    auto doc = nlohmann::json::parse(ecrire_geojson(j.objets, {}, "p"));
    EXPECT_FALSE(doc.contains("crs"));
    EXPECT_EQ(doc["features"][0]["geometry"]["coordinates"], nlohmann::json::parse("[6.125, 0.5]"));
}

TEST(Csv, ColonnesDuJournalPuisPosteEtCoordonnees) {
    journal_lu j = lire_journal(entete + d5 + ligne_mesuree('C', 3, 0, 4, 2, 3, "os, \"brûlé\""));
    ASSERT_EQ(j.objets.size(), 2u);
    // Azimuth 180 puts est and nord on the negative side of the origin.
    const std::string s = ecrire_csv(j.objets, {true, 3.5, 4, true, 180, 0}, "p,1");
    const std::string id0 = j.objets[0].champs[col_id], id1 = j.objets[1].champs[col_id];
    EXPECT_EQ(s, entete.substr(0, entete.size() - 2) + ",id,station,e,n\r\n" + d5.substr(0, d5.size() - 2) +
                     "," + id0 + ",\"p,1\",0.000,0.000\r\n" +
                     sans_fin_de_ligne(ligne_mesuree('C', 3, 0, 4, 2, 3, "os, \"brûlé\"")) + "," + id1 +
                     ",\"p,1\",0.300,-0.400\r\n");
    // A station named like a formula is guarded as a designation is.
    EXPECT_NE(ecrire_csv(j.objets, {}, "=1+1").find(",'=1+1,"), std::string::npos);
}

TEST(Svg, CarresObjetsEtFleche) {
    journal_lu j = lire_journal(
        entete + d5 + g1 + "2026-05-12T10:30:00+02:00,F0,1,30,40,<os & dent>,C,1,0,4,5.5,3,5.300,-0.400\r\n");
    ASSERT_EQ(j.objets.size(), 3u);
    const std::string sans = ecrire_svg(j.objets, {}, "p", "ESSAI.CSV");
    EXPECT_NE(sans.find(">D5</text>"), std::string::npos);
    EXPECT_NE(sans.find(">G1</text>"), std::string::npos);
    // The square below row 1 is labelled by where it lies, the row before 1.
    EXPECT_NE(sans.find(">F0</text>"), std::string::npos);
    EXPECT_NE(sans.find("&lt;os &amp; dent&gt;"), std::string::npos);
    EXPECT_EQ(sans.find("<os"), std::string::npos);
    EXPECT_NE(sans.find("Échelle 1:"), std::string::npos);
    EXPECT_EQ(sans.find("rotate("), std::string::npos);
    const std::string avec = ecrire_svg(j.objets, {false, 0, 0, true, 30, 0}, "p", "ESSAI.CSV");
    EXPECT_NE(avec.find("rotate(-30.00)"), std::string::npos);
}

// The arrow turns by the azimuth's angle within one turn: however many whole
// turns are typed, the page carries an angle a renderer draws exactly.
TEST(Svg, FlecheDansUnSeulTour) {
    journal_lu j = lire_journal(entete + d5);
    const struct {
        double azimut;
        const char* rotation;
    } cas[] = {
        {30, "rotate(-30.00)"}, {390, "rotate(-30.00)"},
        {-30, "rotate(30.00)"}, {36000000045.5, "rotate(-45.50)"},
        {1e300, nullptr},
    };
    for (const auto& c : cas) {
        const std::string s = ecrire_svg(j.objets, {false, 0, 0, true, c.azimut, 0}, "p", "ESSAI.CSV");
        const std::size_t debut = s.find("rotate(");
        ASSERT_NE(debut, std::string::npos) << c.azimut;
        const std::string rotation = s.substr(debut, s.find(')', debut) + 1 - debut);
        if (c.rotation != nullptr) {
            EXPECT_EQ(rotation, c.rotation) << c.azimut;
        } else {
            const double angle = std::strtod(rotation.c_str() + 7, nullptr);
            EXPECT_LE(std::fabs(angle), 360.0) << rotation;
        }
    }
}

// The plan names squares as the record file does: below row 0 without a
// sign and marked, a find that the 10 cm rule records in the square above
// its own is drawn in that square, and a column next to Z stays Z.
TEST(Svg, CarresNommesCommeLesFiches) {
    const journal_lu j = lire_journal(
        entete + ligne_mesuree('C', 1, 0, 4, 8.75, 3, "os") +
        ligne_mesuree('C', 3, 0, 4, 5.0625, 3, "perle") +
        ligne_mesuree('E', 3, 0, 4, std::sqrt(16 + 21.99999999 * 21.99999999), 21.99999999, "silex") +
        // A label edited by hand that no row of its column gives.
        "2026-05-12T10:15:02+02:00,Q12,1,50,0,os,C,3,0,4,2.5,3,3.500,4.000\r\n");
    ASSERT_EQ(j.objets.size(), 4u);
    EXPECT_EQ(j.objets[0].champs[col_carre], "H2");
    EXPECT_EQ(j.objets[1].champs[col_carre], "F3");
    EXPECT_EQ(j.objets[2].champs[col_carre].substr(0, 1), "Z");
    const std::string s = ecrire_svg(j.objets, {}, "p", "ESSAI.CSV");
    EXPECT_NE(s.find(">H2<tspan"), std::string::npos);  // the mark
    EXPECT_EQ(s.find("H-"), std::string::npos);
    // Kept in F3 by the 10 cm rule: drawn in F3, on its lower edge.
    EXPECT_NE(s.find(">F3</text>"), std::string::npos);
    EXPECT_EQ(s.find(">F2</text>"), std::string::npos);
    EXPECT_EQ(s.find("fill=\"#555\">F3</tspan>"), std::string::npos);
    EXPECT_NE(s.find(">Z"), std::string::npos);
    EXPECT_NE(s.find("fill=\"#555\">Q12</tspan>"), std::string::npos);
    EXPECT_EQ(s.find(">?"), std::string::npos);
    // The other square of that name is above row 0, and from an origin
    // such as C3 still below the abscissa line: the legend says row 0.
    EXPECT_NE(s.find("désigne aussi un carré au-dessus du rang 0"), std::string::npos);
}

// A dozen finds at one spot: the numbers that get a place of their own
// (most of them) cover neither one another nor the dot, and no leader line
// crosses a number; the others are for the square's list.
TEST(Svg, AmasDeDouzeSansChevauchement) {
    occupation pris(210, 297);
    const double x = 100, y = 150;
    pris.prendre({x - 0.9, y - 0.9, x + 0.9, y + 0.9});
    std::vector<place_etiquette> places;
    for (int i = 1; i <= 12; ++i) {
        place_etiquette p;
        if (placer_etiquette(pris, x, y, 0.66 * 3.2 * (i < 10 ? 1 : 2), 3.2, p)) places.push_back(p);
    }
    EXPECT_GE(places.size(), 8u);
    auto chevauche = [](const boite& b, const boite& o) {
        return b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1;
    };
    for (std::size_t a = 0; a < places.size(); ++a) {
        const boite& b = places[a].b;
        EXPECT_FALSE(chevauche(b, {x - 0.9, y - 0.9, x + 0.9, y + 0.9})) << a;
        for (std::size_t c = 0; c < places.size(); ++c) {
            if (c == a) continue;
            EXPECT_FALSE(chevauche(b, places[c].b)) << a << " " << c;
            if (!places[c].trait) continue;
            // The leader of c, from its dot to its label, passes outside b.
            const boite& l = places[c].b;
            const double bx = std::clamp(x, l.x0, l.x1), by = std::clamp(y, l.y0, l.y1);
            for (double t = 0.1; t < 1; t += 0.01) {
                const double px = x + (bx - x) * t, py = y + (by - y) * t;
                EXPECT_FALSE(px > b.x0 && px < b.x1 && py > b.y0 && py < b.y1)
                    << "trait " << c << " sur " << a;
            }
        }
    }
}

// A crowd too big for rings: the numbers without room are listed beside
// their square, so every find keeps its number on the page.
TEST(Svg, FouleListeeAcoteDuCarre) {
    std::string texte = entete;
    for (int i = 1; i <= 120; ++i) texte += ligne_mesuree('C', 3, 0, 4, 2.5, 3, "x", nullptr, i);
    const journal_lu j = lire_journal(texte);
    const std::string s = ecrire_svg(j.objets, {}, "p", "ESSAI.CSV");
    const std::size_t liste = s.find(">Aussi en D5 : ");
    ASSERT_NE(liste, std::string::npos);
    const std::string l = s.substr(liste, s.find("</text>", liste) - liste) + ",";
    for (int i = 1; i <= 120; ++i) {
        const std::string n = std::to_string(i);
        const bool seul = s.find(">" + n + "</text>") != std::string::npos;
        const bool liste_le_nomme =
            l.find(" " + n + " x,") != std::string::npos || l.find(">" + n + " x,") != std::string::npos ||
            l.find(" " + n + " x<") != std::string::npos || l.find(">" + n + " x<") != std::string::npos;
        EXPECT_TRUE(seul || liste_le_nomme) << n;
    }
}

// Crowds in neighbouring squares: each square's list finds room of its
// own, even when the places beside its square are taken by the others'.
TEST(Svg, ListesDeFoulesVoisinesSansChevauchement) {
    std::string texte = entete;
    for (double tx : {0.5, 1.5, 2.5, 3.5})
        for (double ty : {0.5, 1.5, 2.5}) {
            // Above the abscissa line at (tx, ty) from point 1.
            const double t = 1 - ty / 4, b = tx / t, dg = t * std::hypot(4.0, b);
            for (int i = 1; i <= 40; ++i) texte += ligne_mesuree('C', 3, 0, 4, dg, b, "amas", nullptr, i);
        }
    const journal_lu j = lire_journal(texte);
    ASSERT_EQ(j.objets.size(), 480u);
    const std::string s = ecrire_svg(j.objets, {}, "p", "ESSAI.CSV");
    std::vector<boite> listes;
    // Every block of a list, the first of each square's and those of a list
    // that found room only in parts.
    const std::string bloc = "<text font-size=\"2.50\" font-weight=\"normal\" fill=\"#333\"><tspan";
    for (std::size_t p = s.find(bloc); p != std::string::npos; p = s.find(bloc, p + 1)) {
        const std::size_t debut = p, fin = s.find("</text>", p);
        const std::string t = s.substr(debut, fin - debut);
        boite b{1e9, 1e9, -1e9, -1e9};
        for (std::size_t q = t.find("<tspan x=\""); q != std::string::npos;
             q = t.find("<tspan x=\"", q + 1)) {
            const double x = std::stod(t.substr(q + 10));
            const double y = std::stod(t.substr(t.find("y=\"", q) + 3));
            const std::size_t a = t.find('>', q) + 1;
            const double w = 0.6 * 2.5 * static_cast<double>(t.find('<', a) - a);
            b = {std::min(b.x0, x), std::min(b.y0, y - 2.5), std::max(b.x1, x + w), std::max(b.y1, y)};
        }
        listes.push_back(b);
    }
    ASSERT_GE(listes.size(), 12u);
    for (std::size_t a = 0; a < listes.size(); ++a)
        for (std::size_t c = a + 1; c < listes.size(); ++c) {
            const boite &u = listes[a], &v = listes[c];
            EXPECT_FALSE(u.x0 < v.x1 && v.x0 < u.x1 && u.y0 < v.y1 && v.y0 < u.y1) << a << " " << c;
        }
}

// A day of 33 finds from origin C6 (the abscissa line at nord 5): C6 n° 1
// alone in its square, and a cluster on the D5/D4 border, where the 10 cm
// rule keeps in D5 the finds that lie less than 10 cm below it. Every find
// is drawn in the square its bag names, with its number and designation
// beside its dot or in that square's list; no two numbers overlap.
struct objet_du_jour {
    std::string carre, numero, designation;
};

// The journal of finds measured from origin C6 at these places (est, nord),
// each numbered in its square in turn as the recorder numbers them.
std::string journal_des_places(const std::vector<std::pair<std::pair<double, double>, std::string>>& tous,
                               std::vector<objet_du_jour>& objets) {
    std::string texte = entete;
    std::map<std::string, int> numeros;
    for (const auto& [p, designation] : tous) {
        const auto [diagonale, branche] = lectures(p.first, p.second, 6);
        std::string l = ligne_mesuree('C', 6, 0, 4, diagonale, branche, designation.c_str());
        const std::string carre = l.substr(l.find(',') + 1, l.find(',', l.find(',') + 1) - l.find(',') - 1);
        const int n = ++numeros[carre];
        texte += ligne_mesuree('C', 6, 0, 4, diagonale, branche, designation.c_str(), nullptr, n);
        objets.push_back({carre, std::to_string(n), designation});
    }
    return texte;
}

std::string journee(std::vector<objet_du_jour>& objets) {
    const struct {
        double est, nord;
        const char* designation;
    } places[] = {
        {2.5, 5.6, "perle en verre bleu"}, {3.42, 3.96, "tesson décoré"},   {3.47, 4.03, "silex retouché"},
        {3.38, 4.06, "os brûlé"},          {3.5, 3.93, "charbon de bois"},  {3.44, 4.1, "tesson"},
        {3.55, 4.01, "lame de silex"},     {3.35, 3.88, "éclat de quartz"}, {3.6, 4.08, "fragment d'os long"},
    };
    std::vector<std::pair<std::pair<double, double>, std::string>> tous;
    for (const auto& p : places) tous.push_back({{p.est, p.nord}, p.designation});
    const char* natures[] = {"tesson", "silex", "os", "charbon", "galet chauffé", "fragment de meule"};
    for (int i = 0; tous.size() < 33; ++i)  // spread over D3 to F5
        tous.push_back({{3.1 + 0.37 * (i % 8), 2.15 + 0.41 * (i % 7)}, natures[i % 6]});
    return journal_des_places(tous, objets);
}

TEST(Svg, JourneeAutourDuBordD5D4) {
    std::vector<objet_du_jour> objets;
    const journal_lu j = lire_journal(journee(objets));
    ASSERT_EQ(j.objets.size(), 33u);
    ASSERT_EQ(objets[0].carre, "C6");
    ASSERT_EQ(objets[1].carre, "D5");  // 4 cm below the D5/D4 line
    ASSERT_EQ(objets[7].carre, "D4");
    const std::string s = ecrire_svg(j.objets, {}, "p", "ESSAI.CSV");
    // The page's parts, one element a line: each dot with the labels that
    // follow it, and the squares' lists.
    struct dessin {
        double x, y;
        std::string numero, designation;
        boite b{};  // its number's
    };
    std::vector<dessin> points;
    std::map<std::string, std::string> listes;
    auto attribut = [](const std::string& l, const char* nom) {
        const std::size_t p = l.find(std::string(" ") + nom + "=\"");
        return p == std::string::npos ? NAN : std::stod(l.substr(p + std::strlen(nom) + 3));
    };
    auto contenu = [](const std::string& l) {
        const std::size_t a = l.find('>') + 1;
        return l.substr(a, l.find('<', a) - a);
    };
    std::istringstream lignes(s);
    for (std::string l; std::getline(lignes, l) && !(l == "</g>" && !points.empty());) {
        if (l.rfind("<circle", 0) == 0) {
            points.push_back({attribut(l, "cx"), attribut(l, "cy"), "", "", {}});
        } else if (l.find("<tspan x=") != std::string::npos) {
            std::string texte;
            for (std::size_t p = l.find("<tspan x="); p != std::string::npos; p = l.find("<tspan x=", p + 1))
                texte += (texte.empty() ? "" : ", ") + contenu(l.substr(p));
            const std::size_t debut = texte.find("Aussi en ");
            ASSERT_NE(debut, std::string::npos) << texte;
            const std::size_t deux_points = texte.find(" : ");
            listes[texte.substr(9, deux_points - 9)] = ", " + texte.substr(deux_points + 3) + ",";
        } else if (l.rfind("<text x=", 0) == 0 && !points.empty() && l.find("#777") == std::string::npos) {
            if (l.find("fill=\"#333\"") != std::string::npos)
                points.back().designation = contenu(l);
            else {
                points.back().numero = contenu(l);
                const double x = attribut(l, "x"), y = attribut(l, "y") + 0.4;
                points.back().b = {x, y - 3.2, x + 0.7 * 3.2 * static_cast<double>(contenu(l).size()), y};
            }
        }
    }
    ASSERT_EQ(points.size(), objets.size());
    long cmin = 99, cmax = 0, rmin = 99, rmax = 0;  // the extent of the squares the bags name
    for (const objet_du_jour& o : objets) {
        cmin = std::min<long>(cmin, o.carre[0] - 'A'), cmax = std::max<long>(cmax, o.carre[0] - 'A');
        rmin = std::min(rmin, std::stol(o.carre.substr(1)) - 1),
        rmax = std::max(rmax, std::stol(o.carre.substr(1)) - 1);
    }
    const mise_en_page m = mettre_en_page(cmin, cmax, rmin, rmax);
    for (std::size_t i = 0; i < objets.size(); ++i) {
        const objet_du_jour& o = objets[i];
        SCOPED_TRACE(o.carre + " n° " + o.numero);
        const long colonne = o.carre[0] - 'A', rangee = std::stol(o.carre.substr(1)) - 1;
        const dessin& p = points[i];
        EXPECT_GE(p.x, m.px(colonne) - 1e-2);
        EXPECT_LE(p.x, m.px(colonne + 1.0) + 1e-2);
        EXPECT_GE(p.y, m.py(rangee + 1.0) - 1e-2);
        EXPECT_LE(p.y, m.py(static_cast<double>(rangee)) + 1e-2);
        const std::string& liste = listes[o.carre];
        const bool dans_la_liste =
            liste.find(" " + o.numero + " " + o.designation + ",") != std::string::npos;
        EXPECT_TRUE(p.numero == o.numero || dans_la_liste) << p.numero << " | " << liste;
        EXPECT_TRUE(p.designation == o.designation || dans_la_liste) << p.designation;
    }
    // D5 n° 1, on the border, keeps its number in D5, above the line.
    if (!points[1].numero.empty()) {
        EXPECT_LE(points[1].b.y1, m.py(4.0));
    }
    for (std::size_t a = 0; a < points.size(); ++a)
        for (std::size_t c = 0; c < points.size(); ++c) {
            const boite &u = points[a].b, &v = points[c].b;
            if (points[a].numero.empty()) continue;
            if (c != a && !points[c].numero.empty()) {
                EXPECT_FALSE(u.x0 < v.x1 && v.x0 < u.x1 && u.y0 < v.y1 && v.y0 < u.y1) << a << " " << c;
            }
            EXPECT_FALSE(points[c].x > u.x0 && points[c].x < u.x1 && points[c].y > u.y0 && points[c].y < u.y1)
                << "numéro " << a << " sur le point " << c;
        }
}

// ---- The plan read back

// What the plan draws, read from its SVG, one element a line: the squares'
// names, each dot with the leader and the texts that follow it, and the
// squares' lists with the line that joins them to their square.
struct texte_lu {
    boite b;
    std::string texte;
};
struct point_lu {
    double x, y;
    bool trait = false;  // a leader line starts at the dot
    std::optional<texte_lu> numero, designation;
};
struct liste_lue {
    std::string carre, texte;  // the square after "Aussi en ", its entries
    boite b;
    std::optional<std::pair<double, double>> attache;  // where its line meets the square
};
struct plan_lu {
    std::vector<texte_lu> noms;
    std::vector<point_lu> points;
    std::vector<liste_lue> listes;
};

double attribut(const std::string& l, const char* nom) {
    const std::size_t p = l.find(std::string(" ") + nom + "=\"");
    return p == std::string::npos ? NAN : std::stod(l.substr(p + std::strlen(nom) + 3));
}
std::string contenu(const std::string& l) {
    const std::size_t a = l.find('>') + 1;
    return l.substr(a, l.find('<', a) - a);
}

plan_lu lire_plan(const std::string& svg) {
    plan_lu p;
    std::istringstream lignes(svg);
    std::optional<std::pair<double, double>> attache;
    for (std::string l; std::getline(lignes, l);) {
        if (l.rfind("<circle", 0) == 0 && l.find("fill=\"none\"") == std::string::npos) {
            p.points.push_back({attribut(l, "cx"), attribut(l, "cy"), false, {}, {}});
        } else if (l.rfind("<line", 0) == 0 && l.find("dasharray") != std::string::npos) {
            attache = {attribut(l, "x1"), attribut(l, "y1")};
        } else if (l.rfind("<line", 0) == 0 && !p.points.empty() && attribut(l, "x1") == p.points.back().x &&
                   attribut(l, "y1") == p.points.back().y) {
            p.points.back().trait = true;
        } else if (l.find("<tspan x=") != std::string::npos) {
            liste_lue li{{}, {}, {1e9, 1e9, -1e9, -1e9}, attache};
            attache.reset();
            for (std::size_t q = l.find("<tspan x="); q != std::string::npos;
                 q = l.find("<tspan x=", q + 1)) {
                const std::string t = l.substr(q);
                const std::string c = contenu(t);
                const boite b =
                    boite_de_texte(attribut(t, "x"), attribut(t, "y"), c, 2.5, chasse_designation);
                li.b = {std::min(li.b.x0, b.x0), std::min(li.b.y0, b.y0), std::max(li.b.x1, b.x1),
                        std::max(li.b.y1, b.y1)};
                li.texte += (li.texte.empty() ? "" : ", ") + c;
            }
            const std::size_t deux_points = li.texte.find(" : ");
            EXPECT_EQ(li.texte.rfind("Aussi en ", 0), 0u) << li.texte;
            li.carre = li.texte.substr(9, deux_points - 9);
            li.texte = ", " + li.texte.substr(deux_points + 3) + ",";
            p.listes.push_back(li);
        } else if (l.rfind("<text x=", 0) == 0 && l.find("fill=\"#777\"") != std::string::npos) {
            const double taille = attribut(l, "font-size");
            p.noms.push_back(
                {boite_de_texte(attribut(l, "x"), attribut(l, "y"), contenu(l), taille, chasse_numero),
                 contenu(l)});
        } else if (l.rfind("<text x=", 0) == 0 && !p.points.empty() && !std::isnan(attribut(l, "x")) &&
                   std::isnan(attribut(l, "font-size")) && !p.points.back().numero) {
            p.points.back().numero = {
                boite_de_texte(attribut(l, "x"), attribut(l, "y"), contenu(l), 3.2, chasse_numero),
                contenu(l)};
        } else if (l.rfind("<text x=", 0) == 0 && !p.points.empty() &&
                   l.find("fill=\"#333\"") != std::string::npos) {
            p.points.back().designation = {
                boite_de_texte(attribut(l, "x"), attribut(l, "y"), contenu(l), 2.5, chasse_designation),
                contenu(l)};
        } else if (l.rfind("<text x=", 0) == 0 && !p.points.empty()) {
            break;  // the heading and the foot
        }
    }
    return p;
}

bool chevauchent(const boite& u, const boite& v) {
    constexpr double e = 1e-6;
    return u.x0 + e < v.x1 && v.x0 + e < u.x1 && u.y0 + e < v.y1 && v.y0 + e < u.y1;
}
bool contient(const boite& cadre, const boite& b) {
    constexpr double e = 1e-2;
    return b.x0 >= cadre.x0 - e && b.y0 >= cadre.y0 - e && b.x1 <= cadre.x1 + e && b.y1 <= cadre.y1 + e;
}

// A field day of 41 finds in 19 squares from origin C6, as a day is dug:
// D5 n° 1 on D5's lower edge, E4 n° 1 on its right edge, two squares
// crowded; and the crowded border day around D5/D4.
std::string jour_de_fouille(std::vector<objet_du_jour>& objets) {
    std::vector<std::pair<std::pair<double, double>, std::string>> tous = {
        {{3.5, 4.0}, "tesson"}, {{4.995, 3.5}, "silex"}, {{3.3, 3.7}, "charbon"}};
    const char* natures[] = {"tesson", "silex", "os brûlé", "charbon", "galet", "perle", "scorie"};
    for (int c = 2; c <= 6; ++c)  // C to G, rows 1 to 4: 19 squares with D5
        for (int r = 0; r < 4; ++r)
            if (c != 2 || r > 1)
                tous.push_back({{c + 0.3 + 0.1 * r, r + 0.6 - 0.05 * c}, natures[(c + r) % 7]});
    for (int i = 0; tous.size() < 41; ++i)  // crowds in D3 and E2
        tous.push_back(
            {{(i % 2 ? 4.2 : 3.2) + 0.09 * (i % 7), (i % 2 ? 1.15 : 2.2) + 0.11 * (i % 5)}, natures[i % 7]});
    return journal_des_places(tous, objets);
}

// Every number and designation drawn in its own square or joined to its dot
// by a leader, else in its square's list, which sits in that square or is
// joined to it; no two texts overlap, and no dot covers a square's name.
TEST(Svg, ChaqueEtiquetteDansSonCarre) {
    for (auto fabrique : {&jour_de_fouille, &journee}) {
        std::vector<objet_du_jour> objets;
        const journal_lu j = lire_journal(fabrique(objets));
        ASSERT_EQ(j.objets.size(), objets.size());
        const plan_lu p = lire_plan(ecrire_svg(j.objets, {}, "p", "ESSAI.CSV"));
        ASSERT_EQ(p.points.size(), objets.size());
        long cmin = 99, cmax = 0, rmin = 99, rmax = 0;
        for (const objet_du_jour& o : objets) {
            cmin = std::min<long>(cmin, o.carre[0] - 'A'), cmax = std::max<long>(cmax, o.carre[0] - 'A');
            rmin = std::min(rmin, std::stol(o.carre.substr(1)) - 1),
            rmax = std::max(rmax, std::stol(o.carre.substr(1)) - 1);
        }
        const mise_en_page m = mettre_en_page(cmin, cmax, rmin, rmax);
        auto carre = [&](const std::string& nom) {
            const long c = nom[0] - 'A', r = std::stol(nom.substr(1)) - 1;
            return boite{m.px(static_cast<double>(c)), m.py(r + 1.0), m.px(c + 1.0),
                         m.py(static_cast<double>(r))};
        };
        std::vector<boite> textes;
        for (const texte_lu& n : p.noms) textes.push_back(n.b);
        for (std::size_t i = 0; i < objets.size(); ++i) {
            const objet_du_jour& o = objets[i];
            const point_lu& d = p.points[i];
            SCOPED_TRACE(o.carre + " n° " + o.numero);
            const boite q = carre(o.carre);
            std::string liste;
            for (const liste_lue& l : p.listes)
                if (l.carre == o.carre) liste += l.texte;
            const bool liste_numero = liste.find(" " + o.numero + " ") != std::string::npos ||
                                      liste.find(" " + o.numero + ",") != std::string::npos;
            if (d.numero) {
                EXPECT_EQ(d.numero->texte, o.numero);
                EXPECT_TRUE(contient(q, d.numero->b) || d.trait) << d.numero->b.x0 << " " << d.numero->b.y0;
                textes.push_back(d.numero->b);
            } else {
                EXPECT_TRUE(liste_numero) << liste;
            }
            if (d.designation) {
                EXPECT_EQ(d.designation->texte, o.designation);
                EXPECT_TRUE(contient(q, d.designation->b) || d.trait);
                textes.push_back(d.designation->b);
            } else {
                EXPECT_NE(liste.find(" " + o.numero + " " + o.designation + ","), std::string::npos) << liste;
            }
        }
        std::set<std::string> carres_listes;
        for (const liste_lue& l : p.listes) {
            SCOPED_TRACE(l.carre);
            EXPECT_TRUE(carres_listes.insert(l.carre).second);
            const boite q = carre(l.carre);
            ASSERT_TRUE(contient(q, l.b) || l.attache);
            if (l.attache) {
                const auto [x, y] = *l.attache;
                EXPECT_TRUE(std::abs(x - q.x0) < 1e-2 || std::abs(x - q.x1) < 1e-2 ||
                            std::abs(y - q.y0) < 1e-2 || std::abs(y - q.y1) < 1e-2);
            }
            textes.push_back(l.b);
        }
        for (std::size_t a = 0; a < textes.size(); ++a)
            for (std::size_t c = a + 1; c < textes.size(); ++c)
                EXPECT_FALSE(chevauchent(textes[a], textes[c])) << a << " " << c;
        for (const texte_lu& n : p.noms)
            for (const point_lu& d : p.points)
                EXPECT_FALSE(chevauchent(n.b, {d.x - 0.9, d.y - 0.9, d.x + 0.9, d.y + 0.9})) << n.texte;
    }
}

// Where the squares fall: the scale that fills the page, portrait or
// landscape, the extent centred; a scale asked for when the drawing fits.
TEST(Svg, MiseEnPage) {
    const struct {
        long cmin, cmax, rmin, rmax;
        double echelle, largeur, denominateur;
    } cas[] = {
        {2, 2, 3, 3, 0, 210, 6},                                    // one square: 1:6, portrait
        {0, 3, 0, 4, 0, 210, 22},                                   // 4 x 5 m: 1:22
        {0, 9, 0, 1, 0, 297, 37},                                   // wide: landscape
        {0, 999, 0, 999, 0, 210, 5400}, {0, 3, 0, 4, 50, 210, 50},  // asked for, and it fits
        {0, 3, 0, 4, 20, 210, 22},                                  // too large a scale for the page
    };
    for (const auto& c : cas) {
        const mise_en_page m = mettre_en_page(c.cmin, c.cmax, c.rmin, c.rmax, c.echelle);
        EXPECT_EQ(m.largeur, c.largeur) << c.cmax;
        EXPECT_EQ(m.denominateur, c.denominateur) << c.cmax;
        EXPECT_EQ(m.echelle_tenue, c.echelle == 0 || c.echelle == c.denominateur);
        EXPECT_NEAR(m.px(c.cmin) + m.px(c.cmax + 1.0), m.largeur, 1e-9);
        EXPECT_GE(m.py(c.rmax + 1.0), 28.0);
        // Without a scale asked for, the drawing spans nine tenths of the page's width or height.
        EXPECT_TRUE(c.echelle != 0 || m.px(c.cmin) <= 12 + 0.1 * (m.largeur - 24) ||
                    m.py(c.rmax + 1.0) <= 28 + 0.1 * (m.hauteur - 62));
    }
}

// A day with no find yet: a whole page, its frame and heading, saying so.
TEST(Svg, JourneeSansObjet) {
    const std::vector<objet_lu> aucun;
    for (const std::string& svg : {ecrire_svg(aucun, {}, "p", "ESSAI.CSV"),
                                   ecrire_coupe(aucun, calage{}, "p", "ESSAI.CSV", options_coupe{})}) {
        EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
        EXPECT_NE(svg.find("des objets — ESSAI.CSV</text>"), std::string::npos);
        EXPECT_NE(svg.find("<rect x=\"12.00\" y=\"30.00\""), std::string::npos);  // the frame
        EXPECT_NE(svg.find(">aucun objet</text>"), std::string::npos);
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    }
}

// Two finds a thousand kilometres apart: two squares on the page, not the
// million grid lines between them.
TEST(Svg, ObjetsTresEloignes) {
    journal_lu j =
        lire_journal(entete + d5 + "2026-05-12T10:30:00+02:00,A1,1,0,0,x,C,3,0,4,2.5,3,999999,-999999\r\n");
    ASSERT_EQ(j.objets.size(), 2u);
    const std::string s = ecrire_svg(j.objets, {}, "p", "ESSAI.CSV");
    EXPECT_LT(s.size(), 20000u);
    EXPECT_NE(s.find("</svg>"), std::string::npos);
}

// U+FFFE and U+FFFF are valid UTF-8 but no XML character: in a designation,
// a station or a file name they would make the whole plan unreadable.
TEST(Svg, NonCaracteresRemplaces) {
    journal_lu j = lire_journal(
        entete + "2026-05-12T10:15:02+02:00,D5,1,50,0,os\xEF\xBF\xBF,C,3,0,4,2.5,3,3.500,4.000\r\n");
    ASSERT_EQ(j.objets.size(), 1u);
    const std::string s = ecrire_svg(j.objets, {}, "p\xEF\xBF\xBE", "j\xEF\xBF\xBF.csv");
    EXPECT_EQ(s.find("\xEF\xBF\xBE"), std::string::npos);
    EXPECT_EQ(s.find("\xEF\xBF\xBF"), std::string::npos);
    EXPECT_NE(s.find(">os\xEF\xBF\xBD</text>"), std::string::npos);
}

// The day of a hand-edited time is cut between characters, never inside
// one, so the heading keeps its accents.
TEST(Svg, JourCoupeEntreDeuxCaracteres) {
    journal_lu j = lire_journal(entete + "2026-05-1\xC3\xA9,D5,1,50,0,os,C,3,0,4,2.5,3,3.500,4.000\r\n");
    ASSERT_EQ(j.objets.size(), 1u);
    const std::string s = ecrire_svg(j.objets, {}, "poste-é", "ESSAI.CSV");
    EXPECT_NE(s.find("Poste : poste-é · 1 objet dans 1 carré · 2026-05-1<"), std::string::npos) << s;
}

// A file name that is not UTF-8 cannot make the document unreadable.
TEST(Svg, TitreQuiNestPasUtf8) {
    journal_lu j = lire_journal(entete + d5);
    const std::string s = ecrire_svg(j.objets, {}, "p", "journ\xE9\x65.csv");
    EXPECT_NE(s.find("journ?e.csv"), std::string::npos);
}

}  // namespace

// ---- The context columns and the third dimension

const std::string entete_contexte =
    entete.substr(0, entete.size() - 2) + ",id,us,decapage,fouilleur,profondeur\r\n";
constexpr char un_id[] = "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f";

// A find of a journal with the context: its measured line, then US,
// décapage, excavator and depth as the recorder writes them.
std::string ligne_contexte(double diagonale, const char* us, const char* profondeur, int numero = 1,
                           std::int16_t chiffre = 3, double branche = 3) {
    std::string s = ligne_mesuree('C', chiffre, 0, 4, diagonale, branche, "silex", un_id, numero);
    s.insert(s.size() - 2,
             std::string(",") + champ_tableur(us) + ",2," + champ_tableur("=JD") + "," + profondeur);
    return s;
}

TEST(Contexte, ColonnesLuesGardeRetireeEtProfondeurVerifiee) {
    const journal_lu j =
        lire_journal(entete_contexte + ligne_contexte(2.5, "-1042", "0.42") +
                     ligne_contexte(2.5, "1043", "") + ligne_contexte(2.5, "1043", "profond"));
    ASSERT_EQ(j.colonnes, colonnes_sans_etat);
    ASSERT_EQ(j.objets.size(), 2u);
    EXPECT_EQ(j.objets[0].champs[col_us], "-1042");  // as typed, the guard taken off
    EXPECT_EQ(j.objets[0].champs[col_fouilleur], "=JD");
    EXPECT_TRUE(j.objets[0].a_profondeur);
    EXPECT_EQ(j.objets[0].profondeur, 0.42);
    EXPECT_FALSE(j.objets[1].a_profondeur);
    ASSERT_EQ(j.avertissements.size(), 1u);
    EXPECT_EQ(j.avertissements[0].ligne, 4u);
    EXPECT_NE(j.avertissements[0].raison.find("« profondeur » n'est pas une profondeur en mètres"),
              std::string::npos);
    // An older journal's finds have an empty context, and no depth.
    const journal_lu ancien = lire_journal(entete + d5);
    ASSERT_EQ(ancien.objets.size(), 1u);
    EXPECT_EQ(ancien.objets[0].champs[col_us], "");
    EXPECT_FALSE(ancien.objets[0].a_profondeur);
}

TEST(Contexte, TroisiemeCoordonneeEtColonnesDuCsv) {
    const journal_lu j = lire_journal(entete_contexte + ligne_contexte(2.5, "-1042", "0.42") +
                                      ligne_contexte(2.5, "1043", ""));
    ASSERT_EQ(j.objets.size(), 2u);
    calage c;
    c.zero_donne = true;
    c.zero = 112.3;
    const auto doc = nlohmann::json::parse(ecrire_geojson(j.objets, c, "p"));
    EXPECT_EQ(doc["features"][0]["geometry"]["coordinates"], nlohmann::json::parse("[3.5, 4.0, 111.88]"));
    EXPECT_EQ(doc["features"][1]["geometry"]["coordinates"].size(), 2u);  // no depth: 2D
    EXPECT_EQ(doc["features"][0]["properties"]["us"], "-1042");
    EXPECT_EQ(doc["features"][0]["properties"]["profondeur"], 0.42);
    EXPECT_TRUE(doc["features"][1]["properties"]["profondeur"].is_null());
    EXPECT_EQ(doc["features"][0]["properties"].size(), colonnes_sans_etat + 1);

    const std::string csv = ecrire_csv(j.objets, calage{}, "p");
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              entete_contexte.substr(0, entete_contexte.size() - 2) + ",station,e,n,z");
    EXPECT_NE(csv.find(",'-1042,2,'=JD,0.42,p,3.500,4.000,-0.420\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",1043,2,'=JD,,p,3.500,4.000,\r\n"), std::string::npos) << csv;

    // A journal from before the context exports as it always did.
    const journal_lu ancien = lire_journal(entete + d5);
    const std::string csv_ancien = ecrire_csv(ancien.objets, c, "p");
    EXPECT_EQ(csv_ancien.substr(0, csv_ancien.find("\r\n")), sans_fin_de_ligne(entete) + ",id,station,e,n");
    EXPECT_EQ(csv_ancien.substr(csv_ancien.size() - 16), ",p,3.500,4.000\r\n");
    const auto doc_ancien = nlohmann::json::parse(ecrire_geojson(ancien.objets, c, "p"));
    EXPECT_EQ(doc_ancien["features"][0]["properties"].size(), colonnes_sans_contexte + 1);
}

// ---- The section

struct marque_coupe {
    double x, y;
    std::string quoi;  // the fill of a dot, the text of a number
};

std::vector<marque_coupe> marques(const std::string& svg, const std::regex& forme) {
    std::vector<marque_coupe> m;
    for (auto i = std::sregex_iterator(svg.begin(), svg.end(), forme); i != std::sregex_iterator(); ++i)
        m.push_back({std::stod((*i)[1]), std::stod((*i)[2]), (*i)[3]});
    return m;
}

// Two US at two depths: two bands of dots of two colours, the upper US
// above, every number on a place of its own.
TEST(Coupe, DeuxUSDeuxBandesEtDesNumerosQuiNeSeChevauchentPas) {
    std::string texte = entete_contexte;
    int n = 0;
    for (int i = 0; i < 60; ++i) {
        const double diagonale = 2.5 + 0.06 * i;
        const bool haut = i % 2 == 0;
        const std::string z = std::to_string(haut ? 0.2 + 0.001 * i : 0.6 + 0.001 * i);
        texte += ligne_contexte(diagonale, haut ? "1042" : "1043", z.c_str(), ++n);
    }
    const journal_lu j = lire_journal(texte);
    ASSERT_EQ(j.objets.size(), 60u);
    const std::string svg = ecrire_coupe(j.objets, calage{}, "p", "ESSAI.CSV", options_coupe{});
    EXPECT_NE(svg.find("US 1042"), std::string::npos);
    EXPECT_NE(svg.find("US 1043"), std::string::npos);
    const auto points =
        marques(svg, std::regex(R"re(<circle cx="([0-9.]+)" cy="([0-9.]+)" r="0.90" fill="([^"]+)")re"));
    ASSERT_EQ(points.size(), 60u);
    double bas_1042 = 0, haut_1043 = 1e9;
    for (const marque_coupe& p : points) {
        ASSERT_TRUE(p.quoi == couleur_us(0) || p.quoi == couleur_us(1)) << p.quoi;
        if (p.quoi == couleur_us(0))
            bas_1042 = std::max(bas_1042, p.y);
        else
            haut_1043 = std::min(haut_1043, p.y);
    }
    EXPECT_LT(bas_1042 + 5, haut_1043);  // two bands, apart
    // Without a band, squares share each part of the page: each number says its square.
    const auto numeros =
        marques(svg, std::regex(R"re(<text x="([0-9.]+)" y="([0-9.]+)">([A-Z][0-9]+·[0-9]+)</text>)re"));
    EXPECT_GE(numeros.size(), 30u);
    auto boite_de = [](const marque_coupe& m) {
        const double w = 0.66 * 2.6 * static_cast<double>(m.quoi.size() - 1);  // "·" is two bytes
        return boite{m.x, m.y + 0.4 - 2.6, m.x + w, m.y + 0.4};
    };
    for (std::size_t a = 0; a < numeros.size(); ++a)
        for (std::size_t b = a + 1; b < numeros.size(); ++b) {
            const boite p = boite_de(numeros[a]), q = boite_de(numeros[b]);
            EXPECT_FALSE(p.x0 < q.x1 - 1e-6 && q.x0 < p.x1 - 1e-6 && p.y0 < q.y1 - 1e-6 && q.y0 < p.y1 - 1e-6)
                << numeros[a].quoi << " et " << numeros[b].quoi;
        }
}

// The field day with depths and US: D5·1 and E4·1 close together at
// 0.40-0.41 m, three finds at the zero line, the others spread from 0.2 to
// 0.8 m.
std::string jour_en_coupe(std::vector<objet_du_jour>& objets) {
    const std::string texte = jour_de_fouille(objets);
    std::string r = entete_contexte;
    std::istringstream lignes(texte.substr(texte.find("\r\n") + 2));
    int i = 0;
    for (std::string l; std::getline(lignes, l); ++i) {
        l.pop_back();  // the \r
        const double profondeur = i < 3   ? 0.4 + 0.01 * i
                                  : i < 6 ? 0.02 * (i - 3)  // at the zero line, under the squares' names
                                          : 0.2 + 0.6 * std::fmod(i * 0.381966, 1.0);
        char p[16];
        std::snprintf(p, sizeof p, "%.3f", profondeur);
        r += l + "," + un_id + "," + (i % 3 ? "1042" : "1043") + ",2,JD," + p + "\r\n";
    }
    return r;
}

// Every number beside its own dot, at its height, or joined to it by a
// leader; none over another, a square's name, the zero line or the depth
// scale; at no exaggeration and at five.
TEST(Coupe, ChaqueNumeroASonPoint) {
    std::vector<objet_du_jour> objets;
    const journal_lu j = lire_journal(jour_en_coupe(objets));
    ASSERT_EQ(j.objets.size(), objets.size());
    for (double exageration : {1.0, 5.0}) {
        SCOPED_TRACE(exageration);
        options_coupe oc;
        oc.exageration = exageration;
        calage c;
        c.zero_donne = true;
        c.zero = 112.5;
        const std::string svg = ecrire_coupe(j.objets, c, "p", "ESSAI.CSV", oc);
        std::vector<std::pair<double, double>> points;
        std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> traits;
        std::map<std::string, boite> numeros;
        std::vector<boite> marques;  // what no number may cover
        std::istringstream lignes(svg);
        bool dans_les_numeros = false;
        for (std::string l; std::getline(lignes, l);) {
            if (l.rfind("<g font-size=\"2.60\"", 0) == 0) dans_les_numeros = true;
            if (l == "</g>") dans_les_numeros = false;
            if (l.rfind("<circle", 0) == 0 && attribut(l, "r") == 0.9) {
                points.push_back({attribut(l, "cx"), attribut(l, "cy")});
            } else if (l.rfind("<line", 0) == 0 && l.find("dasharray") != std::string::npos) {
                marques.push_back({attribut(l, "x1"), attribut(l, "y1") - 0.15, attribut(l, "x2"),
                                   attribut(l, "y1") + 0.15});
            } else if (l.rfind("<line", 0) == 0 && dans_les_numeros) {
                traits.push_back(
                    {{attribut(l, "x1"), attribut(l, "y1")}, {attribut(l, "x2"), attribut(l, "y2")}});
            } else if (l.rfind("<text x=", 0) == 0 && dans_les_numeros) {
                numeros[contenu(l)] =
                    boite_de_texte(attribut(l, "x"), attribut(l, "y"), contenu(l), 2.6, chasse_numero);
            } else if (l.rfind("<text x=", 0) == 0 && l.find(" m</text>") != std::string::npos) {
                const boite b = boite_de_texte(0, attribut(l, "y"), contenu(l), 2.8, chasse_numero);
                marques.push_back(
                    {attribut(l, "x") - b.x1, b.y0, attribut(l, "x"), b.y1});    // anchored at its end
            } else if (l.rfind("<text x=", 0) == 0 && contenu(l).size() == 1) {  // a column's name, centred
                const boite b = boite_de_texte(0, attribut(l, "y"), contenu(l), 3.5, chasse_numero);
                marques.push_back({attribut(l, "x") - b.x1 / 2, b.y0, attribut(l, "x") + b.x1 / 2, b.y1});
            }
        }
        ASSERT_EQ(points.size(), objets.size());
        EXPECT_NE(
            svg.find(exageration == 1 ? "la même en hauteur et en largeur" : "exagération verticale ×5"),
            std::string::npos);
        // None left out: where nothing near the dot is free, one further off on a leader.
        EXPECT_EQ(numeros.size(), objets.size());
        EXPECT_EQ(svg.find("sans place libre"), std::string::npos);
        for (std::size_t i = 0; i < objets.size(); ++i) {
            const std::string n = objets[i].carre + "·" + objets[i].numero;
            SCOPED_TRACE(n);
            const auto it = numeros.find(n);
            if (it == numeros.end()) continue;
            const boite& b = it->second;
            const auto [x, y] = points[i];
            // At the dot's height, less than a millimetre off its edge.
            const bool contre =
                y > b.y0 && y < b.y1 && (std::abs(b.x0 - x) < 1.9 || std::abs(b.x1 - x) < 1.9);
            bool joint = false;
            for (const auto& [de, a] : traits)
                joint =
                    joint || (de.first == x && de.second == y && a.first >= b.x0 - 1e-2 &&
                              a.first <= b.x1 + 1e-2 && a.second >= b.y0 - 1e-2 && a.second <= b.y1 + 1e-2);
            EXPECT_TRUE(contre || joint) << b.x0 << "," << b.y0 << " point " << x << "," << y;
            for (const boite& m : marques) EXPECT_FALSE(chevauchent(b, m)) << m.x0 << "," << m.y0;
            for (const auto& [autre, o] : numeros) EXPECT_TRUE(autre == n || !chevauchent(b, o)) << autre;
        }
    }
}

TEST(Coupe, BandeLue) {
    struct {
        const char* texte;
        bool axe_nord;
        long bmin, bmax;    // rangee or colonne
        const char* refus;  // nullptr: read
    } const cas[] = {
        {"4", false, 3, 3, nullptr},
        {"5-4", false, 3, 4, nullptr},
        {"0", false, -1, -1, nullptr},  // the row just below the abscissa line with origin C1
        {"-1", false, -2, -2, nullptr},
        {"-2-0", false, -3, -1, nullptr},
        {"-3--1", false, -4, -2, nullptr},
        {"-1000000-1000001", false, -1000001, 1000000, nullptr},
        {"", false, 0, 0, "--bande= refusée : elle est vide."},
        {"D", false, 0, 0, "« D » est une colonne (pour une bande de colonnes, --axe=nord)"},
        {"4-", false, 0, 0, "il y manque une rangée"},
        {"-", false, 0, 0, "« - » n'est pas un numéro de rangée"},
        {"4-5-6", false, 0, 0, "« 5-6 » n'est pas un numéro de rangée"},
        {"1000002", false, 0, 0, "à plus de 1000 km du carré A1"},
        {"G", true, 6, 6, nullptr},
        {"d-c", true, 2, 3, nullptr},
        {"4", true, 0, 0, "« 4 » est une rangée (pour une bande de rangées, --axe=est)"},
        {"C-\x1b", true, 0, 0, "« ? » n'est pas une colonne de A à Z"},
        {"C-", true, 0, 0, "il y manque une colonne"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.texte);
        options_coupe oc;
        oc.axe_nord = c.axe_nord;
        const std::string refus = lire_bande(c.texte, oc);
        EXPECT_EQ(oc.bande, c.refus == nullptr);
        if (c.refus) {
            EXPECT_NE(refus.find(c.refus), std::string::npos) << refus;
            continue;
        }
        EXPECT_EQ(refus, "");
        EXPECT_EQ(oc.bmin, c.bmin);
        EXPECT_EQ(oc.bmax, c.bmax);
    }
}

// Origin C1: E1 above the abscissa line, F0 just below it, then G1 below
// row 0, its label the same as E1's row. Each band draws its own.
TEST(Coupe, BandeSousLaLigneDesAbscisses) {
    const journal_lu j =
        lire_journal(entete_contexte + ligne_contexte(4.375, "1042", "0.3", 1, 1) +
                     ligne_contexte(5.625, "1042", "0.4", 2, 1) + ligne_contexte(6.875, "1043", "0.5", 3, 1));
    for (const avertissement& a : j.avertissements) ADD_FAILURE() << a.ligne << ": " << a.raison;
    ASSERT_EQ(j.objets.size(), 3u);
    EXPECT_EQ(j.objets[0].champs[col_carre], "E1");
    EXPECT_EQ(j.objets[1].champs[col_carre], "F0");
    EXPECT_EQ(j.objets[2].champs[col_carre], "G1");
    struct {
        const char* bande;
        const char* sous_titre;
        const char* numeros;  // the numbers drawn, in order
        bool note_sous_zero;
    } const cas[] = {
        {"1", "rangée 1 · 1 objet", "1", false},
        {"0", "rangée 0 · 1 objet", "2", false},
        {"-1", "rangée -1 · 1 objet", "3", true},
        {"-1-1", "rangées -1 à 1 · 3 objets", "E1·1 F0·2 G1·3", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.bande);
        options_coupe oc;
        ASSERT_EQ(lire_bande(c.bande, oc), "");
        const std::string svg = ecrire_coupe(j.objets, calage{}, "p", "ESSAI.CSV", oc);
        EXPECT_NE(svg.find(std::string("Projection sur l'axe est · ") + c.sous_titre), std::string::npos)
            << svg;
        std::string numeros;
        for (const marque_coupe& m : marques(
                 svg,
                 std::regex(R"re(<text x="([0-9.]+)" y="([0-9.]+)">([A-Z]?[0-9]+(?:·[0-9]+)?)</text>)re")))
            numeros += (numeros.empty() ? "" : " ") + m.quoi;
        EXPECT_EQ(numeros, c.numeros);
        const bool note = svg.find(
                              "Rangées -1, -2… : celles que les carrés du journal écrivent 1, 2… sous la "
                              "rangée 0") != std::string::npos;
        EXPECT_EQ(note, c.note_sous_zero);
    }
    // Along the nord axis, the rows are named by their signed numbers too.
    options_coupe nord;
    nord.axe_nord = true;
    const std::string svg = ecrire_coupe(j.objets, calage{}, "p", "ESSAI.CSV", nord);
    for (const char* rangee : {">-1</text>", ">0</text>", ">1</text>"})
        EXPECT_NE(svg.find(rangee), std::string::npos) << rangee;
    EXPECT_NE(svg.find("G1·3"), std::string::npos);
    // Without a depth, nothing to draw: the page says so.
    EXPECT_NE(ecrire_coupe(lire_journal(entete + d5).objets, calage{}, "p", "ESSAI.CSV", nord)
                  .find(">aucun objet<"),
              std::string::npos);
}

// Origin C1: D1 n° 1 lies 5 cm below the abscissa line, in row 0 by its
// nord, and the 10 cm rule keeps it in D1, as its bag says; D1 n° 2 and
// E0 n° 3 lie well inside their squares. The section puts each find in the
// row its record names, as the plan does: in that row's band, and along the
// nord axis in that row's column, on its lower edge, its number in it.
TEST(Coupe, ObjetGardeDansLeCarreDeSaFiche) {
    auto ligne = [](double est, double nord, const char* profondeur, int numero) {
        const auto [diagonale, branche] = lectures(est, nord, 1);
        return ligne_contexte(diagonale, "1042", profondeur, numero, 1, branche);
    };
    const journal_lu j = lire_journal(entete_contexte + ligne(3.5, -0.05, "0.3", 1) +
                                      ligne(3.4, 0.5, "0.4", 2) + ligne(4.5, -0.5, "0.5", 3));
    for (const avertissement& a : j.avertissements) ADD_FAILURE() << a.ligne << ": " << a.raison;
    ASSERT_EQ(j.objets.size(), 3u);
    EXPECT_EQ(j.objets[0].champs[col_carre], "D1");
    EXPECT_EQ(j.objets[0].rangee, -1);
    EXPECT_EQ(j.objets[1].champs[col_carre], "D1");
    EXPECT_EQ(j.objets[2].champs[col_carre], "E0");
    const std::regex numero(R"re(<text x="([0-9.]+)" y="([0-9.]+)">([A-Z]?[0-9]+(?:·[0-9]+)?)</text>)re");
    struct {
        const char* bande;
        const char* sous_titre;
        const char* numeros;
    } const cas[] = {
        {"1", "rangée 1 · 2 objets", "1 2"},
        {"0", "rangée 0 · 1 objet", "3"},
        {"0-1", "rangées 0 à 1 · 3 objets", "D1·1 D1·2 E0·3"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.bande);
        options_coupe oc;
        ASSERT_EQ(lire_bande(c.bande, oc), "");
        const std::string svg = ecrire_coupe(j.objets, calage{}, "p", "ESSAI.CSV", oc);
        EXPECT_NE(svg.find(std::string("Projection sur l'axe est · ") + c.sous_titre), std::string::npos);
        std::string numeros;
        for (const marque_coupe& m : marques(svg, numero)) numeros += (numeros.empty() ? "" : " ") + m.quoi;
        EXPECT_EQ(numeros, c.numeros);
    }
    // Along the nord axis, with a crowd on D1's lower edge: the columns of
    // rows 0 and 1, the crowd on the line between them, its numbers right
    // of it, in row 1's column.
    std::string texte = entete_contexte;
    for (int i = 0; i < 6; ++i)
        texte += ligne(3.2 + 0.1 * i, -0.05 - 0.008 * i, std::to_string(0.3 + 0.004 * i).c_str(), i + 1);
    texte += ligne(4.5, -0.5, "0.31", 1);
    const journal_lu foule = lire_journal(texte);
    ASSERT_EQ(foule.objets.size(), 7u);
    options_coupe nord;
    nord.axe_nord = true;
    const std::string svg = ecrire_coupe(foule.objets, calage{}, "p", "ESSAI.CSV", nord);
    std::map<std::string, double> colonnes;  // a column's name, its middle
    for (const marque_coupe& m :
         marques(svg, std::regex(R"re(<text x="([0-9.]+)" y="([0-9.]+)">(-?[0-9]+)</text>)re")))
        colonnes.emplace(m.quoi, m.x);
    ASSERT_EQ(colonnes.size(), 2u);
    ASSERT_EQ(colonnes.count("0") + colonnes.count("1"), 2u);
    const double bord = (colonnes["0"] + colonnes["1"]) / 2;
    const auto points =
        marques(svg, std::regex(R"re(<circle cx="([0-9.]+)" cy="([0-9.]+)" r="0.90" fill="([^"]+)")re"));
    ASSERT_EQ(points.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(points[i].x, bord, 0.011) << i;
    EXPECT_LT(points[6].x, bord);
    std::size_t au_bord = 0;
    for (const marque_coupe& m : marques(svg, numero))
        if (m.quoi.rfind("D1·", 0) == 0) {
            EXPECT_GE(m.x, bord) << m.quoi;
            ++au_bord;
        }
    EXPECT_GE(au_bord, 3u);
}

// Whatever the scale, the depth scale has at least three labelled ticks, a
// round step apart, their labels clear of each other.
TEST(Coupe, GraduationsDeLaProfondeur) {
    struct {
        const char* nom;
        long carres;  // side by side along the section
        double haut, bas;
    } const cas[] = {
        {"un carré, une seule profondeur", 1, 0.25, 0.25},
        {"journée à 1:50", 6, 0.18, 0.69},
        {"rangée entière à plat", 26, 0.2, 0.3},
        {"site de 900 m", 900, 0.2, 0.3},
        {"au-dessus du plan de référence", 3, -0.35, 0.05},
        {"puits profond", 1, 0.5, 6.2},
    };
    const std::regex graduation(R"re(<text x="([0-9.]+)" y="([0-9.]+)">(-?[0-9,]+) m</text>)re");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        std::vector<objet_lu> objets(2);
        for (std::size_t i = 0; i < objets.size(); ++i) {
            objet_lu& o = objets[i];
            o.place = o.a_profondeur = true;
            o.profondeur = i == 0 ? c.haut : c.bas;
            o.colonne = i == 0 ? 0 : c.carres - 1;
            o.est = static_cast<double>(o.colonne) + 0.5;
            o.champs[col_carre] = "C5";
            o.champs[col_numero] = "1";
        }
        options_coupe oc;
        oc.axe_nord = c.carres > 26;
        if (oc.axe_nord)
            for (objet_lu& o : objets) o.rangee = o.colonne, o.nord = o.est, o.colonne = 2;
        const std::string svg = ecrire_coupe(objets, calage{}, "p", "ESSAI.CSV", oc);
        std::vector<double> valeurs, ys;
        for (const marque_coupe& m : marques(svg, graduation)) {
            std::string v = m.quoi;
            std::replace(v.begin(), v.end(), ',', '.');
            valeurs.push_back(std::stod(v));
            ys.push_back(m.y);
        }
        ASSERT_GE(valeurs.size(), 3u) << svg;
        const double pas = valeurs[1] - valeurs[0];
        const double mantisse = pas / std::pow(10.0, std::floor(std::log10(pas) + 1e-9));
        EXPECT_TRUE(std::fabs(mantisse - 1) < 1e-6 || std::fabs(mantisse - 2) < 1e-6 ||
                    std::fabs(mantisse - 5) < 1e-6)
            << pas;
        for (std::size_t i = 1; i < valeurs.size(); ++i) {
            EXPECT_NEAR(valeurs[i] - valeurs[i - 1], pas, 1e-9);
            EXPECT_GE(ys[i] - ys[i - 1], 4 - 0.01);
        }
    }
}

// The plan colours its dots by US when any find has one, with a legend;
// without, it is drawn as it always was.
TEST(Svg, PointsColoresParUS) {
    const journal_lu j = lire_journal(entete_contexte + ligne_contexte(2.5, "1042", "0.3") +
                                      ligne_contexte(6.875, "1043", "", 2) + ligne_contexte(2.5, "", "", 3));
    ASSERT_EQ(j.objets.size(), 3u);
    const std::string svg = ecrire_svg(j.objets, calage{}, "p", "ESSAI.CSV");
    for (const char* couleur : {couleur_us(0), couleur_us(1), couleur_us(couleurs_us)})
        EXPECT_NE(svg.find(std::string("r=\"0.90\" fill=\"") + couleur + "\""), std::string::npos) << couleur;
    EXPECT_NE(svg.find(std::string("Par US : <tspan fill=\"") + couleur_us(0) + "\">●</tspan> US 1042"),
              std::string::npos);
    EXPECT_NE(svg.find("●</tspan> sans US"), std::string::npos);
    const std::string sans = ecrire_svg(lire_journal(entete + d5).objets, calage{}, "p", "ESSAI.CSV");
    EXPECT_EQ(sans.find("Par US"), std::string::npos);
    EXPECT_NE(sans.find("r=\"0.90\" fill=\"#c0392b\""), std::string::npos);  // the plan's own red
}
