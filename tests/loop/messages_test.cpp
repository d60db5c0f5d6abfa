// Every message the panel gives about a find fits its row whole: on the row
// under the panel (the narrowest) as on the others, never a reason cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "loop/invites.h"
#include "screen/screen.h"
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

// Beside the diagram a message ends before it, with a blank between; above
// it a message may take the whole row.
TEST(MessagesDuPanneau, UnMessageNAtteintJamaisLeSchema) {
    for (int ligne = 12; ligne <= 25; ++ligne) {
        const int fin = ecran_objet::colonne_messages + ecran_objet::largeur_message(ligne) - 1;
        EXPECT_LE(fin, console::largeur) << ligne;
        if (premiere_colonne_schema(ligne) <= console::largeur) {
            EXPECT_LT(fin, premiere_colonne_schema(ligne) - 1) << ligne;
        }
    }
    EXPECT_EQ(ecran_objet::largeur_message(ecran_objet::ligne_contexte), console::largeur);
}

void tient_sur_chaque_ligne(const formes_message& f) {
    for (const int ligne : lignes_des_messages) {
        const int place = ecran_objet::largeur_message(ligne);
        const std::string dit = forme_pour(f, place);
        EXPECT_LE(cases_de(dit.c_str()), place) << dit << " (ligne " << ligne << ")";
        EXPECT_TRUE(dit == f.longue || dit == f.courte) << dit;
        EXPECT_EQ(dit.find("..."), std::string::npos) << dit;
    }
}

void tient_sur_chaque_ligne(const messages_objet& m) {
    for (const message_objet& un : m)
        for (const int ligne : lignes_des_messages) {
            const int place = ecran_objet::largeur_message(ligne);
            const std::string dit = texte_du_message(un, place);
            EXPECT_LE(cases_de(dit.c_str()), place) << dit << " (ligne " << ligne << ")";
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
    EXPECT_EQ(forme_pour(message_de_raison(sujet_raison::pas_au_journal, err_nom_instable),
                         ecran_objet::largeur_message(24)),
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

// Every message a pass can give, whatever became of the record and of the
// journal, fits each row it may stand on, whole.
TEST(MessagesDuPanneau, ChaqueMessageDUnePasseTientSaLigne) {
    std::vector<fiche> une(1), beaucoup(40);
    for (std::size_t i = 0; i < beaucoup.size(); ++i) {
        std::snprintf(beaucoup[i].carre, sizeof beaucoup[i].carre, "ZZ%zu", 32000 + i);
        beaucoup[i].numero = 32767;
    }
    std::snprintf(une[0].carre, sizeof une[0].carre, "ZZZZ32768");
    une[0].numero = 32767;
    const std::vector<fiche>* listes[] = {&une, &beaucoup};
    const changement_fichier changements[] = {changement_fichier::aucun, changement_fichier::remplace,
                                              changement_fichier::recree};
    std::vector<int> erreurs = toutes_les_raisons;
    erreurs.insert(erreurs.end(), {0, err_incertain, err_journal_etranger, err_journal_pas_utf8});

    for (const sort_fiche sort :
         {sort_fiche::enregistree, sort_fiche::non_enregistree, sort_fiche::incertaine})
        for (const changement_fichier ch : changements)
            for (const int err : erreurs) {
                bilan_fiche b;
                b.sort = sort;
                b.changement = ch;
                b.err = err;
                b.habituel = 32767;
                for (const bool au_journal : {false, true}) {
                    b.habituel_au_journal = au_journal;
                    for (const auto* l : listes) {
                        b.manquantes = *l;
                        messages_objet m;
                        dire_bilan(b, m);
                        tient_sur_chaque_ligne(m);
                    }
                }
            }

    contexte_fouille tout;
    tout.us = "1042";
    tout.decapage = "3";
    tout.fouilleur = "Hélène";
    tout.profondeur_mesuree = true;
    for (const int err : erreurs)
        for (const bool gardee : {false, true})
            for (const changement_fichier ch : changements)
                for (const sort_fiche sort : {sort_fiche::enregistree, sort_fiche::incertaine})
                    for (const int err_rattrapage : {0, int{err_incertain}, ENOSPC})
                        for (const auto* l : listes) {
                            objet_enregistre p;
                            p.journalise = true;
                            p.err_journal = err;
                            p.gardee = gardee;
                            p.changement_journal = ch;
                            p.bilan.sort = sort;
                            p.rattrapees = *l;
                            p.err_rattrapage = err_rattrapage;
                            p.attente_ecrites = 99999;
                            p.colonnes = colonnes_sans_contexte;
                            messages_objet m;
                            dire_journal(p, m);
                            dire_contexte_hors_journal(p, tout, m);
                            tient_sur_chaque_ligne(m);
                        }
}

}  // namespace
