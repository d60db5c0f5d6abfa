#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "loop/loop.h"

namespace {

options_programme lire(std::initializer_list<const char*> mots) {
    std::vector<std::string> texte{"zelmorin"};
    texte.insert(texte.end(), mots.begin(), mots.end());
    std::vector<char*> argv;
    for (auto& t : texte) argv.push_back(t.data());
    argv.push_back(nullptr);
    return lire_options(static_cast<int>(texte.size()), argv.data());
}

using o = options_programme;

TEST(LigneCommande, OptionsEtRefus) {
    const struct {
        std::initializer_list<const char*> mots;
        o::demande quoi;
        std::vector<std::string> dossiers;
        std::string erreur;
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
    };
    for (const auto& c : cas) {
        std::string nom;
        for (const char* m : c.mots) nom += std::string(" ") + m;
        SCOPED_TRACE("zelmorin" + nom);
        const options_programme r = lire(c.mots);
        EXPECT_EQ(r.quoi, c.quoi);
        EXPECT_EQ(r.dossiers, c.dossiers);
        EXPECT_EQ(r.erreur, c.erreur);
        EXPECT_EQ(r.commande, c.commande);
    }
}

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
    EXPECT_EQ(aide.rfind(std::string(ligne_usage) + "\n", 0), 0u);
    for (const char* option : {"-C, --directory=DOSSIER", "-h, --help", "-V, --version", "ESSAI.QRD"})
        EXPECT_NE(aide.find(option), std::string::npos) << option;
}

}  // namespace
