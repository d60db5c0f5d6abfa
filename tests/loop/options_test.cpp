/*
 * Builds argument arrays by hand and checks what the option reader makes of them: the request it
 * settles on, the folders gathered, the refusal text, and where a command word stands. Most cases
 * are rows of a table, passed through lire to lire_options, which returns its verdict as a value
 * so that nothing has to be launched. The version and help texts are compared as plain strings.
 * The last test goes through appliquer_options instead, because it needs the exit status and what
 * is really written on standard error.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "loop/loop.h"

namespace {

// Turns a list of words into the argc and argv a real main would get, with the program name put
// first, so positions in argv start at 1 for the words given.
options_programme lire(std::initializer_list<const char*> mots) {
    std::vector<std::string> texte{"zelmorin"};
    texte.insert(texte.end(), mots.begin(), mots.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of texte, so they are taken only once it is complete: a
    // later insertion could move the strings and leave argv dangling.
    for (auto& t : texte) argv.push_back(t.data());
    argv.push_back(nullptr);
    // The count comes from texte, not argv, so the closing null is left out: for -C /tmp it is 3,
    // while argv holds 4 entries.
    return lire_options(static_cast<int>(texte.size()), argv.data());
}

using o = options_programme;

// Words are read from left to right and the first that settles the matter wins: -h before
// --inconnue gives the help, but -q before -V gives a refusal. An unambiguous beginning such as
// --vers is enough for a long option, whereas the command word export must be exact.
TEST(LigneCommande, OptionsEtRefus) {
    const struct {
        std::initializer_list<const char*> mots;
        o::demande quoi;
        // In the order given, and kept even when a later word is refused: -Cx -q -V still reports
        // x.
        std::vector<std::string> dossiers;
        std::string erreur;
        // Index in argv of the word export, the program name being 0: in -C fouille export it is
        // 3. Cases that leave it out expect 0, meaning no command.
        int commande = 0;
    } cas[] = {
        {{}, o::lancer, {}, ""},
        {{"-C", "/tmp"}, o::lancer, {"/tmp"}, ""},
        {{"-C/tmp"}, o::lancer, {"/tmp"}, ""},
        {{"--directory=fouille", "-C", "2026"}, o::lancer, {"fouille", "2026"}, ""},
        {{"--help"}, o::aide, {}, ""},
        {{"-h", "--inconnue"}, o::aide, {}, ""},
        {{"--vers"}, o::version, {}, ""},
        {{"-C", "x", "-V"}, o::version, {"x"}, ""},
        {{"--inconnue=3"}, o::refus, {}, "option inconnue « --inconnue »"},
        {{"-x"}, o::refus, {}, "option inconnue « -x »"},
        {{"-Vx"}, o::version, {}, ""},
        {{"-Cx", "-q", "-V"}, o::refus, {"x"}, "option inconnue « -q »"},
        {{"--help=oui"}, o::refus, {}, "l'option « --help » ne prend pas de valeur"},
        {{"-C"}, o::refus, {}, "l'option « -C » demande un nom de dossier"},
        {{"--directory"}, o::refus, {}, "l'option « --directory » demande un nom de dossier"},
        {{"ESSAI.QRD"}, o::refus, {}, "argument inattendu « ESSAI.QRD »"},
        {{"--", "-h"}, o::refus, {}, "argument inattendu « -h »"},
        // The first word that is not an option ends the options.
        {{"fouille", "-h"}, o::refus, {}, "argument inattendu « fouille »"},
        // The export takes the words after it as its own, once -C is read.
        {{"export", "--format=csv"}, o::exporter, {}, "", 1},
        {{"-C", "fouille", "export", "-C", "x"}, o::exporter, {"fouille"}, "", 3},
        {{"--directory=fouille", "export"}, o::exporter, {"fouille"}, "", 2},
        {{"-C", "fouille", "exporter"}, o::refus, {"fouille"}, "argument inattendu « exporter »"},
        {{"-q", "export"}, o::refus, {}, "option inconnue « -q »"},
        {{"-V", "export"}, o::version, {}, ""},
#ifdef _WIN32
        // As Windows programs take it.
        {{"/?"}, o::aide, {}, ""},
        {{"-C", "D:\\fouille", "/?"}, o::aide, {"D:\\fouille"}, ""},
#else
        {{"/?"}, o::refus, {}, "argument inattendu « /? »"},
#endif
    };
    for (const auto& c : cas) {
        std::string nom;
        for (const char* m : c.mots) nom += std::string(" ") + m;
        // Names the command line in a failure, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE("zelmorin" + nom);
        const options_programme r = lire(c.mots);
        EXPECT_EQ(r.quoi, c.quoi);
        EXPECT_EQ(r.dossiers, c.dossiers);
        EXPECT_EQ(r.erreur, c.erreur);
        EXPECT_EQ(r.commande, c.commande);
    }
}

// --first-number is read whole: a number from 1 to 32767, nothing else.
TEST(LigneCommande, PremierNumeroLuEnEntier) {
    // A std::string, so that the rows below can append their literals to it with +.
    const std::string debut = "l'option « --first-number » ";
    const struct {
        const char* mot;
        int numero;  // 0: refused
        std::string erreur;
    } cas[] = {
        {"--first-number=501", 501, ""},
        {"--first-number=1", 1, ""},
        {"--first-number=0032767", 32767, ""},
        {"--first-number=0", 0, debut + "va de 1 à 32767, pas « 0 »"},
        {"--first-number=32768", 0, debut + "va de 1 à 32767, pas « 32768 »"},
        {"--first-number=99999999999999999999", 0, debut + "va de 1 à 32767, pas « 99999999999999999999 »"},
        {"--first-number=501,5", 0, debut + "demande un numéro entier, sans virgule : « 501,5 »"},
        {"--first-number=501.", 0, debut + "demande un numéro entier, sans virgule : « 501. »"},
        {"--first-number=5O1", 0, debut + "demande un numéro (un entier de 1 à 32767), pas « 5O1 »"},
        {"--first-number=-3", 0, debut + "demande un numéro (un entier de 1 à 32767), pas « -3 »"},
        {"--first-number= 501", 0, debut + "demande un numéro (un entier de 1 à 32767), pas «  501 »"},
        {"--first-number=", 0, debut + "demande un numéro (un entier de 1 à 32767)"},
        {"--first-number", 0, debut + "demande un numéro (un entier de 1 à 32767)"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.mot);
        const options_programme r = lire({c.mot});
        EXPECT_EQ(r.quoi, c.numero != 0 ? o::lancer : o::refus);
        EXPECT_EQ(r.erreur, c.erreur);
        // On a refusal only the request and the message are checked; the number then left in
        // premier_numero is not promised.
        if (c.numero != 0) {
            EXPECT_EQ(r.premier_numero, c.numero);
        }
    }
    // Without the option, numbering starts at 1.
    EXPECT_EQ(lire({}).premier_numero, 1);
}

// Trailing zero parts do not make a different version: 2, 2.0 and 2.0.0 all print 2.00 alone.
// Anything else, including 20 and 2.0~rc1, is added in brackets exactly as it was given.
TEST(LigneCommande, VersionDeConstruction) {
    EXPECT_EQ(texte_version("2.0"), "zelmorin 2.00\n");
    EXPECT_EQ(texte_version("2"), "zelmorin 2.00\n");
    EXPECT_EQ(texte_version("2.0.0"), "zelmorin 2.00\n");
    EXPECT_EQ(texte_version("2.1"), "zelmorin 2.00 (version de construction 2.1)\n");
    EXPECT_EQ(texte_version("2.0.1"), "zelmorin 2.00 (version de construction 2.0.1)\n");
    EXPECT_EQ(texte_version("20"), "zelmorin 2.00 (version de construction 20)\n");
    EXPECT_EQ(texte_version("2.0~rc1"), "zelmorin 2.00 (version de construction 2.0~rc1)\n");
}

TEST(LigneCommande, AideCommenceParLUsage) {
    const std::string aide = texte_aide();
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test; the newline makes sure the usage line ends there too.
    EXPECT_EQ(aide.rfind(std::string(ligne_usage) + "\n", 0), 0u);
    for (const char* option : {"-C, --directory=DOSSIER", "-h, --help", "-V, --version", "ESSAI.QRD"})
        EXPECT_NE(aide.find(option), std::string::npos) << option;
        // Where the rest is: Windows has no man, but the manual beside the program.
#ifdef _WIN32
    EXPECT_NE(aide.find("zelmorin.html"), std::string::npos);
    EXPECT_EQ(aide.find("man zelmorin"), std::string::npos);
#else
    EXPECT_NE(aide.find("« man zelmorin »"), std::string::npos);
#endif
}

}  // namespace

// A refusal at start-up is said on standard error in lines that fit the
// terminal's 80 columns, broken between words, however long what it names.
TEST(LigneCommande, RefusEnLignesDeQuatreVingtsColonnes) {
    // At 61 characters, it pushes both messages past 80 columns once the words before it are
    // added, so each has to be broken. No folder of this name may exist where the test runs, or
    // the first case would not be refused.
    const std::string long_nom = "necropole-merovingienne-du-champ-des-tombes-2026-secteur-nord";
    const struct {
        std::vector<std::string> mots;
        // The exit status tells the two failures apart: 1 for a folder that cannot be entered, 2
        // for a command line that is wrong.
        int statut;
        std::string texte;  // the message's words, as one line
    } cas[] = {
        {{"-C", long_nom}, 1, "impossible d'entrer dans le dossier « " + long_nom + " » : il n'existe pas."},
        {{"--" + long_nom}, 2, "option inconnue « --" + long_nom + " »."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.mots.front());
        std::vector<std::string> texte{"zelmorin"};
        texte.insert(texte.end(), c.mots.begin(), c.mots.end());
        std::vector<char*> argv;
        for (auto& t : texte) argv.push_back(t.data());
        argv.push_back(nullptr);
        int commande = 0;
        // Capture has to begin before the call and end right after it, so that only this refusal
        // is collected.
        testing::internal::CaptureStderr();
        const int statut = appliquer_options(static_cast<int>(texte.size()), argv.data(), commande);
        const std::string erreur = testing::internal::GetCapturedStderr();
        EXPECT_EQ(statut, c.statut);
        std::string mots;
        std::size_t debut = 0;
        // Only text closed by a newline is taken as a line, so a message whose last line lacked
        // one would lose its end here and fail the search below.
        for (std::size_t fin; (fin = erreur.find('\n', debut)) != std::string::npos; debut = fin + 1) {
            const std::string ligne = erreur.substr(debut, fin - debut);
            std::size_t colonnes = 0;
            // Counts characters rather than bytes by skipping UTF-8 continuation bytes, those of
            // the form 10xxxxxx: « takes two bytes but adds one column.
            for (char o : ligne) colonnes += (static_cast<unsigned char>(o) & 0xC0) != 0x80;
            EXPECT_LE(colonnes, 80u) << ligne;
            // One space stands for each line break, which rebuilds the sentence if the breaks fell
            // between words; a name cut in two would gain a space and no longer match.
            if (!mots.empty()) mots += ' ';
            mots += ligne;
        }
        EXPECT_NE(mots.find("zelmorin : " + c.texte), std::string::npos) << erreur;
    }
}
