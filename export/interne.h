// Inside the export room only: what its steps share. What the drawings
// share is export/dessin.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"

// The name-based UUID (version 5, SHA-1) of `nom` in zelmorin's namespace.
std::string uuid_v5(std::string_view nom);
// The whole of `s` read as a finite number ("2.5", "-1e3"), whatever the locale.
bool nombre_fini(std::string_view s, double& v);
// A column of what was typed (a text cell in the journal, which may start
// like a formula), not a number nor a reading.
bool texte_de_colonne(std::size_t colonne);
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8_valide(std::string_view s);
// `s` for a message on the operator's terminal: control characters (C0, DEL
// and the UTF-8 C1 ones) shown as "?", so that no escape sequence reaches it.
std::string affichable(std::string_view s);
// `s` with each control character (C0 with TAB, CR and LF, DEL, and the
// UTF-8 C1 ones) replaced by U+FFFD, which every export's reader can hold;
// false when it had none. A raw NUL cuts a text short in a GIS or a
// database, and a lone CR ends a spreadsheet's row.
bool remplacer_controles(std::string& s);
// A message for a console `largeur` columns wide: each of its lines broken
// at the last space that keeps it within the width (a character a column),
// a word wider than the console left whole on a line of its own.
std::string replier(std::string_view message, std::size_t largeur);

// ---- Reading the journal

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

// ---- Labels held by two finds

// A label the recorder writes, a letter and a row's magnitude, with the
// number, as 64 bits: exact, so that the label is told again from it. False
// for a label of a hand edit (its measurements tell it already).
bool cle_etiquette(std::string_view carre, std::string_view numero, std::uint64_t& cle);
// The square ("D5") and the number that such a key holds.
std::string carre_de_cle(std::uint64_t cle);
inline std::int32_t numero_de_cle(std::uint64_t cle) {
    return static_cast<std::int32_t>(cle & 0xFFFFFFFF);
}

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

// ---- Each find as it now stands

// What an export does with a journal line.
enum class sort_ligne : std::uint8_t {
    actuel,    // its find as it now stands
    remplace,  // a later line of the same id stands for it: F5's change, or the line written again
    fondu,     // a line without readings for a record another line holds
};

struct decision_ligne {
    sort_ligne sort = sort_ligne::actuel;
    bool retire = false;  // the find's latest line withdraws it
    // The first line given of its find; its X and Y as they now stand.
    bool premiere = true;
    std::int32_t x = 0, y = 0;
};

// Two lines of one journal for one record: the one without readings is
// merged into the other.
struct fusion {
    std::size_t journal;
    std::size_t ligne;   // the line merged, without readings
    std::size_t gardee;  // the line that stands for the find
    std::string carre;
    std::int32_t numero = 0;
    bool mesures = false;  // the kept line has its readings
};

// A line of a journal, among the journals read.
struct lieu_ligne {
    std::uint32_t journal = 0, ligne = 0;
};

// One find's line written more than once under its id (a write the
// recorder was unsure of, written again; or one journal copied into
// another): the earlier ones are merged into the last.
struct repetition {
    static constexpr std::size_t nommees_max = 3;
    std::array<lieu_ligne, nommees_max> fondues;  // the first ones merged
    std::size_t nombre = 0;                       // how many are merged, named or not
    lieu_ligne gardee;
    bool etiquette = false;  // false for a label of a hand edit: the id names it
    std::string carre, id;
    std::int32_t numero = 0;
};

// What a first reading of the journals keeps for the ones after it: the
// few lines that change what other lines mean. Of the lines of one id (a
// journal's own, not one derived for a journal from before that column),
// the last change (a line with an etat, written by F5) stands for all, or
// without one the last line, in the order of the journals and their lines;
// a catch-up line (no readings, no change: "sans mesures", written from
// ESSAI.QRD) whose label another line of its journal holds is merged into
// that line. Memory: 16 bytes for each line with an id while the first
// reading lasts, then a few dozen for each id of several lines and each
// catch-up line.
class registre_objets {
public:
    // The first reading: each line.
    void ajouter(const objet_lu& o, std::size_t journal);
    // Once the first reading is done. True when a reading more must give
    // each line to voir(): an id has several lines, or catch-up lines were
    // seen, whose labels other lines may hold.
    bool a_revoir();
    void voir(const objet_lu& o, std::size_t journal);
    // Once the readings above are done; each merge to `dire` and each
    // repeated line to `repetee`, in journal and line order.
    void decider(const std::function<void(const fusion&)>& dire,
                 const std::function<void(const repetition&)>& repetee);
    // Every writing reading starts with recommencer(), then asks for each line.
    void recommencer();
    decision_ligne decision(const objet_lu& o, std::size_t journal);
    std::size_t retires() const { return retires_; }
    // True once more catch-up lines came than are kept (said once).
    bool deborde() const { return deborde_; }

private:
    struct cle_id {
        std::uint64_t haut, bas;
        auto operator<=>(const cle_id&) const = default;
    };
    // An id of several lines, as the readings found it.
    struct multiple {
        cle_id id;
        lieu_ligne tient;           // the line that stands
        std::int32_t x = 0, y = 0;  // its X and Y
        bool change = false, retire = false;
        bool donne = false;         // a writing reading gave its find already
        std::uint32_t simples = 0;  // its lines without an etat: more than one is a line written again
        std::array<lieu_ligne, repetition::nommees_max> fondues;
        lieu_ligne derniere_simple;
        std::uint64_t etiquette = 0;  // of its last line without an etat (cle_etiquette)
        bool etiquette_connue = false;
    };
    struct rattrapage {
        std::uint64_t etiquette;
        std::uint32_t journal, ligne;
        std::uint32_t gardee;  // 0 while no other line holds its label
        bool mesures;
    };
    multiple* chercher(const objet_lu& o);
    void dire_repetitions(const std::function<void(const repetition&)>& repetee) const;
    std::vector<cle_id> ids_;  // the first reading's, then emptied
    std::vector<multiple> multiples_;
    std::vector<rattrapage> rattrapages_;
    std::size_t retires_ = 0;
    bool deborde_ = false;
};
