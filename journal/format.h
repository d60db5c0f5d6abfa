// The journal's format: ESSAI.CSV, beside the record file, one CSV line per
// recorded find with every measurement that placed it and its position in
// the grid's own frame. The recorder (journal/journal.h) writes it, the
// export reads it; its CSV is journal/csv.h.
//
// The file is CSV (comma, double quotes where needed, UTF-8, CR LF) with
// entete_journal as its first line (or entete_journal_sans_etat,
// entete_journal_sans_contexte or entete_journal_sans_id, for a journal
// started before the changes' columns, the context or the id column). A file whose first line is
// something else belongs to somebody else and is never written to; one a
// spreadsheet saved again in its own dialect (entete_lue) is read, and
// written to only once brought back to this form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "survey/survey.h"

// Name of the journal, in the directory of the record file.
inline constexpr char nom_fichier_journal[] = "ESSAI.CSV";

// The first line of a new journal.
inline constexpr char entete_journal[] =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,"
    "diagonale,branche,est,nord,id,us,decapage,fouilleur,profondeur,etat,motif,par";
// The first line of a journal started before a find could be changed: its
// lines keep their 19 fields, and its finds stay as recorded.
inline constexpr char entete_journal_sans_etat[] =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,"
    "diagonale,branche,est,nord,id,us,decapage,fouilleur,profondeur";
// The first line of a journal started before the find's context (its US,
// décapage, excavator and depth): its lines keep their 15 fields.
inline constexpr char entete_journal_sans_contexte[] =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,"
    "diagonale,branche,est,nord,id";
// The first line of a journal started before the id column: its lines keep
// their 14 fields.
inline constexpr char entete_journal_sans_id[] =
    "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,point_fin,"
    "diagonale,branche,est,nord";

// The journal's columns, in order. A journal keeps the header it was started
// with: one from before the id column has the first colonnes_sans_id columns
// only, one from before the context the first colonnes_sans_contexte, one
// from before the changes the first colonnes_sans_etat.
inline constexpr std::size_t colonnes_sans_id = 14;
inline constexpr std::size_t colonnes_sans_contexte = 15;
inline constexpr std::size_t colonnes_sans_etat = 19;
inline constexpr std::array<const char*, 22> colonnes_journal = {
    "horodatage",
    "carre",
    "numero",
    "x",
    "y",
    "designation",
    "lettre_origine",
    "chiffre_origine",
    "point_depart",
    "point_fin",
    "diagonale",
    "branche",
    "est",
    "nord",
    "id",
    "us",
    "decapage",
    "fouilleur",
    "profondeur",
    "etat",
    "motif",
    "par",
};

// The header forms the recorder has written, oldest first.
inline constexpr std::size_t formes_entete[] = {colonnes_sans_id, colonnes_sans_contexte, colonnes_sans_etat,
                                                colonnes_journal.size()};
constexpr bool forme_entete(std::size_t colonnes) {
    for (std::size_t n : formes_entete)
        if (n == colonnes) return true;
    return false;
}

// Each column's place in a journal line, by its header's name.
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
    col_id,
    col_us,
    col_decapage,
    col_fouilleur,
    col_profondeur,
    col_etat,
    col_motif,
    col_par,
};
static_assert(col_par + 1 == colonnes_journal.size() && col_profondeur + 1 == colonnes_sans_etat &&
              col_id + 1 == colonnes_sans_contexte && col_nord + 1 == colonnes_sans_id);

// A journal of this header form (formes_entete) was started before the
// context's columns: its lines leave out the US, the décapage, the
// excavator and the depth.
constexpr bool sans_contexte(std::size_t colonnes) {
    return forme_entete(colonnes) && colonnes <= colonnes_sans_contexte;
}

// A journal of this header form was started before a find could be
// changed: it has no place for a change's etat, motif and par.
constexpr bool sans_etat(std::size_t colonnes) {
    return forme_entete(colonnes) && colonnes <= colonnes_sans_etat;
}

// What a journal line says became of its find (its etat column), empty for
// a find as recorded.
inline constexpr char etat_retire[] = "retiré";
inline constexpr char etat_corrige[] = "corrigé";
inline constexpr char etat_remesure[] = "remesuré";
inline constexpr char etat_retabli[] = "rétabli";

// A journal's first line, as the recorder wrote it or as a spreadsheet saved
// it again: after a UTF-8 byte order mark, its names bare or in double
// quotes, between commas, semicolons or tabs, in any order, with columns of
// the spreadsheet's own among them, ended by CR LF, LF, a lone CR or
// nothing. It is a journal's when its names are each column of one of
// formes_entete, once, besides names of no journal column. The recorder and
// the export both decide with it.
struct entete_lue {
    // Its header form (formes_entete), 0 when the line is no journal's header.
    std::size_t colonnes = 0;
    char separateur = ',';
    bool bom = false;
    bool guillemets = false;  // some name in quotes
    bool fin_lf = false;      // the line ends with a LF alone
    // For each field of a line, its column in colonnes_journal, or
    // hors_journal for a column the spreadsheet added.
    static constexpr std::size_t hors_journal = SIZE_MAX;
    std::vector<std::size_t> places;
    std::vector<std::string> ajoutees;  // the added columns' names, in order
    // Its columns in their own order, none added.
    bool dans_l_ordre() const;
    // As the recorder appends to it: commas, its own columns in their own
    // order (a byte order mark, quotes and LF read the same).
    bool propre() const { return colonnes != 0 && separateur == ',' && dans_l_ordre(); }
};
entete_lue lire_entete(std::string_view premiere_ligne);

// A designation keeps at most this many characters as typed: the screen
// takes no more, and a line holding it stays far below the line reader's
// limit (journal/csv.h).
inline constexpr std::size_t longueur_designation_max = 200;

// One recorded find, as the journal keeps it.
struct objet_journal {
    std::time_t horodatage;  // when it was recorded
    const char* carre;       // as in the record
    std::int16_t numero;
    std::int16_t xcarre;
    std::int16_t ycarre;
    std::string_view designation;     // UTF-8, as typed
    std::string_view lettre_origine;  // UTF-8
    std::int16_t chiffre_origine;
    double point_depart;  // the baseline
    double point_fin;
    double diagonale;  // the find's distance along the diagonal
    double branche;    // the abscissa leg
    double est;        // metres in the grid frame
    double nord;
    std::string_view id;  // the find's identifier (see nouvel_identifiant)
    // The context the operator gave (F4), UTF-8 as typed, empty when none.
    std::string_view us;
    std::string_view decapage;
    std::string_view fouilleur;
    std::optional<double> profondeur;  // metres below the site's zero plane, when measured
    // A change's line: what became of the find (etat_retire...), why and
    // who said so, UTF-8; all empty for a find as recorded. horodatage is
    // then the change's time.
    std::string_view etat;
    std::string_view motif;
    std::string_view par;
    // A change to a find whose journal held no readings (a record's line
    // without measurements): its origin, baseline and measurements stay
    // empty.
    bool sans_mesures = false;
};

// A new identifier for a find: a random UUID (version 4) from the system's
// random source, lower case, "8-4-4-4-12" hexadecimal digits. Two finds
// never share one, whatever the station or the season. Returns 0, or the
// errno value when the system gives no random bytes (`id` is then empty).
int nouvel_identifiant(std::string& id);
std::string nouvel_identifiant();  // empty when the system gives none

// The US as the screen and the drawings name it: "US 1042" for one typed
// as a number (it starts with a digit), as typed otherwise ("couche 4",
// "US 12 fosse").
std::string nom_de_l_us(std::string_view us);

// The find's position in metres in the grid frame, where the lower-left
// corner of square A1 is (0, 0), from the solver's unrounded x and y:
// est = position of the origin letter in `alphabet` (A = 0) + x; nord =
// origin number - 1 + y above the abscissa line, - y below it. False when
// `lettre` is not in `alphabet` (the find was not placed).
bool position_grille(const char* alphabet, char lettre, std::int16_t chiffre, const resultat_carre& r,
                     double& est, double& nord);

// Local time with its UTC offset, ISO 8601 to the second:
// "2026-06-22T14:05:09+02:00".
std::string horodatage_local(std::time_t t);

// The shortest text that reads back as the same double ("2.5", "3", "1e-07").
std::string texte_mesure(double v);

// Metres to the millimetre: "3.500"; never "-0.000".
std::string texte_millimetres(double v);

// The journal line of a find, ending in CR LF: its first `colonnes` fields
// (one of formes_entete: an older journal's lines leave out what its header
// lacks). The designation, the origin letter, the US, the décapage, the
// excavator, the etat, the motif and par are written with champ_tableur; the
// depth as texte_mesure, empty when not measured.
std::string ligne_journal(const objet_journal& o, std::size_t colonnes = colonnes_journal.size());

// The line of a record that the journal lacks (the program stopped between
// the two files): no time, the record's square, number, X and Y, the fields
// a record does not hold left empty, then `id` when the header has it, and
// an empty context. Ends in CR LF.
std::string ligne_sans_mesures(const fiche& f, std::size_t colonnes, std::string_view id);
