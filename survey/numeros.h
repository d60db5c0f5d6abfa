// A record of the file of finds, and the numbers each square holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "survey/solveur.h"
#include "systeme/durable.h"

// One record, as written or read back.
struct fiche {
    std::int16_t numero = 0;
    std::int16_t xcarre = 0;
    std::int16_t ycarre = 0;
    char carre[longueur_carre_max + 1] = "";
    friend bool operator==(const fiche& a, const fiche& b);
};

// The numbers each square holds: in the record file, in the journal, and
// among this run's own records (uncertain ones too). The files are read
// once whole, then from where the last reading stopped, so that numbering
// costs the same in every square.
class registre_numeros {
public:
    enum source : int { fiches, journal, seance };
    // One more `numero` in `carre`, from `s`: for fiches, the file's last
    // record of that square so far.
    void tenir(source s, const fiche& f);
    void tenir(source s, std::string_view carre, std::int16_t numero, std::int16_t xcarre,
               std::int16_t ycarre);
    // The same for each of `n` numbers read from a file, in the file's order.
    struct numero_lu {
        std::string_view carre;
        std::int16_t numero, xcarre, ycarre;
    };
    void tenir(source s, const numero_lu* lus, std::size_t n);
    // Before `s` is read again whole (how far it was read is forgotten too).
    void oublier(source s);
    // How far the file of `s` (fiches or journal) was read into the registre.
    lecture_suivie& lecture(source s) { return lectures_[s == journal]; }
    bool tient(source s, const char* carre, std::int16_t numero) const;
    // Whether one of the journal's lines names this very find: square,
    // number, X and Y.
    bool au_journal(const fiche& f) const;
    // Number of the record file's last record in `carre`, 0 for none.
    std::int16_t dernier(const char* carre) const;
    // The greatest number `carre` holds in any of the three, 0 for none.
    std::int16_t plus_grand(const char* carre) const;
    // Square and number of each find the journal or this run holds that
    // the record file does not, by label then number. Only the squares
    // changed since the last call are looked at again.
    std::vector<fiche> absentes_des_fiches();

private:
    struct carre_tenu {
        std::int16_t dernier = 0;
        std::int16_t plus_grand = 0;
        std::vector<std::uint64_t> bits[3];  // bit n: number n held
        std::vector<std::uint32_t> xy;       // number i: the journal's X and Y, + 1
        std::vector<std::uint64_t> autres;   // more journal lines of one number: (n, X, Y)
        bool change = false;                 // since absentes_des_fiches last looked
    };
    struct hachage {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The squares, and where each stands among them: a label the grid
    // gives (a letter, then 1 to 9999) straight from its letter and digits,
    // any other by its name.
    std::vector<carre_tenu> tenus_;
    std::vector<std::string> noms_;
    std::vector<std::uint32_t> directs_;  // place + 1, 0 for none
    std::unordered_map<std::string, std::size_t, hachage, std::equal_to<>> autres_;
    lecture_suivie lectures_[2];
    // What absentes_des_fiches found, by label (only squares that lack
    // some), and the squares changed since.
    std::map<std::string, std::vector<std::int16_t>, std::less<>> absentes_;
    std::vector<std::uint32_t> changes_;
    void changer(carre_tenu& c) {
        if (c.change) return;
        c.change = true;
        changes_.push_back(static_cast<std::uint32_t>(&c - tenus_.data()));
    }
    const carre_tenu* trouver(std::string_view nom) const;
    carre_tenu& prendre(std::string_view nom);
    template <source S>
    void tenir_dans(carre_tenu& c, std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre);
};

// The record `l` names, its label copied.
fiche fiche_de(const registre_numeros::numero_lu& l);
