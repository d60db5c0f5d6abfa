// The journal's CSV: its reader, its quoting rule and its formula guard.
#include "journal/csv.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the CSV reader over a table of texts, then checks that the field writer quotes only what it
// must, and that its output reads back unchanged. Each row gives a text and what one read from
// offset 0 must report: state, fields, resume offset and line count. The last two are checked for
// damaged records too.
struct CasCsv {
    const char* nom;
    std::string texte;
    etat_csv etat;
    std::vector<std::string> champs;  // when ok
    std::size_t fin;                  // where the next record starts
    // Line ends consumed, those inside quotes included: 0 when the text stops without one, 2 for a
    // quoted CR LF followed by the record's own.
    std::size_t lignes;
};

void PrintTo(const CasCsv& c, std::ostream* os) {
    *os << c.nom;
}

// Offsets count UTF-8 bytes, so the two accented letters of "os, brûlé" bring that record to 17.
// After a quoting error, reading resumes at the next physical line: in the last row the quote
// closes on line two but text follows it, so the record is given up at byte 5, just past the first
// LF.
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
    // No row expects 99, so a reader that left the count unset would fail.
    std::size_t pos = 0, lignes = 99;
    // A leftover field shows whether a good read replaces the vector's content or merely appends
    // to it.
    std::vector<std::string> champs{"reste"};
    EXPECT_EQ(lire_enregistrement_csv(c.texte, pos, champs, lignes), c.etat);
    if (c.etat == etat_csv::ok) {
        EXPECT_EQ(champs, c.champs);
    }
    EXPECT_EQ(pos, c.fin);
    EXPECT_EQ(lignes, c.lignes);
}

// gtest accepts only ASCII letters, digits and underscores in these names, and they must be
// unique.
INSTANTIATE_TEST_SUITE_P(Cas, LectureCsv, testing::ValuesIn(cas_csv),
                         [](const auto& i) { return std::string(i.param.nom); });

// Quotes only where the separator given (the journal's comma, or the
// spreadsheet dialect's own) needs them; a field for the comma reads back
// as written.
TEST(EcritureCsv, GuillemetsSeulementQuandIlLeFautEtRelecture) {
    const struct {
        std::string champ;
        char separateur;
        std::string attendu;
    } cas[] = {
        {"tesson", ',', "tesson"},
        {"", ',', ""},
        {"os, brûlé", ',', "\"os, brûlé\""},
        {"dit \"A\"", ',', "\"dit \"\"A\"\"\""},
        {"l1\nl2", ',', "\"l1\nl2\""},
        {"a\rb", ',', "\"a\rb\""},
        {"a;b", ',', "a;b"},
        {"a;b", ';', "\"a;b\""},
        {"a,b", ';', "a,b"},
        {"dit \"A\"", ';', "\"dit \"\"A\"\"\""},
        {"l1\nl2", ';', "\"l1\nl2\""},
        {"a\rb", ';', "\"a\rb\""},
        {"", ';', ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.champ + " " + c.separateur);
        EXPECT_EQ(champ_csv(c.champ, c.separateur), c.attendu);
        // The reader is given no separator and splits at commas, so the semicolon rows cannot make
        // the round trip.
        if (c.separateur != ',') continue;
        EXPECT_EQ(champ_csv(c.champ), c.attendu);  // the comma unless told
        // The second field shows that the first one ended exactly where it should.
        std::string ligne = champ_csv(c.champ) + ",fin\r\n";
        std::size_t pos = 0, lignes = 0;
        std::vector<std::string> champs;
        ASSERT_EQ(lire_enregistrement_csv(ligne, pos, champs, lignes), etat_csv::ok);
        EXPECT_EQ(champs, (std::vector<std::string>{c.champ, "fin"}));
        EXPECT_EQ(pos, ligne.size());
    }
}

// A cell read back gives exactly the text written: the guard comes off
// only when the journal put it there.
TEST(EcritureCsv, GardeDuJournalRetireeALaRelecture) {
    // "'=a" gains a second apostrophe so that removing one restores it, while "'x" gains none and
    // must keep its own when read.
    const std::pair<std::string, std::string> cas[] = {
        {"=1+1", "'=1+1"}, {"-3", "'-3"}, {"'=a", "''=a"}, {"'x", "'x"}, {"x=1", "x=1"}, {"\tx", "'\tx"},
    };
    for (const auto& [texte, champ] : cas) {
        EXPECT_EQ(champ_tableur(texte), champ) << texte;
        EXPECT_EQ(texte_de_cellule(champ), texte) << champ;
    }
}

}  // namespace
