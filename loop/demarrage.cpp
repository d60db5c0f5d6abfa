/*
 * Fills each line with as many whole words as fit, then hands the finished text to the system
 * layer in one write.
 */
#include "loop/demarrage.h"

#include "systeme/systeme.h"

namespace {

// Continuation bytes are 10xxxxxx: in "é" (C3 A9) only A9 matches, so the letter counts once.
bool suite_utf8(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int caracteres(std::string_view s) {
    int n = 0;
    for (char c : s) n += !suite_utf8(c);
    return n;
}

}  // namespace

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
        // Blanks are dropped here and one is put back between words, so runs and indents collapse.
        if (texte[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t fin = i;
        while (fin < texte.size() && texte[fin] != ' ' && texte[fin] != '\n') ++fin;
        std::string_view mot = texte.substr(i, fin - i);
        i = fin;
        int n = caracteres(mot);
        // The 1 is the joining blank: at 10 columns, 6 characters take a word of 3, not of 4.
        if (longueur > 0 && longueur + 1 + n > colonnes) finir();
        if (longueur > 0) {
            ligne += ' ';
            ++longueur;
        }
        // A word longer than a whole line is cut where the line ends.
        while (n > colonnes - longueur) {
            // Reached only with an empty line; k counts bytes, so no character is split.
            // `colonnes` must be at least 1 for the loop to advance.
            std::size_t k = 0;
            for (int pris = 0; pris < colonnes - longueur; ++pris) {
                ++k;
                while (k < mot.size() && suite_utf8(mot[k])) ++k;
            }
            ligne.append(mot.substr(0, k));
            mot.remove_prefix(k);
            n = caracteres(mot);
            finir();
        }
        ligne.append(mot);
        longueur += n;
    }
    // Empty text still yields one '\n'; a final '\n' adds no second.
    if (longueur > 0 || sortie.empty()) finir();
    return sortie;
}

void dire(std::FILE* flux, std::string_view message) {
    const std::string s = couper_aux_mots("zelmorin : " + std::string(message));
    (void)systeme::ecrire_texte(flux, s);
}
