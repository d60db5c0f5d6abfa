// The field journal: ESSAI.CSV, beside the record file, one CSV line per
// recorded find with every measurement that placed it and its position in
// the grid's own frame.
//
// The file is CSV (comma, double quotes where needed, UTF-8, CR LF) with
// entete_journal as its first line (or entete_journal_sans_contexte, or
// entete_journal_sans_id, for a journal started before the context or the
// id column). A file whose first line is
// something else belongs to somebody else and is never written to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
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
// only, one from before the context the first colonnes_sans_contexte.
inline constexpr std::size_t colonnes_sans_id = 14;
inline constexpr std::size_t colonnes_sans_contexte = 15;
inline constexpr std::array<const char*, 19> colonnes_journal = {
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
};

// The header forms the recorder has written, oldest first.
inline constexpr std::size_t formes_entete[] = {colonnes_sans_id, colonnes_sans_contexte,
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
};
static_assert(col_profondeur + 1 == colonnes_journal.size() && col_id + 1 == colonnes_sans_contexte &&
              col_nord + 1 == colonnes_sans_id);

// A journal of this header form (formes_entete) was started before the
// context's columns: its lines leave out the US, the décapage, the
// excavator and the depth.
constexpr bool sans_contexte(std::size_t colonnes) {
    return forme_entete(colonnes) && colonnes <= colonnes_sans_contexte;
}

constexpr bool colonnes_font_l_entete(std::string_view entete, std::size_t colonnes) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < colonnes; ++i) {
        if (i > 0 && (pos >= entete.size() || entete[pos++] != ',')) return false;
        const std::string_view nom = colonnes_journal[i];
        if (entete.substr(pos, nom.size()) != nom) return false;
        pos += nom.size();
    }
    return pos == entete.size();
}
static_assert(colonnes_font_l_entete(entete_journal, colonnes_journal.size()),
              "colonnes_journal must spell entete_journal");
static_assert(colonnes_font_l_entete(entete_journal_sans_contexte, colonnes_sans_contexte),
              "colonnes_journal must spell entete_journal_sans_contexte");
static_assert(colonnes_font_l_entete(entete_journal_sans_id, colonnes_sans_id),
              "colonnes_journal must spell entete_journal_sans_id");

// How many of colonnes_journal a journal's first line names, in order: one
// of formes_entete, or 0 when the line is no journal's header. The line is taken as a
// spreadsheet saves it again: after a UTF-8 byte order mark, each name bare or
// in double quotes, ended by CR LF, LF, a lone CR or nothing. The recorder and
// the export both decide with it.
std::size_t colonnes_entete(std::string_view premiere_ligne);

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

enum class etat_csv {
    ok,
    guillemet_non_ferme,    // a quoted field runs to the end of the text
    texte_apres_guillemet,  // something other than a comma or a line end follows a closing quote
};

// Reads one RFC 4180 record starting at `pos` (fields separated by commas,
// quoted fields with doubled quotes, commas and line breaks inside, records
// ending in CR LF, LF or the end of the text). Moves `pos` past the record's
// line end and counts in `lignes` the line ends it crossed. On an error
// `pos` is left at the end of the physical line where the record started.
etat_csv lire_enregistrement_csv(std::string_view texte, std::size_t& pos, std::vector<std::string>& champs,
                                 std::size_t& lignes);

// A record that names a find, from its field count and its first fields
// (empty past the count): square (a view into them), number, X and Y. False
// for any other record.
inline constexpr std::size_t premiers_champs = 5;  // up to a find's Y
bool numero_de_ligne(std::size_t champs, const std::string_view (&premiers)[premiers_champs],
                     registre_numeros::numero_lu& l);

// No line the recorder writes comes near this many bytes (a designation is
// one screen row): a longer record is damage, and reading never holds more.
// A header is looked for in as many bytes, its line end besides.
inline constexpr std::size_t longueur_ligne_max = 4096;

// The journal's records one at a time, from `lire` (up to n bytes into the
// buffer: the count, 0 at the end, -1 on an error with errno set), in a
// buffer of a few lines. The recorder and the export both read with it.
class lecteur_csv {
public:
    using source = std::function<long(char*, std::size_t)>;
    explicit lecteur_csv(source lire);

    // The first line: colonnes_entete of it, or 0 when the text is empty
    // (vide()), cannot be read (erreur()) or is no journal's header.
    std::size_t entete();
    // Past the next line end: a reading that starts inside a line.
    void sauter_ligne();

    struct enregistrement {
        std::size_t ligne = 0;          // the physical line it starts on (the header is 1)
        etat_csv etat = etat_csv::ok;   // as lire_enregistrement_csv read it
        bool trop_long = false;         // past longueur_ligne_max: skipped to the next line end
        bool plusieurs_lignes = false;  // it runs over more than one physical line
    };
    // The next record into `champs`; false at the end of the text or on a
    // read error. Fields past the first `gardes` are counted but left empty.
    bool suivant(std::vector<std::string>& champs, enregistrement& r, std::size_t gardes = SIZE_MAX);

    // The finds of the lines ahead that hold no quote and end within
    // longueur_ligne_max, as the recorder writes nearly all of them: each
    // line's square, number, X and Y as numero_de_ligne reads them from
    // suivant's fields, into `trouvees` (a square is a view into the buffer,
    // valid until the next call). A line that names no find is passed over.
    // Stops at the first line only suivant can read (a quote, a line too
    // long, a last line without its line end) and after a few hundred lines.
    // Returns how many lines it read (0 when suivant must read the next
    // record) and in `derniere` where the last of them starts, as lus()
    // counts (left as it is when 0). No line that starts at or past
    // `limite` (as lus() counts) is read.
    std::size_t numeros_simples(std::vector<registre_numeros::numero_lu>& trouvees, std::uint64_t& derniere,
                                std::uint64_t limite = UINT64_MAX);
    // The record just read is no find: its lines after the first are read
    // again on their own (a quote opened by a hand edit ran over them).
    void reprendre_apres_premiere_ligne();

    bool vide() const;
    int erreur() const;
    // How many bytes of the text the records read so far took.
    std::uint64_t lus() const { return livres_ - (taille_ - debut_); }

private:
    void remplir(std::size_t voulu, std::size_t morceau = std::size_t{1} << 16);
    std::string_view texte() const { return {tampon_.get(), taille_}; }
    std::uint64_t livres_ = 0;  // bytes the source gave
    source lire_;
    // Read bytes, not zeroed beforehand: each refill would cost one more pass.
    std::unique_ptr<char[]> tampon_;
    std::size_t taille_ = 0, capacite_ = 0;
    std::size_t debut_ = 0;  // what is not read yet starts here
    bool fin_source_ = false;
    int err_ = 0;
    std::size_t ligne_ = 1;  // the physical line that starts at debut_
    std::size_t derniere_ligne_ = 0, reprise_ = 0;  // where the last record's second line starts
};

// One field as CSV writes it, between fields separated by `separateur`: in
// double quotes, inner quotes doubled, when it holds the separator, a quote,
// a CR or a LF; as it is otherwise.
std::string champ_csv(std::string_view v, char separateur = ',');

// A spreadsheet takes a cell that starts with one of these for a formula.
inline constexpr std::string_view debut_de_formule = "=+-@\t\r";
constexpr bool commence_comme_formule(std::string_view v) {
    return !v.empty() && debut_de_formule.find(v.front()) != std::string_view::npos;
}

// A text cell as written for people who open the journal in a spreadsheet:
// a cell whose first character other than a leading ' is =, +, -, @, TAB or
// CR is a formula to them, so it is written with one more ' in front; then
// as champ_csv. texte_de_cellule gives back exactly the text that was given.
std::string champ_tableur(std::string_view v);
std::string texte_de_cellule(std::string_view champ);

// The journal line of a find, ending in CR LF: its first `colonnes` fields
// (one of formes_entete: an older journal's lines leave out what its header
// lacks). The designation, the origin letter, the US, the décapage and the
// excavator are written with champ_tableur; the depth as texte_mesure, empty
// when not measured.
std::string ligne_journal(const objet_journal& o, std::size_t colonnes = colonnes_journal.size());

// The line of a record that the journal lacks (the program stopped between
// the two files): no time, the record's square, number, X and Y, the fields
// a record does not hold left empty, then `id` when the header has it, and
// an empty context. Ends in CR LF.
std::string ligne_sans_mesures(const fiche& f, std::size_t colonnes, std::string_view id);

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
    static ligne_en_attente de(const objet_journal& o);
    objet_journal objet() const;  // valid while this one is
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
    // The columns of the last find line ajout_journal formed: its journal's
    // header form, 0 before any.
    std::size_t colonnes_ligne = 0;
};

// The columns the next find line of the journal at j's name will have (one
// of formes_entete): colonnes_journal.size() when there is none yet or it
// is empty, 0 when the name holds no journal or cannot be read. Only looks.
std::size_t forme_du_journal(const journal_terrain& j);

// Writes the kept lines (journal_terrain::en_attente) in order, each with
// ajout_journal; each one written leaves the list and is counted in
// `ecrites`. Returns 0 once none is left, or why the first one left failed
// (journal_incertain: it may be in the file, and leaves the list too).
int ecrire_en_attente(journal_terrain& j, std::size_t& ecrites);

// Returned by ajout_journal for a file that is not a journal.
inline constexpr int journal_etranger = -1;
// Returned by ajout_journal when writing the line failed and taking back
// what was written of it failed too: the line may be in the file.
inline constexpr int journal_incertain = -2;
// Returned by ajout_journal for a journal that is no longer UTF-8 (a
// spreadsheet saved it in its own encoding): nothing is appended to it.
inline constexpr int journal_pas_utf8 = -3;

// Appends the find's line, with the header first when the file is new or
// empty, as one write, and returns 0 only once it is synced to disk.
// Otherwise journal_etranger, journal_incertain, or the errno value that
// explains the failure (the file is then as it was). The line has the
// columns of the journal's own header: a journal from before the id column
// gets its 14 fields, any other a new id. The file at the name is looked at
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
// after it, and the errno value is returned, or journal_incertain when it
// may still be there.
int synchroniser_journal(journal_terrain& j);

// Brings the journal's part of `r` level with the journal at the name:
// read whole the first time or when it is found changed, from where the
// last reading stopped otherwise. An absent or foreign journal holds
// nothing. Returns 0 or the errno value of a journal that cannot be read.
int lire_numeros_journal(journal_terrain& j, registre_numeros& r);

// The records at the end of the record file that the journal lacks, each
// given its line (ligne_sans_mesures), called under the record file's lock
// so that both files end with the same find. A record is lacking when no
// journal line names its square, number, X and Y (fic.numeros, brought level
// first): the last records of `fic` (dernieres_fiches) are looked at from
// the end, up to the first one the journal holds. A journal that is absent,
// holds no find line yet, or holds none of those records (the files are not
// comparable) gets nothing. `ajoutees` is the records the journal lacked:
// written when 0 is returned, not written (perhaps written, for
// journal_incertain) otherwise. Returns 0 or what ajout_journal would.
int rattraper_journal(journal_terrain& j, fichier_fiches& fic, std::vector<fiche>& ajoutees);

// The journal's finds whose square and number the record file lacks
// (fic.numeros, level with both files), each once, in journal order, with
// the X and Y of its first line. Returns 0 or an errno value.
int fiches_absentes_du_journal(journal_terrain& j, const fichier_fiches& fic, std::vector<fiche>& fiches);

void fermer_journal(journal_terrain& j);
