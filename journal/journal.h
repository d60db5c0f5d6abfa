// The field journal of a run: appending each recorded find's line to
// ESSAI.CSV as the record file is appended to, and bringing the two level.
// What a line holds is journal/format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/format.h"
#include "survey/survey.h"
#include "systeme/issue.h"

// A find's journal line that could not be written, kept whole by the run
// (its readings and designation) until the journal takes it.
struct ligne_en_attente {
    std::time_t horodatage = 0;
    std::string carre;
    std::int16_t numero = 0, xcarre = 0, ycarre = 0;
    std::string designation, lettre_origine;
    std::int16_t chiffre_origine = 0;
    double point_depart = 0, point_fin = 0, diagonale = 0, branche = 0, est = 0, nord = 0;
    std::string us, decapage, fouilleur;
    std::optional<double> profondeur;
    std::string etat, motif, par;  // a change's, empty for a find as recorded
    bool sans_mesures = false;
    // Given once: a line written twice (its first write perhaps there) is
    // known as one find's.
    std::string id;
    static ligne_en_attente de(const objet_journal& o);
    objet_journal objet() const;  // valid while this one is
};

// What a spreadsheet did to the journal at j's name when it saved it again.
struct journal_tableur {
    entete_lue entete;          // colonnes 0: no journal there (or none yet)
    bool windows_1252 = false;  // not UTF-8: read as Windows-1252
    // The recorder does not append to it until it is in its own form again.
    bool a_remettre() const { return entete.colonnes != 0 && (!entete.propre() || windows_1252); }
};

// The journal of the run, opened at the first find that reaches it.
struct journal_terrain {
    const char* nom = nom_fichier_journal;
    systeme::fichier fichier;
    bool etranger = false;  // the last look found no journal at the name
    // What the last ajout_journal found at the name: the file it had open
    // (aucun), another one it opened instead, or none, so that it made one.
    changement_fichier changement = changement_fichier::aucun;
    // What rattraper_journal found at the name, told by the ajout_journal
    // that follows it.
    changement_fichier changement_rattrapage = changement_fichier::aucun;
    // The system calls a line is written with (tests put failing ones here).
    const appels_fichier* appels = &appels_systeme;
    // The bytes ajout_journal_sans_sync wrote and synchroniser_journal has
    // not synced yet, -1 when none.
    std::int64_t attente_debut = -1, attente_fin = -1;
    // The lines of this run the journal could not take yet, in order, and
    // why the last try failed.
    std::vector<ligne_en_attente> en_attente;
    int err_en_attente = 0;
    // While another program holds the journal's lock: waits a little and
    // returns false to give up. Without it, the lock is waited for.
    std::function<bool(const char* nom)> attente;
    // The open file's first bytes found UTF-8, not read again.
    std::uint64_t utf8_jusqu_a = 0;
    // What the last lire_numeros_journal knew of the file it read: its first
    // lue.utf8 bytes are UTF-8.
    lecture_suivie lue;
    // The columns of the last find line ajout_journal formed: its journal's
    // header form, 0 before any.
    std::size_t colonnes_ligne = 0;
    // The open file's size once this run's last line was written there, and
    // that line, which must still end there (0 and empty before any).
    std::uint64_t fin_ecrite = 0;
    std::string derniere_ligne;
    // This run's last lines the journal took, whole, so that a record the
    // journal lost since (cut, written over) gets its line again, not one
    // without readings: as many as the catch-up's window of records holds.
    std::deque<ligne_en_attente> ecrites;
    static constexpr std::size_t ecrites_max = 4096;
    // The records of this run the last rattraper_journal gave their whole
    // line again.
    std::vector<fiche> reecrites;
    // What the last write found a spreadsheet did to the file (told with
    // err_journal_tableur and err_journal_pas_utf8).
    journal_tableur tableur;
};

// Whether the open journal was cut short or written over in place since
// this run's last line: that line no longer ends where it was written.
bool journal_ecrase(const journal_terrain& j);

// The columns the next find line of the journal at j's name will have (one
// of formes_entete): colonnes_journal.size() when there is none yet or it
// is empty, 0 when the name holds no journal or cannot be read. Only looks.
std::size_t forme_du_journal(const journal_terrain& j);

// Writes the kept lines (journal_terrain::en_attente) in order, each with
// ajout_journal; each one written leaves the list and is counted in
// `ecrites`. Returns 0 once none is left, or why the first one left failed
// (err_incertain: it may be in the file, and stays kept all the same, to be
// written again with its id). err_en_attente is that value too.
int ecrire_en_attente(journal_terrain& j, std::size_t& ecrites);

// Whether a line the journal refused with `err` is kept by the run, to be
// written later: not when it may be in the file (its panel says to look),
// nor when the file is no journal (its owner's).
inline bool ligne_a_garder(int err) {
    return err != 0 && err != err_incertain && err != err_journal_etranger;
}

// Appends the find's line, with the header first when the file is new or
// empty, as one write, and returns 0 only once it is synced to disk.
// Otherwise err_journal_etranger (a file that is no journal),
// err_journal_pas_utf8 (a spreadsheet saved it in its own encoding: nothing
// is appended), err_incertain (the line may be in the file), or the errno
// value that explains the failure (the file is then as it was). The line has the
// columns of the journal's own header: a journal from before the id column
// gets its 14 fields, any other o.id, or a new id when it is empty. The file at the name is looked at
// again for every line: when an editor saved a copy over it, or it was moved
// or deleted, the file now at the name (created when there is none) is
// opened and checked instead, and `changement` says so; a file found not to
// be a journal is looked at again next time.
int ajout_journal(journal_terrain& j, const objet_journal& o);

// ajout_journal without its sync: the line is written (the other programs
// that read the journal see it) and left for synchroniser_journal, so that
// the record file's lock is not held while the journal reaches the disk.
// Nothing may say the line is on disk before synchroniser_journal returns 0.
int ajout_journal_sans_sync(journal_terrain& j, const objet_journal& o);
// Syncs the line ajout_journal_sans_sync left: 0 once it is on disk (or when
// none waits); otherwise the line is taken back while nothing was appended
// after it, and the errno value is returned, or err_incertain when it
// may still be there.
int synchroniser_journal(journal_terrain& j);

// Brings the journal's part of `r` level with the journal at the name:
// read whole the first time or when it is found changed, from where the
// last reading stopped otherwise. An absent or foreign journal holds
// nothing. Returns 0 or the errno value of a journal that cannot be read.
int lire_numeros_journal(journal_terrain& j, registre_numeros& r);

// The records at the end of the record file that the journal lacks, each
// given its line (ligne_sans_mesures, or this run's whole line for it, with
// its id, when j.ecrites holds one: those go to j.reecrites, not to
// `ajoutees`), called under the record file's lock
// so that both files end with the same find. A record is lacking when no
// journal line names its square, number, X and Y (fic.numeros, brought level
// first): the last records of `fic` (dernieres_fiches) are looked at from
// the end, up to the first one the journal holds. A journal that is absent,
// holds no find line yet, or holds none of those records (the files are not
// comparable) gets nothing. `ajoutees` is the records the journal lacked:
// written when 0 is returned, not written (perhaps written, for
// err_incertain) otherwise. Returns 0 or what ajout_journal would.
int rattraper_journal(journal_terrain& j, fichier_fiches& fic, std::vector<fiche>& ajoutees);

// The journal's finds whose square and number the record file lacks
// (fic.numeros, level with both files), each once, in journal order, with
// the X and Y of its first line. Returns 0 or an errno value.
int fiches_absentes_du_journal(journal_terrain& j, const fichier_fiches& fic, std::vector<fiche>& fiches);

// What the spreadsheet did, in French, one short phrase each: "« ; » entre
// les champs", "en Windows-1252", "colonne ajoutée : station", "colonnes
// dans un autre ordre", "fins de ligne LF" (said only beside another one,
// since the recorder appends to such a journal as it is).
std::vector<std::string> ce_qu_a_fait_le_tableur(const journal_tableur& t);
// Looks at the journal at j's name, without the lock. Returns 0 or the errno
// value of a journal that cannot be read.
int examiner_journal(const journal_terrain& j, journal_tableur& t);

// The name the spreadsheet's file is kept under beside the journal:
// "ESSAI.tableur.CSV" for "ESSAI.CSV", then "ESSAI.tableur-2.CSV" and on
// for the `essai`th try.
std::string nom_de_garde(const char* nom, int essai);

// Brings the journal at j's name back to its own form, under its lock: UTF-8,
// commas, CR LF, the columns of its header form in their own order, each
// line's fields as the spreadsheet left them (a text the operator typed
// guarded again as champ_tableur writes it). The spreadsheet's file is kept
// whole first under nom_de_garde (in `garde`; never over an existing file);
// the journal is written to a temporary file, synced, then renamed over it.
// Then the lines the run kept are written (ecrire_en_attente, `ecrites`).
// Returns 0 (`garde` empty when the journal was in its form already),
// err_journal_etranger, or the errno value of what failed (the journal is
// then as it was).
int remettre_en_forme(journal_terrain& j, std::string& garde, std::size_t& ecrites);

void fermer_journal(journal_terrain& j);
