// Drives the Windows console back-end alone, by hand or from tmux under
// Wine: the menu, then the PC code of every key it receives, one "%04X" line
// each, in the file named by its argument and on the last row.
//   Shift+F10  gives the console back and exits 0
//   'm'        a blinking word on row 24
//   'g'        a line of one character: a second one rings the bell
//   'T'        an exception nobody catches: the terminate path
//   'w'        a wait of up to 20 s that Esc gives up ("abandon" in the
//              file); the keys typed meanwhile go nowhere else
#include <cstdio>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/peripherique.h"
#include "screen/screen.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage : pilote_windows JOURNAL\n");
        return 2;
    }
    std::FILE* journal = std::fopen(argv[1], "wb");
    if (journal == nullptr) return 2;

    std::string erreur;
    if (!console::ouvrir_terminal(stdin, stdout, erreur)) {
        std::fprintf(stderr, "pilote : %s\n", erreur.c_str());
        return 2;
    }
    int statut = 0;
    try {
        menu();
        int n = 0;
        unsigned k = 0;
        for (;;) {
            console::window(1, 1, console::largeur, console::hauteur);
            console::textbackground(1);
            console::textcolor(15);
            console::gotoxy(1, 25);
            console::cprintf("Touches : %d, dernière %04X ", n, k);
            k = console::bioskey(0);
            ++n;
            std::fprintf(journal, "%04X\n", k);
            std::fflush(journal);
            if (k == console::touche::shift_f10) break;
            if (k == 'm') {
                console::textcolor(141);
                console::gotoxy(1, 24);
                console::cprintf("CLIGNOTE");
            }
            if (k == 'g') {
                char ligne[4] = {2};
                console::gotoxy(1, 23);
                console::cgets(ligne);
            }
            if (k == 'w') {
                console::gotoxy(1, 22);
                console::cprintf("Attente : [Esc] l'abandonne");
                for (int i = 0; i < 400; ++i) {
                    if (console::touche_pendant(50) != console::touche::echap) continue;
                    std::fprintf(journal, "abandon\n");
                    std::fflush(journal);
                    break;
                }
                console::gotoxy(1, 22);
                console::cprintf("%-27s", "");
            }
            if (k == 'T') throw std::runtime_error("pilote : exception voulue");
        }
    } catch (const console::interruption& i) {
        statut = 128 + i.signal;
    }
    console::fermer_terminal();
    console::fermer_terminal();  // a second call finds nothing left to give back
    std::fclose(journal);
    return statut;
}
