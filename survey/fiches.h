// The record file, ESSAI.QRD: one line per find, numbered within its square
// and appended whole under the file's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "survey/numeros.h"
#include "systeme/durable.h"
#include "systeme/systeme.h"

// Name of the record file, in the current directory.
inline constexpr char nom_fichier_fiches[] = "ESSAI.QRD";

// The record file, opened once for the whole run, and opened again at its
// name when that name no longer refers to it.
struct fichier_fiches {
    systeme::fichier fichier;
    std::string nom;       // the name it was opened at
    bool cree = false;     // created empty by this run
    systeme::identite id;  // what the open file is
    const appels_fichier* appels = &appels_systeme;
    // True once the program is asked to stop: a long reading then gives up.
    bool (*arret)() = nullptr;
    // While another program holds the lock outside a find's own wait
    // (rappels_fiche): waits a little and returns false to give up.
    // Without it, the lock is waited for.
    std::function<bool(const char* nom)> attente;
    // The records this run wrote (or may have: uncertain ones), in order: a
    // file reopened at the name must still hold them, and their numbers are
    // never given again.
    std::vector<fiche> ecrites;
    // A reopened file lacked some of them (an older copy was saved over it),
    // or one is uncertain: from then on a find is numbered past every number
    // known in its square, not only past the file's.
    bool en_retard = false;
    // The file's size once this run's last record was written: a file
    // found shorter at its name was written over in place (cp of an older
    // copy) and is checked as a reopened one is.
    std::uint64_t fin_ecrite = 0;
    // That record's line, which must still end there.
    std::string derniere_ligne;
    // The number of a square's first find when it has none (--first-number).
    std::int16_t premier_numero = 1;
    // What numbering needs, kept current from the file (and the journal).
    registre_numeros numeros;
    // The finds last said to be missing from the file, said again only
    // when they change.
    std::vector<fiche> absentes_dites;
};

// Opens `nom` for reading and appending, creating it empty when absent.
// Returns 0, or the errno value (or err_pas_un_fichier) that explains the
// failure; a file it created is then removed again.
int ouvrir_fiches(fichier_fiches& fic, const char* nom);

// Whether the open file was cut short or written over in place since this
// run's last record: that record's line no longer ends where it was written.
bool fiches_ecrasees(const fichier_fiches& fic);

// Closes the file (nothing is buffered: every record is already on disk).
void fermer_fiches(fichier_fiches& fic);

// Closes the file after a failed start-up: removes it when this run created
// it and it is still empty.
void abandonner_fiches(fichier_fiches& fic);

// What became of a find given to ajout_fiche.
enum class sort_fiche {
    enregistree,      // the line is in the file, on disk
    non_enregistree,  // the line is not in the file
    incertaine,       // writing failed and the line could not be taken back
};

// What happened to the name before the find was numbered.
enum class changement_fichier {
    aucun,
    remplace,  // the name referred to another file: that one is used now
    recree,    // the name was gone: a new empty file was created at it
};

struct bilan_fiche {
    sort_fiche sort = sort_fiche::non_enregistree;
    int err = 0;              // why not (or maybe not) recorded
    std::int16_t numero = 0;  // the number given, 0 when none was
    changement_fichier changement = changement_fichier::aucun;
    // Finds the file lacks (square and number): this run's records, and the
    // journal's lines, when they are not the ones said last time.
    std::vector<fiche> manquantes;
    // The number a find would have had (the last + 1), when a record, a
    // journal line or this run already held it; 0 otherwise.
    std::int16_t habituel = 0;
    bool habituel_au_journal = false;  // held by the journal, not by the file
};

// What ajout_fiche asks of its caller along the way, all under the
// file's lock; each does nothing unless overridden.
struct rappels_fiche {
    // Before the find is numbered, with the file as it now is: what the
    // journal holds goes into fic.numeros then.
    virtual void avant(fichier_fiches& fic) { (void)fic; }
    // The number, once taken, before the record is written.
    virtual void montrer_numero(std::int16_t numero) { (void)numero; }
    // After the record is written and synced (or is uncertain), before the
    // lock is let go: what goes beside it keeps the same order.
    virtual void apres(const bilan_fiche& b) { (void)b; }
    // While another program holds the lock on `nom`: waits a little, and
    // returns false to give the find up (nothing is recorded).
    virtual bool attendre_verrou(const char* nom) {
        (void)nom;
        systeme::patienter(5);
        return true;
    }
    // Once the lock is taken (or given up).
    virtual void fin_d_attente() {}
    // True once the find was given up during avant.
    virtual bool abandonne() const { return false; }

protected:
    ~rappels_fiche() = default;
};

// One find, from number to disk, under one exclusive lock, so that two
// programs recording in the same file never give one number twice: checks
// that the name still refers to the open file (opening it again when it does
// not, and then looking for this run's records in it), numbers the find from
// the file, calls rappels.montrer_numero, then appends and syncs the record.
bilan_fiche ajout_fiche(fichier_fiches& fic, const char* carre, std::int16_t xcarre, std::int16_t ycarre,
                        rappels_fiche& rappels);
bilan_fiche ajout_fiche(fichier_fiches& fic, const char* carre, std::int16_t xcarre, std::int16_t ycarre);

// The number ajout_fiche gives a find in `carre`, from fic.numeros as
// lire_numeros_fiches (and the journal's reading) left it: the square's
// last record + 1 (fic.premier_numero when it has none), unless a record, a
// journal line or this run already holds that number there: then past the
// greatest one held. Once the file lost some of this run's records, always
// past the greatest. Returns 0, or err_carre_plein past 32767; `b`, when
// given, gets the number the find would have had when it was taken.
int numero_suivant(const fichier_fiches& fic, const char* carre, std::int16_t& numero,
                   bilan_fiche* b = nullptr);

// Brings fic.numeros level with the file, under its lock: read whole the
// first time or when it is found changed, from where it stopped otherwise.
// Returns 0 or an errno value.
int lire_numeros_fiches(fichier_fiches& fic);

// Square and number of the finds the journal or this run holds and the
// file does not (fic.numeros.absentes_des_fiches).
std::vector<fiche> fiches_absentes(fichier_fiches& fic);

// The record line of `f` as ajout_fiche writes it ("%3d,\t%3d,\t%3d,\t%6s"
// CR LF), for whatever writes that format elsewhere; empty when its values
// make no record (no number, a label the recorder never writes).
std::string ligne_fiche(const fiche& f);

// Appends back those of these records whose square and number the file
// still lacks, read again here (another program may have put them back
// since they were found missing): each line as ajout_fiche writes it, all in
// one write, under the lock the caller holds (sous_verrou_fiches).
// `retablies` gets the ones appended. Returns 0 once they are synced, or the
// errno value (err_incertain when they may be there).
int retablir_fiches(fichier_fiches& fic, const std::vector<fiche>& fiches, std::vector<fiche>& retablies);

// Runs f(ctx, fic) under the file's exclusive lock when the name still
// refers to the open file (otherwise the next ajout_fiche reopens it
// and tells). Returns 0 or the errno value of the lock (f is then not run).
int sous_verrou_fiches(fichier_fiches& fic, void (*f)(void* ctx, fichier_fiches& fic), void* ctx);

// This run's records (fic.ecrites) that the open file `f` holds, in the
// order they were written. Returns 0 or the errno value.
int fiches_de_la_seance(const fichier_fiches& fic, const systeme::fichier& f, std::vector<fiche>& tenues);

// The records among the file's last `fenetre` bytes (at most 64 KiB, the
// last 2000 records or so), in file order. Returns 0 or the errno value.
int dernieres_fiches(const fichier_fiches& fic, std::vector<fiche>& fiches,
                     std::uint64_t fenetre = 64 * 1024);
