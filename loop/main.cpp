// zelmorin: places each find of an excavation on its grid square and keeps
// the running list of finds in ESSAI.QRD, in the current directory (or -C DIR).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "loop/loop.h"
#include "survey/survey.h"

int main(int argc, char** argv) {
    if (int statut = appliquer_options(argc, argv); statut >= 0) return statut;

    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "zelmorin : l'entrée et la sortie standard doivent être un terminal.\n");
        return 2;
    }

    // Past a file size limit a write must fail with EFBIG, which the screen
    // reports, rather than end the program with the terminal left as it was.
    std::signal(SIGXFSZ, SIG_IGN);

    etat_releve etat;
    etat.string = alphabet_grille;

    fichier_fiches fic;
    if (int err = ouvrir_fiches(fic, nom_fichier_fiches); err != 0) {
        std::fprintf(stderr, "zelmorin : impossible d'ouvrir le fichier des objets « %s » : %s.\n",
                     nom_fichier_fiches, raison_systeme(err));
        return 1;
    }
    etat.fic = &fic;

    std::string erreur;
    if (!console::ouvrir_terminal(stdin, stdout, erreur)) {
        fermer_fiches(fic);
        std::fprintf(stderr, "zelmorin : %s\n", erreur.c_str());
        return 1;
    }

    int statut = 0;
    try {
        statut = boucle_principale(etat);
    } catch (const console::interruption& i) {
        fermer_fiches(fic);
        statut = 128 + i.signal;
    }
    console::fermer_terminal();
    return statut;
}
