// The program's entry, its menu loop and the three measurement dialogues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "survey/survey.h"

// The context of the finds (F4): it applies to every later find until it is
// changed, and is empty at start-up. Texts in UTF-8, as typed.
struct contexte_fouille {
    std::string us;                   // the stratigraphic unit, or a layer's name
    std::string decapage;             // the spit within it
    std::string fouilleur;            // who digs: initials or a name
    bool profondeur_mesuree = false;  // F3 asks each find's depth
};

// The context as the F3 screen shows it: "US 1042 · déc. 3 · JD ·
// profondeur mesurée"; empty for an empty context.
std::string texte_contexte(const contexte_fouille& c);

// The survey state, held by main for the whole run. A measurement that has
// not been given yet in this run has no value.
struct etat_releve {
    const char* string = alphabet_grille;    // the grid alphabet
    fichier_fiches* fic = nullptr;           // the record file, open for the whole run
    bool origine_donnee = false;             // F1 gave a number with digits
    char lettre = 0;                         // origin letter
    long chiffre = 0;                        // origin number, as typed (checked at F3)
    std::optional<double> pt_inter_axes;     // baseline start point
    std::optional<double> pt_origin_mesure;  // baseline end point
    std::optional<double> distance;          // end - start
    // The last find's measurements: an answer with no number keeps them.
    std::optional<double> dist_objet_diagonale;
    std::optional<double> dist_sur_axe_axis;
    std::optional<double> profondeur;  // metres below the site's zero plane
    contexte_fouille contexte;
    std::uint16_t touche = 0;  // the last menu key
    // ESSAI.CSV beside the record file: brought level with it at start-up
    // and before each find, then given the find's line.
    journal_terrain journal;
    // What the run says on standard error once the terminal is given back
    // (a file that went with finds of this run), in French.
    std::vector<std::string> a_dire_en_sortie;
};

// Start-up once the record file is open: hides the cursor, gives the journal
// the records it lacks (saying so on a screen of its own before the menu),
// and runs the menu loop until Shift+F10, then the quit sequence (which
// closes the file). Returns the exit status.
int boucle_principale(etat_releve& etat);

// F1: origin letter and number of the grid.
void dialogue_origine(etat_releve& etat);
// F2: start and end points of the baseline, and their distance.
void dialogue_base(etat_releve& etat);
// F3: one find, from its two measurements to its record. Returns the key
// that ends the pass (27 for Esc).
int dialogue_objet(etat_releve& etat);

// F4: the context of the finds: US, décapage, excavator, and whether the
// depth is measured.
void dialogue_contexte(etat_releve& etat);

// F5: one recorded find, named by its label, withdrawn, corrected, measured
// again or put back; each change one more line in the journal.
void dialogue_retouche(etat_releve& etat);

// The command line. `zelmorin [-C DOSSIER]... [--first-number=N] [export ...]`: the options are
// read before the terminal or the record file is touched.
struct options_programme {
    enum demande { lancer, aide, version, refus, exporter };
    demande quoi = lancer;
    std::vector<std::string> dossiers;  // -C, entered in this order
    std::string erreur;                 // for refus: why, in French
    int commande = 0;                   // for exporter: where "export" stands in argv
    std::int16_t premier_numero = 1;    // --first-number: a square's first find when it has none
};
options_programme lire_options(int argc, char* argv[]);

extern const char ligne_usage[];
std::string texte_aide();
// "zelmorin 2.00", followed by the build's version when it is another one.
std::string texte_version(const std::string& version_construction);

// Does what the command line asks before the program starts: prints the
// help, the version or a refusal, and enters the -C directories. Returns the
// exit status when the program must stop there, or -1 to go on: then
// `commande` is where "export" stands in argv (0 for the screen), and
// `premier_numero`, when given, the --first-number.
int appliquer_options(int argc, char* argv[], int& commande, std::int16_t* premier_numero = nullptr);
