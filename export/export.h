// Export of the field journal ESSAI.CSV for a GIS and the site database.
//
// A pipeline of small steps, one find at a time: lecteur_journal reads the
// journal line by line into finds (and warnings naming the damaged lines),
// placer recomputes a find's place from its tape readings, vers_monde puts
// it in the world's coordinates, and a writer turns each find into GeoJSON,
// CSV or a point of the SVG plan. commande_export only wires them to the
// command line, so that memory does not grow with the journal.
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
// standard output and warns on standard error. Returns 0 when it wrote
// something, 1 when it could read nothing usable (or could not write it),
// 2 on a usage error.
int commande_export(int argc, char** argv);

// ---- Reading the journal's CSV: lire_enregistrement_csv, the journal's own.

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
};

struct avertissement {
    std::size_t ligne;
    std::string raison;   // French, e.g. "13 champs au lieu de 14"
    bool ignoree = true;  // false: the find is exported all the same
};

// Places a find whose columns are checked: from its tape readings through
// calcul_carre and position_grille, exactly as the recorder did. When they
// do not give back the line's carre, x, y, est and nord (a hand edit), the
// line's own est and nord are used, and the returned text says why (empty
// otherwise). A line without tape readings is left unplaced.
std::string placer(objet_lu& o);

// The id of a line from a journal without an id column: a name-based UUID
// (version 5, SHA-1) of the line's 14 fields as the journal writes them,
// joined by commas, in a namespace of zelmorin's own. The same line always
// gets the same id; two different lines, in practice never the same.
std::string identifiant_derive(const std::array<std::string, nombre_colonnes>& champs);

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

// Which of a journal's lines are in UTF-8 and which are not (Windows-1252,
// as a French Windows spreadsheet saves them), told from its bytes given a
// part at a time. Lines of ASCII alone are either, and counted in neither.
struct codage_lignes {
    std::size_t utf8 = 0;
    std::size_t windows_1252 = 0;
};
class classeur_codage {
public:
    void ajouter(std::string_view morceau);
    codage_lignes fin();

private:
    void classer();
    std::string ligne_;
    codage_lignes compte_;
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

// ---- Labels held by two finds

// A square and number that two different finds hold, and where they are.
struct etiquette_double {
    std::string carre;
    std::int32_t numero = 0;
    struct ou {
        std::size_t journal;  // its place among the journals read
        std::size_t ligne;
    };
    std::vector<ou> objets;  // in the order of the journals and their lines
};

// Every find's label, kept as 20 bytes, to tell once all journals are read
// which labels different finds (different ids) hold. Labels that are not a
// letter and a row (hand edits) are not compared.
class registre_etiquettes {
public:
    void ajouter(const objet_lu& o, std::size_t journal);
    // Each label two different finds hold, in the order of the labels, to
    // `dire`; `copies` counts the finds read more than once (the same id
    // under the same label). Returns how many labels; empties the register.
    std::size_t doublons(const std::function<void(const etiquette_double&)>& dire, std::size_t& copies);

private:
    struct entree {
        std::uint32_t haut, bas;  // the label: letter, row, then number
        std::uint32_t id;         // a hash of the find's id
        std::uint32_t ligne, journal;
    };
    std::vector<entree> entrees_;
};

// ---- Writers, one find at a time

// Each writer appends to `sortie`, which the caller empties when it likes.
// GeoJSON and the plan leave out finds without a place; the CSV keeps them
// with empty coordinates. Nothing is written before the first find.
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
    // Called by a long fin() whenever `sortie` grows past a few pages, so
    // that the caller can write it out and empty it.
    std::function<void()> vider;
};

std::unique_ptr<ecrivain> ecrivain_geojson(const calage& c, std::string_view station);
std::unique_ptr<ecrivain> ecrivain_csv(const calage& c, std::string_view station);
// The CSV's columns for a spreadsheet in a French locale (";", decimal commas).
std::unique_ptr<ecrivain> ecrivain_tableur(const calage& c, std::string_view station);
// An A4 plan of the finds in the grid frame, from three readings of the
// journal; its memory does not grow with the journal. `titre` names it.
std::unique_ptr<ecrivain> ecrivain_svg(const calage& c, std::string_view station, std::string_view titre);

// The section: the finds with a depth, projected on the vertical plane
// along the grid's est axis (or its nord axis), depth downward at the same
// scale as the horizontal, coloured by US, on an A4 page written at fin().
struct options_coupe {
    bool axe_nord = false;    // along a column of squares, the nord axis across the page
    bool bande = false;       // only the rows (est axis) or columns (nord axis) bmin..bmax
    long bmin = 0, bmax = 0;  // rangee or colonne, as objet_lu counts them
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

// ---- The plan's steps, apart

struct boite {
    double x0, y0, x1, y1;  // millimetres of paper, y down
};

// Where the squares fall on the page: the extent of the squares that hold
// finds (columns cmin..cmax, rows rmin..rmax from floor(nord)) drawn at the
// largest printed scale that fits an A4 page, portrait or landscape.
struct mise_en_page {
    double largeur, hauteur;  // the page, in millimetres
    double denominateur;      // the scale is 1:denominateur
    double k;                 // millimetres of paper per metre
    double x0, y0;            // the page point of the extent's upper-left corner
    long cmin, cmax, rmin, rmax;
    double px(double est) const { return x0 + (est - static_cast<double>(cmin)) * k; }
    double py(double nord) const { return y0 + (static_cast<double>(rmax + 1) - nord) * k; }
};
mise_en_page mettre_en_page(long cmin, long cmax, long rmin, long rmax);

// Free and taken parts of the page, in cells of a quarter millimetre, so that
// every test and every mark costs the same however crowded the page.
class occupation {
public:
    occupation(double largeur, double hauteur);
    bool libre(const boite& b) const;  // false too for a box off the page
    void prendre(const boite& b);

private:
    long cellule_x(double v) const;
    long cellule_y(double v) const;
    long nx_, ny_;
    std::vector<unsigned char> pris_;
};

// Where a find's label goes: beside its dot at (x, y), or further off with
// a leader line from the dot, on the first free place; false when none is
// free (the find then goes in its square's list). Takes what it gives.
struct place_etiquette {
    boite b;
    bool trait;  // draw a leader line from the dot to the label
};
struct contraintes_etiquette {
    bool au_dessus = false;   // only above the dot: a find on its square's lower edge keeps its labels in it
    bool sans_trait = false;  // only beside the dot
    double rayon = 0;         // of what is drawn around the dot, when more than the dot
    bool a_droite = false;    // only right of it: on the section, a find on its square's left edge
};
bool placer_etiquette(occupation& pris, double x, double y, double largeur, double hauteur,
                      place_etiquette& p, contraintes_etiquette c = {});
