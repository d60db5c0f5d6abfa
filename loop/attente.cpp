// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/attente.h"

#include <algorithm>
#include <string>
#include <utility>

#include "screen/screen.h"
#include "survey/fiches.h"
#include "systeme/systeme.h"

namespace {

// Puts one shared callback on the journal and the record file for as long as the object lives, so
// the clock, the message and an Esc count for both files together.
constexpr int ligne_attente = ecran_objet::ligne_sous_panneau;

}  // namespace

// The previous callbacks are saved before the body replaces them, so objects may nest if destroyed
// in reverse order, as at start-up.
attente_dite::attente_dite(etat_releve& etat)
    : etat_(etat), journal_avant_(etat.journal.attente), fiches_avant_(etat.fic->attente) {
    etat_.journal.attente = [this](const char* nom) { return patienter(nom); };
    etat_.fic->attente = [this](const char* nom) { return patienter(nom); };
}

attente_dite::~attente_dite() {
    etat_.journal.attente = std::move(journal_avant_);
    etat_.fic->attente = std::move(fiches_avant_);
    // Only a row that was saved is put back; otherwise the buffer still holds zeros.
    if (dite_) console::puttext(1, ligne_attente, console::largeur, ligne_attente, sous_le_message_.data());
}

// Said within a second, as a find's wait is; the keys typed meanwhile
// belong to the wait.
bool attente_dite::patienter(const char* nom) {
    if (abandon_) return false;
    const auto maintenant = std::chrono::steady_clock::now();
    // Set once and never reset: after a first wait at 0 ms, another starting at 5000 ms shows the
    // message at once.
    if (!debut_) debut_ = maintenant;
    if (!dite_ && maintenant - *debut_ >= std::chrono::milliseconds(300)) {
        dite_ = true;
        console::gettext(1, ligne_attente, console::largeur, ligne_attente, sous_le_message_.data());
        const std::string texte =
            std::string(nom) + " verrouillé par un autre programme. [Esc] : ne plus attendre";
        console::textcolor(couleur_jaune);
        console::gotoxy(ecran_objet::colonne_messages, ligne_attente);
        // A negative width would pad too: -10 prints ten blanks.
        console::cprintf("%s%*s", texte.c_str(),
                         std::max(0, ecran_objet::largeur_messages - console::cases_de_texte(texte)), "");
        console::textcolor(couleur_blanc);
    }
    if (console::touche_pendant(dite_ ? 50 : 5) == console::touche::echap) abandon_ = true;
    return !abandon_;
}
