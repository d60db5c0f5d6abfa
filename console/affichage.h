// Inside the console layer only: what every back-end that shows the PC
// screen in a window shares. The 80 x 25 screen stands centred in a larger
// window, framed by the border colour; a smaller window shows a request to
// enlarge it instead. Each back-end keeps two images of its window, what it
// shows and what it is to show, in cells of its own, and sends only where
// they differ.
#pragma once

#include "console/console.h"
#include "console/peripherique.h"

#include <string>
#include <utility>
#include <vector>

namespace console {

// Where the screen's top left cell stands (0-based), when the window holds it.
struct placement {
    bool visible;
    int haut, gauche;
};
placement placer(int lignes, int colonnes);

// The request to enlarge a window of `colonnes` x `lignes`, in its longest
// form that fits; the caller still checks that it fits at all.
std::string demande_agrandissement(int colonnes, int lignes, bool utf8);
// Cells a UTF-8 text takes, one a character.
int cases_utf8(std::string_view s);

template <class P>
struct trame {
    int lignes = 0, colonnes = 0;
    std::vector<P> affiche;  // what the window shows, row by row
    std::vector<P> cible;    // what it is to show
    bool complet = true;     // the next frame writes every cell
    unsigned effacements_vus = 0;

    std::size_t indice(int l, int c) const { return std::size_t(l) * std::size_t(colonnes) + std::size_t(c); }

    // A window of another size: nothing it shows is known any more.
    void dimensionner(int l, int c, const P& inconnu) {
        if (l == lignes && c == colonnes) return;
        lignes = l;
        colonnes = c;
        affiche.assign(std::size_t(l) * std::size_t(c), inconnu);
        complet = true;
    }

    // A clrscr of the whole screen since the last frame: all of it goes out
    // again, whatever else appeared in the window meanwhile.
    void suivre(const ecran& e) {
        if (e.effacements != effacements_vus) {
            effacements_vus = e.effacements;
            complet = true;
        }
    }

    // The frame to show: the border everywhere, then each cell of `e` as
    // `cellule_de(cellule, ligne, colonne)` makes it, row by row from the
    // left. The window holds the screen (placer said so).
    template <class F>
    void projeter(const ecran& e, const placement& p, const P& bord, F&& cellule_de) {
        cible.assign(affiche.size(), bord);
        for (int l = 0; l < hauteur; ++l) {
            for (int c = 0; c < largeur; ++c) {
                cible[indice(p.haut + l, p.gauche + c)] = cellule_de(e.cases[l][c], l, c);
            }
        }
    }

    // The cells of row `l` that differ, as [premiere, derniere + 1); empty
    // when none does.
    template <class Egal>
    std::pair<int, int> ecart(int l, Egal&& egal) const {
        int a = 0, b = colonnes;
        while (a < b && egal(affiche[indice(l, a)], cible[indice(l, a)])) ++a;
        while (b > a && egal(affiche[indice(l, b - 1)], cible[indice(l, b - 1)])) --b;
        return {a, b};
    }
};

}  // namespace console
