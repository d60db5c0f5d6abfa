// Export of the field journal ESSAI.CSV for a GIS and the site database.
//
// A pipeline of small steps: lire_journal turns the journal's text into
// finds (and warnings naming the damaged lines), vers_monde places a find in
// the world's coordinates, and the writers turn the finds into GeoJSON, CSV
// or an SVG plan. commande_export only wires them to the command line.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

// `zelmorin export [options] [JOURNAL]`, argv[0] being "export". Writes to
// standard output and warns on standard error. Returns 0 when it wrote
// something, 1 when it could read nothing usable (or could not write it),
// 2 on a usage error.
int commande_export(int argc, char** argv);

// ---- RFC 4180 reading and quoting

enum class etat_csv {
    ok,
    guillemet_non_ferme,    // a quoted field runs to the end of the text
    texte_apres_guillemet,  // something other than a comma or a line end follows a closing quote
};

// Reads one record starting at `pos` (fields separated by commas, quoted
// fields with doubled quotes, commas and line breaks inside, records ending
// in CR LF, LF or the end of the text). Moves `pos` past the record's line
// end and counts in `lignes` the line ends it crossed. On an error `pos`
// is left at the end of the physical line where the record started.
etat_csv lire_enregistrement_csv(std::string_view texte, std::size_t& pos, std::vector<std::string>& champs,
                                 std::size_t& lignes);

// champ_csv, the field as RFC 4180 writes it, is the journal's own.

// ---- The journal

// The columns the export reads (colonnes_journal, less the id).
inline constexpr std::size_t nombre_colonnes = colonnes_sans_id;

enum colonne : std::size_t {
    col_horodatage,
    col_carre,
    col_numero,
    col_x,
    col_y,
    col_designation,
    col_lettre_origine,
    col_chiffre_origine,
    col_point_depart,
    col_point_fin,
    col_diagonale,
    col_branche,
    col_est,
    col_nord,
};

// One find of the journal: its columns as written, and its place in the
// grid's own frame in metres (the lower-left corner of A1 is (0, 0)).
struct objet_lu {
    std::size_t ligne;  // line of the journal where the find's record starts
    std::array<std::string, nombre_colonnes> champs;
    double est;
    double nord;
};

struct avertissement {
    std::size_t ligne;
    std::string raison;  // French, e.g. "13 champs au lieu de 14"
};

struct journal_lu {
    bool entete_reconnu = false;  // false: an empty text or a foreign first line, nothing read
    std::vector<objet_lu> objets;
    std::vector<avertissement> avertissements;  // one per damaged line, in order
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
};

struct point_monde {
    double e;
    double n;
};

// E = E0 + est cos a + nord sin a, N = N0 - est sin a + nord cos a, with the
// grid frame itself (est, nord) when no origin is given. Quarter turns use
// exact sines and cosines.
point_monde vers_monde(const calage& c, double est, double nord);

// ---- Writers (whole documents)

std::string ecrire_geojson(const std::vector<objet_lu>& objets, const calage& c, std::string_view station);
std::string ecrire_csv(const std::vector<objet_lu>& objets, const calage& c, std::string_view station);

// An A4 plan of the finds in the grid frame. `titre` names the journal.
std::string ecrire_svg(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                       std::string_view titre);
