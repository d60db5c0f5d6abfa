// A find mended after it was recorded: found by its label as the files
// hold it now, then withdrawn, corrected, measured again or put back, each
// change one more journal line under the find's id. ESSAI.QRD is never
// rewritten: a withdrawn label stays in it, and its number is never given
// again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "survey/survey.h"

// A find's label as the operator types it: "D5 2", "D5 n° 2", "D5/2" or
// "d5 2" (letters in either case). False for anything else.
bool lire_etiquette(std::string_view texte, std::string& carre, std::int16_t& numero);

// One journal line of a find, every column's text (a text's spreadsheet
// guard taken off), empty past its journal's header.
struct ligne_objet {
    std::array<std::string, colonnes_journal.size()> champs;
    // Its origin, baseline and measurements are there (not a line of a
    // record the journal lacked).
    bool mesuree() const;
};

// A find as the files hold it now.
struct objet_retouche {
    std::string carre;
    std::int16_t numero = 0;
    // Its lines are in the journal; otherwise only ESSAI.QRD holds it, and
    // `actuelle` has the record's square, number, X and Y.
    bool au_journal = false;
    ligne_objet actuelle;  // its latest line: what it now is
    // Its lines, oldest first, the latest among them: the change lines
    // (etat given) are its history.
    std::vector<ligne_objet> lignes;
    bool retire() const { return actuelle.champs[col_etat] == etat_retire; }
};

// The find that carries the label: its lines in the journal at j's name
// (those of the id of the label's last line, the latest standing), or its
// record in ESSAI.QRD when the journal has none. `trouve` false when no
// file holds the label. Returns 0 or the errno value of a file that cannot
// be read.
int chercher_objet(const fichier_fiches& fic, const journal_terrain& j, std::string_view carre,
                   std::int16_t numero, objet_retouche& o, bool& trouve);

// The find's values as its journal line gives them (views into `l`), ready
// to be written again as a change: a line without measurements stays so.
objet_journal objet_de(const ligne_objet& l);

// What became of a change's journal line.
struct changement_ecrit {
    int err = 0;                      // 0: on disk
    bool gardee = false;              // kept by the run, written whole later
    std::size_t attente_ecrites = 0;  // lines kept from earlier, written first
    changement_fichier changement = changement_fichier::aucun;
};

// Appends a change's line (its etat, motif, par and time given) as a
// find's line is appended, synced, after the lines the run kept; a line the
// journal does not take is kept in j.en_attente as a find's is.
changement_ecrit ecrire_changement(journal_terrain& j, const objet_journal& l);
