// Survey computation and the file of finds.
//
// calcul_carre places a find on the grid from the origin, the baseline and
// the two tape measurements; ajout_fiche numbers a find within its square
// (numero_suivant) and appends it to the record file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "systeme/durable.h"
#include "systeme/systeme.h"

// The grid alphabet: a column's letter is found by its position in it.
inline constexpr char alphabet_grille[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Below the abscissa line, a find whose depth under a row line has a
// fraction under this many metres stays in the row above: its label names
// that square. The plan and the section draw it there too.
inline constexpr double seuil_rang = 0.1;

// A square label holds at most this many characters.
inline constexpr std::size_t longueur_carre_max = 29;

// Name of the record file, in the current directory.
inline constexpr char nom_fichier_fiches[] = "ESSAI.QRD";

struct resultat_carre {
    char carre[longueur_carre_max + 1];  // label such as "D5", NUL-terminated
    std::int16_t xcarre;                 // hundredths of the square side
    std::int16_t ycarre;
    // The find's place as computed, in metres before any rounding: x from the
    // ordinate axis along the abscissa; y from the abscissa line, upward when
    // premier_cas (the find lies above that line), downward otherwise.
    double x;
    double y;
    bool premier_cas;
    // The row the label names, counted up the ordinate from the origin number
    // and going on below row 0 as negative numbers; the label shows its
    // magnitude, so a negative rang names a square that a row above row 0
    // also names.
    long rang;
};

// 0-based position of `lettre` among the letters of `alphabet` (at most 26;
// the terminating NUL is not a letter), or -1 when it is not one of them.
int position_lettre(const char* alphabet, char lettre);

// The label of the square in column `colonne` (0-based, A = 0) whose row is
// `rang` as resultat_carre::rang counts it: the column's letter, then the
// digits of |rang|. The record file and the plan both label squares with it.
// False when the column is not one of the alphabet's letters.
bool etiquette_carre(const char* alphabet, long colonne, long rang, char (&carre)[longueur_carre_max + 1]);

// Why a find cannot be placed on the grid.
enum class refus_carre {
    aucun,                  // placed: the result is valid
    valeur_non_finie,       // a measurement is NaN or infinite
    lettre_origine,         // origin letter is not one of the alphabet's letters
    distance_objet_nulle,   // find at distance 0 from point 2 on a non-degenerate diagonal
    diagonale_nulle,        // baseline and abscissa leg both zero
    abscisse_negative,      // left of the ordinate axis (x < 0)
    ordonnee_negative,      // y < 0: the baseline's end point lies before its start point
    colonne_hors_grille,    // the column falls outside A to Z
    hors_16_bits,           // a row number or coordinate does not fit 16 bits
    etiquette_trop_longue,  // the label would pass longueur_carre_max characters
};

// Computes the square of a find. Returns refus_carre::aucun and fills `r`,
// or the reason the find cannot be placed (then `r` is left unspecified).
refus_carre calcul_carre(const char* string, char lettre, std::int16_t chiffre, double distance,
                         double dist_objet_diagonale, double dist_sur_axe_axis, resultat_carre& r);

// One record, as written or read back.
struct fiche {
    std::int16_t numero = 0;
    std::int16_t xcarre = 0;
    std::int16_t ycarre = 0;
    char carre[longueur_carre_max + 1] = "";
    friend bool operator==(const fiche& a, const fiche& b);
};

// The numbers each square holds: in the record file, in the journal, and
// among this run's own records (uncertain ones too). The files are read
// once whole, then from where the last reading stopped, so that numbering
// costs the same in every square.
class registre_numeros {
public:
    enum source : int { fiches, journal, seance };
    // One more `numero` in `carre`, from `s`: for fiches, the file's last
    // record of that square so far.
    void tenir(source s, const fiche& f);
    void tenir(source s, std::string_view carre, std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre);
    // The same for each of `n` numbers read from a file, in the file's order.
    struct numero_lu {
        std::string_view carre;
        std::int16_t numero, xcarre, ycarre;
    };
    void tenir(source s, const numero_lu* lus, std::size_t n);
    // Before `s` is read again whole (how far it was read is forgotten too).
    void oublier(source s);
    // How far the file of `s` (fiches or journal) was read into the registre.
    lecture_suivie& lecture(source s) { return lectures_[s == journal]; }
    bool tient(source s, const char* carre, std::int16_t numero) const;
    // Whether one of the journal's lines names this very find: square,
    // number, X and Y.
    bool au_journal(const fiche& f) const;
    // Number of the record file's last record in `carre`, 0 for none.
    std::int16_t dernier(const char* carre) const;
    // The greatest number `carre` holds in any of the three, 0 for none.
    std::int16_t plus_grand(const char* carre) const;
    // Square and number of each find the journal or this run holds that
    // the record file does not, by label then number. Only the squares
    // changed since the last call are looked at again.
    std::vector<fiche> absentes_des_fiches();

private:
    struct carre_tenu {
        std::int16_t dernier = 0;
        std::int16_t plus_grand = 0;
        std::vector<std::uint64_t> bits[3];  // bit n: number n held
        std::vector<std::uint32_t> xy;       // number i: the journal's X and Y, + 1
        std::vector<std::uint64_t> autres;   // more journal lines of one number: (n, X, Y)
        bool change = false;                 // since absentes_des_fiches last looked
    };
    struct hachage {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The squares, and where each stands among them: a label the grid
    // gives (a letter, then 1 to 9999) straight from its letter and digits,
    // any other by its name.
    std::vector<carre_tenu> tenus_;
    std::vector<std::string> noms_;
    std::vector<std::uint32_t> directs_;  // place + 1, 0 for none
    std::unordered_map<std::string, std::size_t, hachage, std::equal_to<>> autres_;
    lecture_suivie lectures_[2];
    // What absentes_des_fiches found, by label (only squares that lack
    // some), and the squares changed since.
    std::map<std::string, std::vector<std::int16_t>, std::less<>> absentes_;
    std::vector<std::uint32_t> changes_;
    void changer(carre_tenu& c) {
        if (c.change) return;
        c.change = true;
        changes_.push_back(static_cast<std::uint32_t>(&c - tenus_.data()));
    }
    const carre_tenu* trouver(std::string_view nom) const;
    carre_tenu& prendre(std::string_view nom);
    template <source S>
    void tenir_dans(carre_tenu& c, std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre);
};

// The record `l` names, its label copied.
fiche fiche_de(const registre_numeros::numero_lu& l);

// The record file, opened once for the whole run, and opened again at its
// name when that name no longer refers to it.
struct fichier_fiches {
    systeme::fichier fichier;
    std::string nom;       // the name it was opened at
    bool cree = false;     // created empty by this run
    systeme::identite id;  // what the open file is
    const appels_fichier* appels = &appels_systeme;
    // True once the program is asked to stop: a long scan then gives up.
    bool (*arret)() = nullptr;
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
int numero_suivant(const fichier_fiches& fic, const char* carre, std::int16_t& numero, bilan_fiche* b = nullptr);

// Brings fic.numeros level with the file, under its lock: read whole the
// first time or when it is found changed, from where it stopped otherwise.
// Returns 0 or an errno value.
int lire_numeros_fiches(fichier_fiches& fic);

// Square and number of the finds the journal or this run holds and the
// file does not (fic.numeros.absentes_des_fiches).
std::vector<fiche> fiches_absentes(fichier_fiches& fic);

// Appends these records back (each line as ajout_fiche writes it, in one
// write), under the lock the caller holds (sous_verrou_fiches). Returns 0
// once they are synced, or the errno value (err_incertain when they may be there).
int retablir_fiches(fichier_fiches& fic, const std::vector<fiche>& fiches);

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
