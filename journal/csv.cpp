// RFC 4180 reading and quoting, for the one shape of file the journal has.
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

etat_csv lire_enregistrement_csv(std::string_view texte, std::size_t& pos, std::vector<std::string>& champs,
                                 std::size_t& lignes) {
    const std::size_t debut = pos;
    const std::size_t fin = texte.size();
    champs.clear();
    lignes = 0;

    // On damage, resume at the next physical line so that one stray quote
    // costs its own line and not every line after it.
    auto abandon = [&](etat_csv e) {
        std::size_t nl = texte.find('\n', debut);
        // A quote closed lines later, then followed by text: the quote that
        // opened the field is the fault, on the record's own line.
        if (e == etat_csv::texte_apres_guillemet && nl < pos) e = etat_csv::guillemet_non_ferme;
        pos = nl == std::string_view::npos ? fin : nl + 1;
        lignes = nl == std::string_view::npos ? 0 : 1;
        return e;
    };
    // After a field: a comma starts the next one, a line end or the end of
    // the text ends the record.
    enum class suite { champ, fin_enregistrement, erreur };
    auto apres_champ = [&]() {
        if (pos == fin) return suite::fin_enregistrement;
        if (texte[pos] == ',') {
            ++pos;
            return suite::champ;
        }
        if (texte[pos] == '\n') {
            ++pos;
            ++lignes;
            return suite::fin_enregistrement;
        }
        if (texte[pos] == '\r' && pos + 1 < fin && texte[pos + 1] == '\n') {
            pos += 2;
            ++lignes;
            return suite::fin_enregistrement;
        }
        return suite::erreur;
    };

    for (;;) {
        std::string& champ = champs.emplace_back();
        if (pos < fin && texte[pos] == '"') {
            ++pos;
            for (;;) {
                std::size_t q = texte.find('"', pos);
                if (q == std::string_view::npos) return abandon(etat_csv::guillemet_non_ferme);
                std::string_view morceau = texte.substr(pos, q - pos);
                for (char c : morceau) lignes += c == '\n';
                champ.append(morceau);
                pos = q + 1;
                if (pos < fin && texte[pos] == '"') {
                    champ.push_back('"');
                    ++pos;
                    continue;
                }
                break;
            }
        } else {
            std::size_t p = pos;
            while (p < fin && texte[p] != ',' && texte[p] != '\n' &&
                   !(texte[p] == '\r' && p + 1 < fin && texte[p + 1] == '\n'))
                ++p;
            champ.assign(texte.substr(pos, p - pos));
            pos = p;
        }
        switch (apres_champ()) {
        case suite::champ:
            continue;
        case suite::fin_enregistrement:
            return etat_csv::ok;
        case suite::erreur:
            return abandon(etat_csv::texte_apres_guillemet);
        }
    }
}
