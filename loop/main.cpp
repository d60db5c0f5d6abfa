// zelmorin: places each find of an excavation on its grid square and keeps
// the running list of finds in ESSAI.QRD, in the current directory (or -C DIR).
//
// Exit statuses: 0 quit; 1 the record file cannot be opened or created, or is
// not a regular file, or the -C directory cannot be entered (or another
// start-up error); 2 a usage error, or standard input or output is not a
// terminal; 3 the terminal is unknown or unusable; 128 + n ended by
// signal n.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "export/export.h"
#include "loop/demarrage.h"
#include "loop/loop.h"
#include "survey/survey.h"
#include "systeme/systeme.h"

namespace {

// The export's memory does not grow with the journal; below even that, it
// stops with a status, never an abort.
int exporter(int argc, char** argv) {
    try {
        return commande_export(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    (void)systeme::ecrire_texte(stderr, "zelmorin export : mémoire insuffisante, l'export est interrompu.\n");
    return 1;
}

// Before the record file is created, so that a run that cannot show a
// screen leaves nothing behind: why not, on standard error, and the exit
// status; 0 when the screen can start.
int refus_du_terminal() {
    if (!systeme::entree_sortie_terminal()) {
        dire(stderr, "l'entrée et la sortie standard doivent être un terminal.");
        return 2;
    }
    std::string erreur;
    if (!console::verifier_terminal(erreur)) {
        dire(stderr, erreur + ".");
        return 3;
    }
    return 0;
}

// Journal lines the journal never took: said, and given whole, so that
// they can be put back by hand.
void dire_les_lignes_gardees(const journal_terrain& journal) {
    const auto& gardees = journal.en_attente;
    if (gardees.empty()) return;
    const bool une = gardees.size() == 1;
    const std::string n = std::to_string(gardees.size());
    const std::string nj = nom_fichier_journal;
    // Uncertain: only the first was tried, and it may be there (its id
    // below tells it).
    if (journal.err_en_attente == err_incertain)
        dire(stderr, n + (une ? " ligne du journal manque peut-être à " + nj + " (voyez sa fin) ; la voici :"
                              : " lignes du journal manquent à " + nj +
                                    " (la première peut-être pas : voyez sa fin) ; les voici :"));
    else
        dire(stderr, n +
                         (une ? " ligne du journal n'a pu être écrite dans "
                              : " lignes du journal n'ont pu être écrites dans ") +
                         nj + " (" + raison_systeme(journal.err_en_attente) + ") ; " +
                         (une ? "la voici :" : "les voici :"));
    std::string lignes;
    for (const ligne_en_attente& l : gardees) {
        objet_journal o = l.objet();
        if (o.id.empty()) o.id = nouvel_identifiant();
        lignes += ligne_journal(o);
    }
    (void)systeme::ecrire_texte(stderr, lignes);
}

// The survey on the terminal, from the record file's opening to what is
// said on standard error once the terminal is given back.
int relever(std::int16_t premier_numero) {
    etat_releve etat;
    etat.string = alphabet_grille;

    fichier_fiches fic;
    if (int err = ouvrir_fiches(fic, nom_fichier_fiches); err != 0) {
        dire(stderr, std::string("impossible d'ouvrir le fichier des objets « ") + nom_fichier_fiches +
                         " » : " + raison_systeme(err) + ".");
        return fermer_apres_erreur(1);
    }
    fic.arret = console::arret_demande;  // a stop signal ends a long reading
    fic.premier_numero = premier_numero;
    etat.fic = &fic;

    // Said before the screen is taken: written across it, it would garble it.
    if (const std::string locale = console::prendre_locale(); !locale.empty()) dire(stderr, locale);
    std::string erreur;
    if (!console::ouvrir_terminal(stdin, stdout, erreur)) {
        abandonner_fiches(fic);
        dire(stderr, erreur);
        return fermer_apres_erreur(3);
    }

    int statut = 0;
    try {
        statut = boucle_principale(etat);
    } catch (const console::interruption& i) {
        fermer_fiches(fic);
        statut = 128 + i.signal;
    }
    console::fermer_terminal();
    for (const std::string& texte : etat.a_dire_en_sortie) dire(stderr, texte);
    dire_les_lignes_gardees(etat.journal);
    return statut;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is written: a write past a file size limit fails with
    // EFBIG, which the screen reports, rather than end the program with the
    // terminal left as it was.
    systeme::preparer_processus();
    std::vector<std::string> mots;
    systeme::arguments(argc, argv, mots);
    std::vector<char*> args;
    for (std::string& m : mots) args.push_back(m.data());
    args.push_back(nullptr);
    argc = static_cast<int>(mots.size());
    argv = args.data();

    int commande = 0;
    std::int16_t premier_numero = 1;
    // A start that fails says why; from Explorer or a shortcut, the window
    // then waits for a key before it closes.
    if (int statut = appliquer_options(argc, argv, commande, &premier_numero); statut >= 0)
        return fermer_apres_erreur(statut);
    if (commande > 0) return exporter(argc - commande, argv + commande);
    if (int statut = refus_du_terminal(); statut != 0) return fermer_apres_erreur(statut);
    return relever(premier_numero);
}
