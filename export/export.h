// Export of the field journal ESSAI.CSV for a GIS and the site database.
//
// A pipeline of small steps, one find at a time: a reader places each find
// again from its tape readings, vers_monde puts it in the world's
// coordinates, and a writer turns it into GeoJSON, CSV, ESSAI.QRD's format or
// the SVG plan or section, each find as it now stands after F5's changes.
// commande_export wires them to the command line, so that memory does not
// grow with the journal. The reader and the streaming writers are
// export/flux.h; what else the room's own files share is export/interne.h
// and export/dessin.h.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "journal/format.h"

// `zelmorin export [options] [JOURNAL]...`, argv[0] being "export". Writes to
// standard output (or --sortie's file) and warns on standard error. Returns
// 0 when it wrote something (a journal with nothing but its header gives an
// empty collection or table), 1 when it could read nothing usable (or could
// not write it), 2 on a usage error.
int commande_export(int argc, char** argv);

// ---- The journal

inline constexpr std::size_t nombre_colonnes = colonnes_journal.size();

// One find of the journal.
struct objet_lu {
    std::size_t ligne = 0;  // line of the journal where the find's record starts
    // Its columns as written; designation and lettre_origine as typed (the
    // spreadsheet guard taken off); id the journal's, or for a journal from
    // before that column one derived from the line (identifiant_derive).
    // The columns its journal's header lacks are empty.
    std::array<std::string, nombre_colonnes> champs;
    std::size_t colonnes = nombre_colonnes;  // the journal's header form (formes_entete)
    // Its depth below the site's zero plane, in metres, when measured.
    bool a_profondeur = false;
    double profondeur = 0;
    // False for a line the recorder added for a record the journal lacked:
    // it has no tape readings, so no place.
    bool place = false;
    // Its place in metres in the grid's own frame (the lower-left corner of
    // A1 is (0, 0)), unrounded, from the tape readings through the solver.
    double est = 0;
    double nord = 0;
    // The square of the grid that holds it: column (A = 0) and floor(nord);
    // its label names the row rangee + 1 (etiquette_carre).
    long colonne = 0;
    long rangee = 0;
    // False for a line that is not its find as it now stands: a later line
    // of its id replaced it, or it was merged into another (--historique).
    bool actuel = true;
};

struct avertissement {
    std::size_t ligne;
    std::string raison;   // French, e.g. "13 champs au lieu de 14"
    bool ignoree = true;  // false: the find is exported all the same
};

// The whole of a text, read as the export reads a journal.
struct journal_lu {
    std::size_t colonnes = 0;  // 0: an empty text or a foreign first line, nothing read
    std::vector<objet_lu> objets;
    std::vector<avertissement> avertissements;  // in order
};
journal_lu lire_journal(std::string_view texte);

// ---- Placing the grid in the world

struct calage {
    bool origine = false;  // without it the coordinates are the grid frame's
    double e0 = 0;
    double n0 = 0;
    bool azimut_donne = false;
    double azimut = 0;  // degrees clockwise from north to the grid's nord axis
    int epsg = 0;       // 0: no coordinate system named
    bool zero_donne = false;
    double zero = 0;  // altitude of the site's zero plane, in metres
};

// A find's third coordinate: its altitude, zero - profondeur, when the zero
// plane's altitude is given, otherwise -profondeur (up is positive).
double cote(const calage& c, double profondeur);

struct point_monde {
    double e;
    double n;
};

// E = E0 + est cos a + nord sin a, N = N0 - est sin a + nord cos a, with the
// grid frame itself (est, nord) when no origin is given. Quarter turns use
// exact sines and cosines.
point_monde vers_monde(const calage& c, double est, double nord);

// The section: the finds with a depth, projected on the vertical plane
// along the grid's est axis (or its nord axis), depth downward at the
// horizontal scale times the exaggeration, coloured by US, on an A4 page written at fin().
struct options_coupe {
    bool axe_nord = false;    // along a column of squares, the nord axis across the page
    bool bande = false;       // only the rows (est axis) or columns (nord axis) bmin..bmax
    long bmin = 0, bmax = 0;  // rangee or colonne, as objet_lu counts them
    double exageration = 1;   // the depths drawn this many times the horizontal scale
};
// Reads --bande: rows "4", "4-5" or "-2-0" by their signed number (rangee +
// 1: the squares' labels drop the sign below row 0) for the est axis,
// columns "C" or "C-D" for the nord axis. Empty, or why not, in French.
std::string lire_bande(std::string_view texte, options_coupe& oc);
// ---- Whole documents, for finds already in memory

// What the streaming writers (export/flux.h) give for these finds.
std::string ecrire_geojson(const std::vector<objet_lu>& objets, const calage& c, std::string_view station);
std::string ecrire_csv(const std::vector<objet_lu>& objets, const calage& c, std::string_view station);
std::string ecrire_svg(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                       std::string_view titre);
std::string ecrire_coupe(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                         std::string_view titre, const options_coupe& oc);
