#include "loop/loop.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "screen/screen.h"

namespace {

// "D5 n° 2, D5 n° 3, ..." on rows `premiere` to `derniere` from column 5,
// then how many more.
void lister_fiches(const std::vector<fiche>& fiches, int premiere, int derniere) {
    const std::size_t n = fiches.size();
    std::size_t i = 0;
    for (int y = premiere; y <= derniere && i < n; ++y) {
        std::string ligne;
        for (; i < n; ++i) {
            const std::string f = std::string(fiches[i].carre) + " n° " + std::to_string(fiches[i].numero);
            if (!ligne.empty() && ligne.size() + 2 + f.size() > 72) break;
            ligne += (ligne.empty() ? "" : ", ") + f;
        }
        console::gotoxy(5, y);
        console::cprintf("%s", ligne.c_str());
    }
    if (i < n) {
        console::gotoxy(5, derniere + 1);
        console::cprintf("... et %lu autres.", static_cast<unsigned long>(n - i));
    }
}

// Records that reached ESSAI.QRD but not the journal (the program was
// stopped between the two) are given their journal line before the menu,
// and the operator is told which.
void montrer_rattrapage(const std::vector<fiche>& ajoutees, int err) {
    console::clrscr();
    logo();
    console::textcolor(err != 0 && err != journal_incertain ? couleur_rouge_clair : couleur_jaune);
    console::gotoxy(5, 13);
    console::cprintf("%s ne finissait pas par le dernier objet d'%s :", nom_fichier_journal, nom_fichier_fiches);
    console::textcolor(couleur_blanc);
    console::gotoxy(5, 15);
    const bool un = ajoutees.size() == 1;
    if (err == journal_incertain && un)
        console::cprintf("1 objet y est peut-être ajouté (voyez la fin du journal) :");
    else if (err == journal_incertain)
        console::cprintf("%lu objets y sont peut-être ajoutés (voyez la fin du journal) :",
                         static_cast<unsigned long>(ajoutees.size()));
    else if (err != 0 && un)
        console::cprintf("1 objet n'a pu y être ajouté (%s) :", raison_systeme(err));
    else if (err != 0)
        console::cprintf("%lu objets n'ont pu y être ajoutés (%s) :", static_cast<unsigned long>(ajoutees.size()),
                         raison_systeme(err));
    else if (un)
        console::cprintf("1 objet y est ajouté, sans mesures (l'heure et la désignation vides) :");
    else
        console::cprintf("%lu objets y sont ajoutés, sans mesures (l'heure et la désignation vides) :",
                         static_cast<unsigned long>(ajoutees.size()));
    lister_fiches(ajoutees, 17, 21);
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("Une touche pour aller au menu");
    if (console::getch() == 0) console::getch();
}

// Finds the journal holds and ESSAI.QRD lacks (an older copy put back, the
// file deleted, another station's records): said before the menu, and
// appended back to ESSAI.QRD from the journal on R only.
void montrer_absentes(etat_releve& etat, const std::vector<fiche>& absentes) {
    console::clrscr();
    logo();
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 13);
    if (absentes.size() == 1)
        console::cprintf("1 objet d'%s manque à %s :", nom_fichier_journal, nom_fichier_fiches);
    else
        console::cprintf("%lu objets d'%s manquent à %s :", static_cast<unsigned long>(absentes.size()),
                         nom_fichier_journal, nom_fichier_fiches);
    console::textcolor(couleur_blanc);
    lister_fiches(absentes, 15, 19);
    console::gotoxy(5, 21);
    console::cprintf("Leurs numéros ne seront pas redonnés.");
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("[R] - Les rétablir dans %s / Autre touche : menu", nom_fichier_fiches);
    int touche = console::getch();
    if (touche == 0) {
        console::getch();
        return;
    }
    if (touche != 'r' && touche != 'R') return;
    struct contexte {
        const std::vector<fiche>* absentes;
        int err;
    } c{&absentes, EBADF};
    const int err_verrou = sous_verrou_fiches(
        *etat.fic,
        [](void* p, fichier_fiches& fic) {
            auto& c = *static_cast<contexte*>(p);
            c.err = retablir_fiches(fic, *c.absentes);
        },
        &c);
    const int err = err_verrou != 0 ? err_verrou : c.err;
    console::gotoxy(5, 23);
    console::textcolor(err == 0 ? couleur_jaune : couleur_rouge_clair);
    if (err == 0)
        console::cprintf("%lu rétabli%s dans %s, depuis le journal.", static_cast<unsigned long>(absentes.size()),
                         absentes.size() == 1 ? "" : "s", nom_fichier_fiches);
    else
        console::cprintf("Rien n'est rétabli : %s.", raison_systeme(err));
    console::gotoxy(5, 25);
    console::cprintf("%-75s", "Une touche pour aller au menu");
    if (console::getch() == 0) console::getch();
}

// Both files read once, under the record file's lock; the journal brought
// level with ESSAI.QRD, then what ESSAI.QRD lacks of the journal said.
void verifier_au_demarrage(etat_releve& etat) {
    struct contexte {
        journal_terrain* journal;
        std::vector<fiche> ajoutees, absentes;
        int err;
    } c{&etat.journal, {}, {}, 0};
    if (sous_verrou_fiches(
            *etat.fic,
            [](void* p, fichier_fiches& fic) {
                auto& c = *static_cast<contexte*>(p);
                if (lire_numeros_fiches(fic) != 0 || lire_numeros_journal(*c.journal, fic.numeros) != 0) return;
                c.err = rattraper_journal(*c.journal, fic, c.ajoutees);
                (void)fiches_absentes_du_journal(*c.journal, fic, c.absentes);
                fic.absentes_dites = fiches_absentes(fic);
            },
            &c) != 0)
        return;
    if (!c.ajoutees.empty()) montrer_rattrapage(c.ajoutees, c.err);
    if (!c.absentes.empty()) montrer_absentes(etat, c.absentes);
}

// Journal lines the run kept are written before it ends; those the journal
// still refuses are said on a last screen (and, once the terminal is given
// back, on standard error).
void ecrire_les_lignes_gardees(etat_releve& etat) {
    journal_terrain& j = etat.journal;
    if (j.en_attente.empty()) return;
    std::size_t ecrites = 0;
    if (ecrire_en_attente(j, ecrites) == 0) return;
    std::vector<fiche> restantes;
    for (const ligne_en_attente& l : j.en_attente) {
        fiche f;
        f.numero = l.numero;
        std::snprintf(f.carre, sizeof f.carre, "%s", l.carre.c_str());
        restantes.push_back(f);
    }
    console::clrscr();
    logo();
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 13);
    console::cprintf("%lu ligne%s du journal n'%s pu être écrite%s dans %s (%s) :",
                     static_cast<unsigned long>(restantes.size()), restantes.size() > 1 ? "s" : "",
                     restantes.size() > 1 ? "ont" : "a", restantes.size() > 1 ? "s" : "", nom_fichier_journal,
                     raison_systeme(j.err_en_attente));
    console::textcolor(couleur_blanc);
    lister_fiches(restantes, 15, 19);
    console::gotoxy(5, 21);
    console::cprintf(restantes.size() > 1 ? "Elles sont aussi écrites en entier sur la sortie d'erreur."
                                          : "Elle est aussi écrite en entier sur la sortie d'erreur.");
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("Une touche pour quitter");
    if (console::getch() == 0) console::getch();
}

void quitter(etat_releve& etat) {
    ecrire_les_lignes_gardees(etat);
    fermer_fiches(*etat.fic);
    fermer_journal(etat.journal);
    console::_setcursortype(console::curseur_normal);
    console::textbackground(couleur_noir);
    console::textcolor(couleur_blanc);
    bordure(1);
    console::clrscr();  // the menu left the full-screen window
}

}  // namespace

int boucle_principale(etat_releve& etat) {
    console::_setcursortype(console::curseur_cache);
    verifier_au_demarrage(etat);
    for (;;) {
        console::clrscr();
        menu();
        etat.touche = static_cast<std::uint16_t>(console::bioskey(0));
        switch (etat.touche) {
        case console::touche::f1:
            dialogue_origine(etat);
            console::_setcursortype(console::curseur_cache);
            break;
        case console::touche::f2:
            dialogue_base(etat);
            break;
        case console::touche::f3:
            while (dialogue_objet(etat) != 27) {
            }
            break;
        case console::touche::f4:
            dialogue_contexte(etat);
            break;
        case console::touche::shift_f10:
            quitter(etat);
            return 0;
        default:
            break;
        }
    }
}
