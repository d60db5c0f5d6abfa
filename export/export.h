// Export of the field journal ESSAI.CSV for a GIS and the site database.
//
// A pipeline of small steps, one find at a time: lecteur_journal reads the
// journal line by line into finds placed again from their tape readings
// (and warnings naming the damaged lines), vers_monde puts them in the
// world's coordinates, and a writer turns each find into GeoJSON, CSV (the
// journal's dialect or a spreadsheet's) or a point of the SVG plan or
// section. A first reading keeps what a later line changes (F5's changes,
// catch-up lines for a record another line holds: registre_objets in
// export/interne.h), so that each find is given as it now stands.
// commande_export only wires them to the command line, so that memory does
// not grow with the journal. What only the room's own files
// share is in export/interne.h and export/dessin.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Reads a journal from `lire` (up to n bytes into the buffer: the count, 0
// at the end, -1 on an error with errno set), one record at a time in a
// buffer of a few lines.
class lecteur_journal {
public:
    using source = std::function<long(char*, std::size_t)>;
    using avertir = std::function<void(const avertissement&)>;
    lecteur_journal(source lire, avertir a);
    ~lecteur_journal();
    lecteur_journal(const lecteur_journal&) = delete;
    lecteur_journal& operator=(const lecteur_journal&) = delete;

    // Reads the first line: one of formes_entete, or 0 when the text is empty (vide())
    // or not a journal: nothing more is read then.
    std::size_t entete();
    // How the header says the lines are written (a spreadsheet's dialect).
    const entete_lue& dialecte() const;
    bool vide() const;
    // The next find, placed; damaged lines, and finds whose tape readings
    // disagree with them, are told to `avertir` on the way. False at the end
    // of the text, or on a read error (erreur() then gives the errno value).
    bool suivant(objet_lu& o);
    int erreur() const;
    // A line that is not UTF-8 is read as Windows-1252, with a warning of its
    // own; after this call without one (the whole text is, said once).
    void tout_en_windows_1252();

private:
    struct etat;
    std::unique_ptr<etat> e_;
};

// The whole of a text, read as lecteur_journal reads it.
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

// ---- Writers, one find at a time

// Each writer appends to `sortie`, which the caller empties when it likes.
// GeoJSON and the plan leave out finds without a place; the CSV keeps them
// with empty coordinates. Nothing is written before the first find; with
// none at all, fin() writes GeoJSON's empty collection or the CSV's header.
class ecrivain {
public:
    virtual ~ecrivain() = default;
    virtual void objet(const objet_lu& o, std::string& sortie) = 0;
    virtual void fin(std::string& sortie) = 0;
    // At the end of a reading of the journal, before fin(): true when the
    // writer wants every find again, from the first (the plan reads the
    // journal three times, so that it keeps no find in memory).
    virtual bool encore(std::string&) { return false; }
    // After fin(): what the output could not hold, in French for stderr.
    virtual std::string bilan() const { return {}; }
    // The station of the finds given from now on.
    virtual void changer_station(std::string_view nom) = 0;
    // Before the first find: the widest header form among the journals, so
    // that a table keeps every column any of them holds.
    virtual void colonnes_des_journaux(std::size_t) {}
    // A label two finds hold, known once every find is given, before fin().
    virtual void doublon(const std::string&, std::int32_t) {}
    // Before the first find: every line of the journals is given, each
    // saying whether it is its find as it now stands (objet_lu::actuel).
    virtual void historique() {}
    // Before the first find: how many withdrawn finds are left out.
    virtual void objets_retires(std::size_t) {}
    // Called by a long fin() whenever `sortie` grows past a few pages, so
    // that the caller can write it out and empty it.
    std::function<void()> vider;
};

std::unique_ptr<ecrivain> ecrivain_geojson(const calage& c, std::string_view station);
std::unique_ptr<ecrivain> ecrivain_csv(const calage& c, std::string_view station);
// The CSV's columns for a spreadsheet in a French locale (";", decimal commas).
std::unique_ptr<ecrivain> ecrivain_tableur(const calage& c, std::string_view station);
// The record file's format, one find a line as ESSAI.QRD holds it
// (survey/fiches.h): number, X, Y and square; the finds whose square or
// numbers that format cannot hold are counted in bilan().
std::unique_ptr<ecrivain> ecrivain_qrd();
// An A4 plan of the finds in the grid frame, from three readings of the
// journal; its memory does not grow with the journal. `titre` names it. At
// the scale 1:echelle when given and the drawing fits the page, else at the
// scale that fills the page.
std::unique_ptr<ecrivain> ecrivain_svg(const calage& c, std::string_view station, std::string_view titre,
                                       double echelle = 0);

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
// Whether the section draws the find: placed, with a depth, in the band.
bool dans_la_coupe(const options_coupe& oc, const objet_lu& o);
std::unique_ptr<ecrivain> ecrivain_coupe(const calage& c, std::string_view station, std::string_view titre,
                                         const options_coupe& oc);

// Whole documents, for finds already in memory.
std::string ecrire_geojson(const std::vector<objet_lu>& objets, const calage& c, std::string_view station);
std::string ecrire_csv(const std::vector<objet_lu>& objets, const calage& c, std::string_view station);
std::string ecrire_svg(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                       std::string_view titre);
std::string ecrire_coupe(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                         std::string_view titre, const options_coupe& oc);
