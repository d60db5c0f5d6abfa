// Recording one find in both files: its record in ESSAI.QRD under the
// file's lock, the journal brought level and given the find's line under the
// same lock (after the lines kept from earlier finds), and the line synced
// once the lock is let go. It never touches the screen: what it needs of
// whoever waits for it goes through attente_objet, and what happened comes
// back in objet_enregistre.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "journal/journal.h"
#include "survey/survey.h"

// What happened to a find and to the journal in its recording.
struct objet_enregistre {
    bilan_fiche bilan;        // the record: its number, or why not
    bool journalise = false;  // the find's line was tried
    int err_journal = 0;      // what became of it (not tried: what kept the earlier lines back)
    bool gardee = false;      // kept by the run for later (never when it may be in the file)
    changement_fichier changement_journal = changement_fichier::aucun;
    std::size_t colonnes = 0;         // its journal's header form
    journal_tableur tableur;          // what a spreadsheet did, for err_journal_tableur
    std::vector<fiche> rattrapees;    // records the journal lacked, given their line
    std::vector<fiche> reecrites;     // this run's lines the journal lost, written again whole
    int err_rattrapage = 0;           // not 0: rattrapees did not get it (err_incertain: perhaps)
    std::size_t attente_ecrites = 0;  // lines kept from earlier finds, written at last
};

// What the recording asks of the one waiting for it. Every member may be
// left empty.
struct attente_objet {
    // Another program has held the lock on `nom` for a moment: said once per
    // wait; `fiche_ecrite` when the record is written already (the wait is
    // for its line, which giving up keeps for later).
    std::function<void(const char* nom, bool fiche_ecrite)> dire_attente;
    // Waits up to `millisecondes` for the operator: true once they give up.
    std::function<bool(int millisecondes)> abandonne;
    // A wait is over (the lock taken or given up); `dite` when it was said.
    std::function<void(bool dite)> fin_d_attente;
    // The find's number once taken, before the record is written.
    std::function<void(std::int16_t numero)> numero_pris;
    // The record is on disk (or uncertain) and the lock let go; the journal
    // line's sync comes after, so that the record's word need not wait.
    std::function<void(const objet_enregistre& e)> fiche_faite;
};

// Records the find placed at `r` (origin letter `lettre` in `alphabet`),
// with its journal line `o` (its number, id, metres and time, once the
// record is written, are filled in here).
// The find stays recorded whatever happens to the journal; a line the
// journal does not take is kept in j.en_attente, with its reason.
objet_enregistre enregistrer_objet(fichier_fiches& fic, journal_terrain& j, const resultat_carre& r,
                                   const objet_journal& o, const char* alphabet, char lettre,
                                   const attente_objet& a);
