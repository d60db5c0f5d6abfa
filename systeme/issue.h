// The program's own outcomes, and the French words for every outcome a
// function of zelmorin returns: 0 for none, an errno value of <cerrno> for
// what the system said (systeme.h maps Windows' errors onto them), or one of
// the negative values below, never a borrowed errno value.
#pragma once

#include <cstddef>

// Each of the program's outcomes: its name, its value, what it says, and
// the same in at most 20 cells for a row the long form overfills.
#define ISSUES(X)                                                                                      \
    X(pas_un_fichier, -100, "ce n'est pas un fichier ordinaire", "pas un fichier")                     \
    X(arret, -101, "arrêt demandé", "arrêt demandé")                                                   \
    X(nom_instable, -102, "le fichier change sans cesse de nom", "nom instable")                       \
    X(carre_plein, -103, "carré plein (numéro 32767)", "carré plein")                                  \
    X(abandon, -104, "abandonné (fichier verrouillé)", "abandonné")                                    \
    X(incertain, -105, "peut-être écrit malgré l'erreur (voyez la fin du fichier)", "peut-être écrit") \
    X(tronque, -106, "fichier raccourci pendant sa lecture", "fichier raccourci")                      \
    X(journal_etranger, -107, "ce fichier n'est pas un journal", "pas un journal")                     \
    X(journal_pas_utf8, -108, "le journal n'est plus en UTF-8 (enregistré par un tableur ?)",          \
      "plus en UTF-8")                                                                                 \
    X(hors_grille, -109, "objet hors de la grille", "hors de la grille")                               \
    X(journal_tableur, -110, "le journal a été enregistré par un tableur, dans sa forme à lui",        \
      "forme d'un tableur")

enum issue : int {
#define ISSUE_ENUM(nom, valeur, longue, courte) err_##nom = valeur,
    ISSUES(ISSUE_ENUM)
#undef ISSUE_ENUM
};

// One outcome's words: an issue, or an errno value the program has words for.
struct raison {
    int valeur;
    const char* longue;
    const char* courte;  // at most 20 cells
};

// Every outcome with words of its own, issues first.
struct table_raisons {
    const raison* debut;
    std::size_t n;
    const raison* begin() const { return debut; }
    const raison* end() const { return debut + n; }
};
table_raisons raisons();

// What `err` says in French; an errno value without words of its own says
// it is an unforeseen system error, with its number beside.
const char* raison_systeme(int err);
// The same in at most 20 cells, for a message row the long one overfills.
const char* raison_courte(int err);
