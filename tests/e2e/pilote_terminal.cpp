// Drives the terminal back-end alone for the end-to-end tests: draws a known
// screen through the console operations, then writes the PC code of every key
// it receives, one "%04X" line each, to the file named by its argument.
//   Shift+F10  gives the terminal back and exits 0
//   'A', 'S'   abort(), SIGSEGV: the fatal-signal path
//   'T'        an exception nobody catches: the terminate path
//   'c' / 'n'  hidden / normal cursor
//   'b'        the cursor right after the last column (x = 81)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/peripherique.h"

namespace {

void dessiner_motif() {
    using namespace console;
    window(1, 1, largeur, hauteur);
    textbackground(0);
    textcolor(7);
    clrscr();
    gotoxy(1, 1);
    cprintf("Pilote du terminal");
    // Every foreground on every background: "fb" at column 1 + 3 fg, row 3 + bg.
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            textbackground(bg);
            textcolor(fg);
            gotoxy(1 + 3 * fg, 3 + bg);
            cprintf("%X%X", fg, bg);
        }
    }
    textbackground(1);
    textcolor(141);
    gotoxy(1, 12);
    cprintf("CLIGNOTE");
    textbackground(0);
    textcolor(15);
    gotoxy(1, 14);
    cprintf("═║╔╗█▀☻₧é");
    couleur_bordure(12);
    _setcursortype(curseur_normal);
}

bool au_bord = false;

void etat(int n, unsigned derniere) {
    console::textbackground(0);
    console::textcolor(7);
    console::gotoxy(1, 25);
    console::cprintf("Touches : %d, derniere %04X   ", n, derniere);
    console::gotoxy(au_bord ? 71 : 10, 20);
    if (au_bord) console::cprintf("0123456789");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage : pilote_terminal JOURNAL\n");
        return 2;
    }
    std::FILE* journal = std::fopen(argv[1], "w");
    if (journal == nullptr) return 2;

    (void)console::prendre_locale();
    std::string erreur;
    if (!console::ouvrir_terminal(stdin, stdout, erreur)) {
        std::fprintf(stderr, "pilote : %s\n", erreur.c_str());
        return 2;
    }
    int statut = 0;
    try {
        dessiner_motif();
        int n = 0;
        unsigned k = 0;
        for (;;) {
            etat(n, k);
            k = console::bioskey(0);
            ++n;
            std::fprintf(journal, "%04X\n", k);
            std::fflush(journal);
            if (k == console::touche::shift_f10) break;
            if (k == 'A') std::abort();
            if (k == 'S') std::raise(SIGSEGV);
            if (k == 'T') throw std::runtime_error("pilote : exception voulue");
            if (k == 'c') console::_setcursortype(console::curseur_cache);
            if (k == 'n') console::_setcursortype(console::curseur_normal);
            if (k == 'b') au_bord = true;
        }
    } catch (const console::interruption& i) {
        statut = 128 + i.signal;
    }
    console::fermer_terminal();
    console::fermer_terminal();  // a second call finds nothing left to give back
    std::fclose(journal);
    return statut;
}
