// Every message the panel gives about a find fits its row whole: on the row
// under the panel (the narrowest) as on the others, never a reason cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "loop/invites.h"
#include "systeme/durable.h"

namespace {

const std::vector<int> toutes_les_raisons = {
    err_pas_un_fichier,
    err_arret,
    err_nom_instable,
    err_carre_plein,
    err_abandon,
    EACCES,
    EPERM,
    ENOSPC,
#ifdef EDQUOT
    EDQUOT,
#endif
    EROFS,
    EIO,
    EISDIR,
    ENOTDIR,
    ENOENT,
    EMFILE,
    ENFILE,
    ENAMETOOLONG,
    ELOOP,
    EBADF,
    ETXTBSY,
    EFBIG,
    EINVAL,
    ENOLCK,
    EWOULDBLOCK,
    EAGAIN,
    EINTR,
    ENXIO,
    ENODEV,
#ifdef ESTALE
    ESTALE,
#endif
    9999,
    -2147483647,
};

// The rows messages about a find take: under the panel, and above it.
const std::vector<int> lignes_des_messages = {24, 12, 13, 14, 15, 16};

void tient_sur_chaque_ligne(const formes_message& f) {
    for (const int ligne : lignes_des_messages) {
        const int place = derniere_colonne(ligne);
        const std::string dit = forme_pour(f, place);
        EXPECT_LE(cases_de(dit.c_str()), place) << dit << " (ligne " << ligne << ")";
        EXPECT_TRUE(dit == f.longue || dit == f.courte) << dit;
        EXPECT_EQ(dit.find("..."), std::string::npos) << dit;
    }
}

TEST(MessagesDuPanneau, ChaqueRaisonTientEntiereSurChaqueLigne) {
    for (const sujet_raison s : {sujet_raison::non_enregistre, sujet_raison::fiches_rouvertes,
                                 sujet_raison::ligne_gardee, sujet_raison::pas_au_journal})
        for (const int err : toutes_les_raisons) {
            const formes_message f = message_de_raison(s, err);
            const std::string longue = raison_systeme(err), courte = raison_courte(err);
            EXPECT_EQ(f.longue.substr(f.longue.size() - longue.size()), longue);
            EXPECT_EQ(f.courte.substr(f.courte.size() - courte.size()), courte);
            tient_sur_chaque_ligne(f);
        }
    // The review's case: under the panel, the short form, whole.
    EXPECT_EQ(
        forme_pour(message_de_raison(sujet_raison::pas_au_journal, err_nom_instable), derniere_colonne(24)),
        "Dans ESSAI.QRD, pas ESSAI.CSV : nom instable");
}

// Each of the program's outcomes is said in words, never as a number; the
// table of words holds each value once, with words for it (the short ones
// at most 20 cells, no longer than the long), and every short text fits
// each row a message about a find is written on, under any subject.
TEST(MessagesDuPanneau, ChaqueIssueEstDiteEnMotsEtTientSaLigne) {
    const int issues[] = {
#define ISSUE_VALEUR(nom, valeur, longue, courte) err_##nom,
        ISSUES(ISSUE_VALEUR)
#undef ISSUE_VALEUR
    };
    for (const int err : issues)
        for (const char* texte : {raison_systeme(err), raison_courte(err)}) {
            EXPECT_GT(cases_de(texte), 0) << err;
            EXPECT_EQ(std::string(texte).find("n°"), std::string::npos) << texte;
        }
    std::vector<int> vues;
    for (const raison& r : raisons()) {
        SCOPED_TRACE(r.longue);
        EXPECT_EQ(std::count(vues.begin(), vues.end(), r.valeur), 0) << "twice in the table";
        vues.push_back(r.valeur);
        ASSERT_NE(r.longue, nullptr);
        ASSERT_NE(r.courte, nullptr);
        EXPECT_GT(cases_de(r.longue), 0);
        EXPECT_GT(cases_de(r.courte), 0);
        EXPECT_LE(cases_de(r.courte), 20) << r.courte;
        EXPECT_LE(cases_de(r.courte), cases_de(r.longue));
        EXPECT_STREQ(raison_systeme(r.valeur), r.longue);
        EXPECT_STREQ(raison_courte(r.valeur), r.courte);
        if (r.valeur == 0) continue;
        for (const sujet_raison s : {sujet_raison::non_enregistre, sujet_raison::fiches_rouvertes,
                                     sujet_raison::ligne_gardee, sujet_raison::pas_au_journal})
            tient_sur_chaque_ligne(message_de_raison(s, r.valeur));
    }
}

TEST(MessagesDuPanneau, LesAutresMessagesLongsTiennentAussi) {
    resultat_carre r{};
    r.rang = -32768;
    std::snprintf(r.carre, sizeof r.carre, "ZZZZ32768");  // longer than the grid's one letter can name
    tient_sur_chaque_ligne(texte_double_nom(r));
    tient_sur_chaque_ligne(texte_deja_pris(32767, false));
    tient_sur_chaque_ligne(texte_deja_pris(32767, true));
}

}  // namespace
