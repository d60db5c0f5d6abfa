/*
 * Breaks start-up messages into lines word by word and writes them to a stream. A failed start
 * then keeps a console of its own open until `attendre` returns; status 0 or a shared console goes
 * straight through.
 */
#include "loop/demarrage.h"

#include "systeme/systeme.h"
#include "systeme/utf8.h"

std::string couper_aux_mots(std::string_view texte, int colonnes) {
    std::string sortie;
    std::string ligne;
    int longueur = 0;
    auto finir = [&] {
        sortie += ligne;
        sortie += '\n';
        ligne.clear();
        longueur = 0;
    };
    std::size_t i = 0;
    while (i < texte.size()) {
        if (texte[i] == '\n') {
            finir();
            ++i;
            continue;
        }
        // Blanks are dropped here and one is put back between words, so runs of them collapse.
        if (texte[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t fin = i;
        while (fin < texte.size() && texte[fin] != ' ' && texte[fin] != '\n') ++fin;
        std::string_view mot = texte.substr(i, fin - i);
        i = fin;
        int n = static_cast<int>(utf8::caracteres(mot));
        // The 1 is the joining blank: at 10 columns, 6 + 1 + 3 stays, 6 + 1 + 4 breaks.
        if (longueur > 0 && longueur + 1 + n > colonnes) finir();
        if (longueur > 0) {
            ligne += ' ';
            ++longueur;
        }
        // A word longer than a whole line is cut where the line ends.
        while (n > colonnes - longueur) {
            // `ligne` is empty here, so 25 characters at 10 columns give 10, 10, then 5 left over;
            // `colonnes` must be positive.
            const std::size_t k = utf8::octets_de(mot, static_cast<std::size_t>(colonnes - longueur));
            ligne.append(mot.substr(0, k));
            mot.remove_prefix(k);
            n = static_cast<int>(utf8::caracteres(mot));
            finir();
        }
        ligne.append(mot);
        longueur += n;
    }
    // Empty text still gives one '\n'; a final '\n' adds no extra line.
    if (longueur > 0 || sortie.empty()) finir();
    return sortie;
}

int fermer_apres_erreur(int statut, std::FILE* flux, void (*attendre)()) {
    if (statut == 0 || !systeme::console_a_soi()) return statut;
    (void)systeme::ecrire_texte(flux, "Une touche pour fermer la fenêtre.\n");
    attendre();
    return statut;
}

void dire(std::FILE* flux, std::string_view message) {
    const std::string s = couper_aux_mots("zelmorin : " + std::string(message));
    (void)systeme::ecrire_texte(flux, s);
}
