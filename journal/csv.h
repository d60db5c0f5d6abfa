// The journal's CSV: reading its records, and writing a field in it or in
// the export's spreadsheet dialect. The quoting rule and the characters a
// spreadsheet takes for a formula live here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal/format.h"
#include "survey/survey.h"
#include "systeme/systeme.h"

enum class etat_csv {
    ok,
    guillemet_non_ferme,    // a quoted field runs to the end of the text
    texte_apres_guillemet,  // something other than a separator or a line end follows a closing quote
};

// Reads one RFC 4180 record starting at `pos` (fields separated by commas,
// or by `separateur`, quoted fields with doubled quotes, separators and line
// breaks inside, records ending in CR LF, LF or the end of the text). Moves
// `pos` past the record's line end and counts in `lignes` the line ends it
// crossed. On an error `pos` is left at the end of the physical line where
// the record started.
etat_csv lire_enregistrement_csv(std::string_view texte, std::size_t& pos, std::vector<std::string>& champs,
                                 std::size_t& lignes, char separateur = ',');

// A record that names a find, from its field count and its first fields
// (empty past the count): square (a view into them), number, X and Y. False
// for any other record.
inline constexpr std::size_t premiers_champs = 5;  // up to a find's Y
bool numero_de_ligne(std::size_t champs, const std::string_view (&premiers)[premiers_champs],
                     registre_numeros::numero_lu& l);

// No line the recorder writes comes near this many bytes (a designation is
// at most 200 characters, the context's texts one screen row): a longer
// record is damage, and reading never holds more.
// A header is looked for in as many bytes, its line end besides.
inline constexpr std::size_t longueur_ligne_max = 4096;

// A first line's header form: lire_entete(premiere_ligne).colonnes.
std::size_t colonnes_entete(std::string_view premiere_ligne);
// The header line of a journal of this form (formes_entete), without its
// line end.
std::string_view entete_de_forme(std::size_t colonnes);

// The journal's records one at a time, from `lire` (up to n bytes into the
// buffer: the count, 0 at the end, -1 on an error with errno set), in a
// buffer of a few lines. The recorder and the export both read with it.
class lecteur_csv {
public:
    using source = std::function<long(char*, std::size_t)>;
    explicit lecteur_csv(source lire);

    // The first line: colonnes_entete of it, or 0 when the text is empty
    // (vide()), cannot be read (erreur()) or is no journal's header. The
    // records after it are read as it says (lire_comme).
    std::size_t entete();
    const entete_lue& dialecte() const { return entete_; }
    // Records read as a journal of this header writes them: a spreadsheet's
    // separator, and each record's fields given in the journal's own column
    // order, its added columns left out. A record of another field count
    // than the header's is given as it is, with empty fields after it when
    // its count would make it a find's.
    void lire_comme(const entete_lue& e);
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
    // counts (left as it is when 0).
    std::size_t numeros_simples(std::vector<registre_numeros::numero_lu>& trouvees, std::uint64_t& derniere);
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
    std::size_t ligne_ = 1;                         // the physical line that starts at debut_
    std::size_t derniere_ligne_ = 0, reprise_ = 0;  // where the last record's second line starts
    entete_lue entete_;
    bool direct_ = true;  // the fields are in the journal's order, between commas
    std::vector<std::string> lus_;
    void remettre_en_ordre(std::vector<std::string>& champs, std::size_t gardes);
};

// The bytes [debut, fin) of `f` (to its end by default), as lecteur_csv
// reads them: the one source of every reader of the journal's file.
lecteur_csv::source octets_de(const systeme::fichier& f, std::uint64_t debut = 0,
                              std::uint64_t fin = UINT64_MAX);
// Opens the file at `nom` to read it as a journal: 0 with `f` open (`e`
// what it is), 0 with `f` closed when the name holds nothing to read (no
// file, a directory, no regular file), or the errno value.
int ouvrir_a_lire(const char* nom, systeme::fichier& f, systeme::etat_fichier& e);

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
// The columns whose text the operator typed: written with champ_tableur.
constexpr bool colonne_de_texte(std::size_t c) {
    return c == col_designation || c == col_lettre_origine || (c >= col_us && c <= col_fouilleur) ||
           c >= col_etat;
}
