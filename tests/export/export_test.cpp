#include "export/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

const std::string entete =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,diagonale,"
    "branche,est,nord\r\n";
// Origin C3, baseline 0 to 4: a find above the abscissa line and one below it.
const std::string d5 = "2026-05-12T10:15:02+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000\r\n";
const std::string g1 = "2026-05-12T10:25:40+02:00,G1,1,12,50,silex,C,3,0,4,6.875,3,6.125,0.500\r\n";

// ---- RFC 4180 reader

struct CasCsv {
    const char* nom;
    std::string texte;
    etat_csv etat;
    std::vector<std::string> champs;  // when ok
    std::size_t fin;                  // where the next record starts
    std::size_t lignes;
};

void PrintTo(const CasCsv& c, std::ostream* os) {
    *os << c.nom;
}

const CasCsv cas_csv[] = {
    {"simple_crlf", "a,b,c\r\nsuite", etat_csv::ok, {"a", "b", "c"}, 7, 1},
    {"simple_lf", "a,b\nsuite", etat_csv::ok, {"a", "b"}, 4, 1},
    {"sans_fin_de_ligne", "a,b", etat_csv::ok, {"a", "b"}, 3, 0},
    {"champs_vides", ",,\r\n", etat_csv::ok, {"", "", ""}, 4, 1},
    {"virgule_entre_guillemets", "\"os, brûlé\",x\r\n", etat_csv::ok, {"os, brûlé", "x"}, 17, 1},
    {"guillemets_doubles", "\"dit \"\"A\"\"\",x\r\n", etat_csv::ok, {"dit \"A\"", "x"}, 15, 1},
    {"guillemets_vides", "\"\",\"\"\"\"\n", etat_csv::ok, {"", "\""}, 8, 1},
    {"fin_de_ligne_entre_guillemets", "\"l1\r\nl2\",x\r\ny", etat_csv::ok, {"l1\r\nl2", "x"}, 12, 2},
    {"cr_seul_dans_un_champ", "a\rb,c\n", etat_csv::ok, {"a\rb", "c"}, 6, 1},
    {"guillemet_non_ferme", "\"ouvert,x\r\nd,e\r\n", etat_csv::guillemet_non_ferme, {}, 11, 1},
    {"guillemet_non_ferme_derniere_ligne", "\"ouvert", etat_csv::guillemet_non_ferme, {}, 7, 0},
    {"texte_apres_guillemet", "\"a\"b,c\nd\n", etat_csv::texte_apres_guillemet, {}, 7, 1},
    {"guillemet_ferme_lignes_plus_loin", "\"a,b\nc\"d\ne\n", etat_csv::guillemet_non_ferme, {}, 5, 1},
};

class LectureCsv : public testing::TestWithParam<CasCsv> {};

TEST_P(LectureCsv, ChampsEtReprise) {
    const CasCsv& c = GetParam();
    std::size_t pos = 0, lignes = 99;
    std::vector<std::string> champs{"reste"};
    EXPECT_EQ(lire_enregistrement_csv(c.texte, pos, champs, lignes), c.etat);
    if (c.etat == etat_csv::ok) {
        EXPECT_EQ(champs, c.champs);
    }
    EXPECT_EQ(pos, c.fin);
    EXPECT_EQ(lignes, c.lignes);
}

INSTANTIATE_TEST_SUITE_P(Cas, LectureCsv, testing::ValuesIn(cas_csv),
                         [](const auto& i) { return std::string(i.param.nom); });

TEST(EcritureCsv, GuillemetsSeulementQuandIlLeFautEtRelecture) {
    const std::pair<std::string, std::string> cas[] = {
        {"tesson", "tesson"},           {"", ""},
        {"os, brûlé", "\"os, brûlé\""}, {"dit \"A\"", "\"dit \"\"A\"\"\""},
        {"l1\nl2", "\"l1\nl2\""},       {"a\rb", "\"a\rb\""},
    };
    for (const auto& [champ, attendu] : cas) {
        EXPECT_EQ(champ_csv(champ), attendu);
        std::string ligne = champ_csv(champ) + ",fin\r\n";
        std::size_t pos = 0, lignes = 0;
        std::vector<std::string> champs;
        ASSERT_EQ(lire_enregistrement_csv(ligne, pos, champs, lignes), etat_csv::ok) << champ;
        EXPECT_EQ(champs, (std::vector<std::string>{champ, "fin"}));
        EXPECT_EQ(pos, ligne.size());
    }
}

// ---- The journal

TEST(Journal, LitLesObjetsEtLeurPlaceDansLeCarroyage) {
    journal_lu j = lire_journal(entete + d5 + g1);
    ASSERT_TRUE(j.entete_reconnu);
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
    ASSERT_TRUE(j.entete_reconnu);
    std::vector<std::size_t> lignes_objets, lignes_abimees;
    for (const auto& o : j.objets) lignes_objets.push_back(o.ligne);
    for (const auto& a : j.avertissements) lignes_abimees.push_back(a.ligne);
    EXPECT_EQ(lignes_objets, (std::vector<std::size_t>{2, 6, 12}));
    EXPECT_EQ(lignes_abimees, (std::vector<std::size_t>{3, 5, 7, 8, 9, 10, 11}));
    ASSERT_EQ(j.avertissements.size(), 7u);
    EXPECT_EQ(j.avertissements[0].raison, "11 champs au lieu de 14");
    EXPECT_EQ(j.avertissements[1].raison, "guillemet non fermé");
    EXPECT_EQ(j.avertissements[2].raison, "« nord » n'est pas un nombre (« quatre »)");
    EXPECT_EQ(j.avertissements[3].raison, "« numero » n'est pas un nombre entier (« 2.5 »)");
    EXPECT_EQ(j.avertissements[4].raison, "« designation » n'est pas un texte UTF-8 valide");
    EXPECT_EQ(j.objets[2].champs[col_designation], "légende");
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

// The GeoJSON and the SVG need UTF-8: a designation that is not (a hand
// edit in Latin-1) makes its line damaged rather than the output unreadable.
TEST(Journal, DesignationUtf8) {
    const std::pair<const char*, bool> cas[] = {
        {"éclat", true},         {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true},
        {"\xE9\x63lat", false},  {"\xC3", false},         {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\x80", false},         {"\xE2\x82", false},     {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& [designation, valide] : cas) {
        journal_lu j = lire_journal(entete + "2026-05-12T10:15:02+02:00,D5,1,50,0," + designation +
                                    ",C,3,0,4,2.5,3,3.500,4.000\r\n");
        EXPECT_EQ(j.objets.size(), valide ? 1u : 0u) << testing::PrintToString(std::string(designation));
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

TEST(Journal, EnteteEtrangerOuVideNeLitRien) {
    for (const std::string& texte : {std::string(), std::string("numero,x,y,carre\r\n") + d5,
                                     "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,"
                                     "point_depart,point_fin,diagonale,branche,est\r\n" +
                                         d5,
                                     std::string("\xEF\xBB\xBF") + entete + d5}) {
        journal_lu j = lire_journal(texte);
        EXPECT_FALSE(j.entete_reconnu) << texte;
        EXPECT_TRUE(j.objets.empty());
    }
    journal_lu seul = lire_journal(entete);
    EXPECT_TRUE(seul.entete_reconnu);
    EXPECT_TRUE(seul.objets.empty());
}

// What the field journal writes, the export reads back whole: quoting, the
// shortest measurements, negative places, local times with their offset.
TEST(Journal, LitCeQueLeJournalEcrit) {
    struct {
        const char* designation;
        double diagonale, branche, est, nord;
    } const cas[] = {
        {"tesson", 2.5, 3, 3.5, 4},
        {"perle,\"b\"", 6, 2.5, 5.18, 0.912},
        {"", 1e-07, 0.1 + 0.2, 0.0004, -0.0004},
        {"épingle", 9, 1.5, 3.586, -2.62},
        {"deux\r\nlignes", 12345678.9, -1.25, 999999.9994, -999999.9994},
    };
    std::string texte = entete_journal + std::string("\r\n");
    for (const auto& c : cas) {
        objet_journal o{};
        o.horodatage = 1782129909;
        o.carre = "D5";
        o.numero = 32767;
        o.xcarre = 99;
        o.ycarre = -99;
        o.designation = c.designation;
        o.lettre_origine = "C";
        o.chiffre_origine = -32768;
        o.point_depart = -0.5;
        o.point_fin = 4;
        o.diagonale = c.diagonale;
        o.branche = c.branche;
        o.est = c.est;
        o.nord = c.nord;
        texte += ligne_journal(o);
    }
    const journal_lu j = lire_journal(texte);
    ASSERT_TRUE(j.entete_reconnu);
    for (const avertissement& a : j.avertissements) ADD_FAILURE() << a.ligne << ": " << a.raison;
    ASSERT_EQ(j.objets.size(), std::size(cas));
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const objet_lu& o = j.objets[i];
        SCOPED_TRACE(cas[i].designation);
        EXPECT_EQ(o.champs[col_designation], cas[i].designation);
        EXPECT_EQ(o.champs[col_numero], "32767");
        EXPECT_EQ(o.champs[col_chiffre_origine], "-32768");
        EXPECT_EQ(std::stod(o.champs[col_diagonale]), cas[i].diagonale);
        EXPECT_EQ(std::stod(o.champs[col_branche]), cas[i].branche);
        EXPECT_EQ(o.champs[col_est], texte_millimetres(cas[i].est));
        EXPECT_EQ(o.est, std::round(cas[i].est * 1000) / 1000);
        EXPECT_EQ(o.nord, std::round(cas[i].nord * 1000) / 1000 + 0.0);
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
    EXPECT_EQ(p.size(), nombre_colonnes + 1);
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
    journal_lu j = lire_journal(
        entete + d5 + "2026-05-12T10:20:00+02:00,E5,2,10,10,\"os, \"\"brûlé\"\"\",C,3,0,4,2,3,4.1,4.1\r\n");
    // Azimuth 180 puts est and nord on the negative side of the origin.
    const std::string s = ecrire_csv(j.objets, {true, 3.5, 4, true, 180, 0}, "p,1");
    EXPECT_EQ(
        s,
        entete.substr(0, entete.size() - 2) + ",station,e,n\r\n" + d5.substr(0, d5.size() - 2) +
            ",\"p,1\",0.000,0.000\r\n" +
            "2026-05-12T10:20:00+02:00,E5,2,10,10,\"os, \"\"brûlé\"\"\",C,3,0,4,2,3,4.1,4.1,\"p,1\",-0.600,"
            "-0.100\r\n");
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

// Twenty finds on one spot: every number is drawn, but designations only
// where they cover nothing.
TEST(Svg, DesignationsSeulementLaOuIlYADeLaPlace) {
    std::string texte = entete;
    for (int i = 1; i <= 20; ++i)
        texte +=
            "2026-05-12T10:15:02+02:00,D5," + std::to_string(i) + ",50,0,perle,C,3,0,4,2.5,3,3.500,4.500\r\n";
    journal_lu j = lire_journal(texte);
    ASSERT_EQ(j.objets.size(), 20u);
    const std::string s = ecrire_svg(j.objets, {}, "p", "ESSAI.CSV");
    auto compte = [&](const std::string& motif) {
        std::size_t n = 0;
        for (std::size_t p = s.find(motif); p != std::string::npos; p = s.find(motif, p + 1)) ++n;
        return n;
    };
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(compte(">" + std::to_string(i) + "</text>"), 1u) << i;
    EXPECT_GE(compte(">perle</text>"), 1u);
    EXPECT_LE(compte(">perle</text>"), 4u);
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
