#include "loop/loop.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "screen/screen.h"

namespace {

// Records that reached ESSAI.QRD but not the journal (the program was
// stopped between the two) are given their journal line before the menu,
// and the operator is told which.
void rattraper_au_demarrage(etat_releve& etat) {
    struct contexte {
        journal_terrain* journal;
        std::vector<fiche> ajoutees;
        int err;
    } c{&etat.journal, {}, 0};
    if (sous_verrou_fiches(
            *etat.fic,
            [](void* p, fichier_fiches& fic) {
                auto& c = *static_cast<contexte*>(p);
                c.err = rattraper_journal(*c.journal, fic, c.ajoutees);
            },
            &c) != 0 ||
        c.ajoutees.empty())
        return;
    console::clrscr();
    logo();
    console::textcolor(c.err != 0 && c.err != journal_incertain ? couleur_rouge_clair : couleur_jaune);
    console::gotoxy(5, 13);
    console::cprintf("%s ne finissait pas par le dernier objet d'%s :", nom_fichier_journal,
                     nom_fichier_fiches);
    console::textcolor(couleur_blanc);
    console::gotoxy(5, 15);
    const bool un = c.ajoutees.size() == 1;
    if (c.err == journal_incertain && un)
        console::cprintf("1 objet y est peut-être ajouté (voyez la fin du journal) :");
    else if (c.err == journal_incertain)
        console::cprintf("%lu objets y sont peut-être ajoutés (voyez la fin du journal) :",
                         static_cast<unsigned long>(c.ajoutees.size()));
    else if (c.err != 0 && un)
        console::cprintf("1 objet n'a pu y être ajouté (%s) :", raison_systeme(c.err));
    else if (c.err != 0)
        console::cprintf("%lu objets n'ont pu y être ajoutés (%s) :",
                         static_cast<unsigned long>(c.ajoutees.size()), raison_systeme(c.err));
    else if (un)
        console::cprintf("1 objet y est ajouté, sans mesures (l'heure et la désignation vides) :");
    else
        console::cprintf("%lu objets y sont ajoutés, sans mesures (l'heure et la désignation vides) :",
                         static_cast<unsigned long>(c.ajoutees.size()));
    // As many as rows 17 to 21 hold, then how many more.
    const std::size_t n = c.ajoutees.size();
    std::size_t i = 0;
    for (int y = 17; y <= 21 && i < n; ++y) {
        std::string ligne;
        for (; i < n; ++i) {
            const std::string f =
                std::string(c.ajoutees[i].carre) + " n° " + std::to_string(c.ajoutees[i].numero);
            if (!ligne.empty() && ligne.size() + 2 + f.size() > 72) break;
            ligne += (ligne.empty() ? "" : ", ") + f;
        }
        console::gotoxy(5, y);
        console::cprintf("%s", ligne.c_str());
    }
    if (i < n) {
        console::gotoxy(5, 22);
        console::cprintf("... et %lu autres.", static_cast<unsigned long>(n - i));
    }
    console::textcolor(couleur_rouge_clair);
    console::gotoxy(5, 25);
    console::cprintf("Une touche pour aller au menu");
    if (console::getch() == 0) console::getch();
}

void quitter(etat_releve& etat) {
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
    rattraper_au_demarrage(etat);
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
