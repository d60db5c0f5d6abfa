// A lock another program holds on ESSAI.QRD or ESSAI.CSV (a spreadsheet
// that has the journal open, say) met outside a find, which has its own
// words for it: at start-up, on F5, on T and at quit.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "console/console.h"
#include "journal/enregistrement.h"
#include "loop/loop.h"

// While one stands, every lock wait on the two files is said on the row
// below the panel after a moment, with Esc to stop waiting (what was to be
// done is then refused as given up, and said so by its caller); the row is
// put back as it was when it goes.
class attente_dite {
public:
    explicit attente_dite(etat_releve& etat);
    ~attente_dite();
    attente_dite(const attente_dite&) = delete;
    attente_dite& operator=(const attente_dite&) = delete;

private:
    bool patienter(const char* nom);

    etat_releve& etat_;
    std::function<bool(const char*)> journal_avant_, fiches_avant_;
    std::optional<std::chrono::steady_clock::time_point> debut_;
    bool dite_ = false, abandon_ = false;
    std::array<std::uint8_t, 2 * console::largeur> sous_le_message_{};
};

// What recording a find asks of the screen below the panel (F3, and F5
// measuring a find again into another square): the wait said, Esc read,
// the number shown on the panel once taken.
attente_objet attente_a_l_ecran();
