#include "loop/loop.h"

#include "console/console.h"
#include "screen/screen.h"

namespace {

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
        case console::touche::shift_f10:
            quitter(etat);
            return 0;
        default:
            break;
        }
    }
}
