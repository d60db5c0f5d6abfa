// RFC 4180 reading and quoting, for the one shape of file the journal has.
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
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

lecteur_csv::lecteur_csv(source lire) : lire_(std::move(lire)) {}

bool lecteur_csv::vide() const {
    return fin_source_ && tampon_.empty() && err_ == 0;
}

int lecteur_csv::erreur() const {
    return err_;
}

// At least `voulu` bytes not read yet in the buffer, unless the text ends first.
void lecteur_csv::remplir(std::size_t voulu) {
    if (tampon_.size() - debut_ >= voulu || fin_source_) return;
    tampon_.erase(0, debut_);
    debut_ = 0;
    constexpr std::size_t morceau = 1 << 16;
    while (tampon_.size() < voulu && !fin_source_) {
        const std::size_t avant = tampon_.size();
        tampon_.resize(avant + morceau);
        const long n = lire_(tampon_.data() + avant, morceau);
        tampon_.resize(avant + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n <= 0) {
            fin_source_ = true;
            if (n < 0) err_ = errno != 0 ? errno : EIO;
        }
    }
}

void lecteur_csv::sauter_ligne() {
    for (;;) {
        const std::size_t nl = tampon_.find('\n', debut_);
        if (nl != std::string::npos) {
            debut_ = nl + 1;
            ++ligne_;
            return;
        }
        debut_ = tampon_.size();
        if (fin_source_) return;
        remplir(1);
    }
}

std::size_t lecteur_csv::entete() {
    remplir(longueur_ligne_max + 1);
    const std::size_t nl = tampon_.find('\n');
    const std::size_t fin = nl == std::string::npos ? tampon_.size() : nl + 1;
    if (fin > longueur_ligne_max || tampon_.empty()) return 0;
    debut_ = fin;
    ligne_ = 2;
    return colonnes_entete(std::string_view(tampon_).substr(0, fin));
}

bool lecteur_csv::suivant(std::vector<std::string>& champs, enregistrement& r) {
    remplir(2 * longueur_ligne_max);
    if (debut_ == tampon_.size()) return false;
    const std::string_view texte = std::string_view(tampon_).substr(debut_);
    r = enregistrement{};
    r.ligne = ligne_;
    std::size_t pos = 0, lignes = 0;
    r.etat = lire_enregistrement_csv(texte, pos, champs, lignes);
    if (pos > longueur_ligne_max || (pos == texte.size() && !fin_source_)) {
        r.trop_long = true;
        champs.clear();
        sauter_ligne();
        reprise_ = 0;
        return true;
    }
    const std::size_t nl = texte.find('\n');
    r.plusieurs_lignes = nl != std::string_view::npos && nl + 1 < pos;
    reprise_ = r.plusieurs_lignes ? debut_ + nl + 1 : 0;
    derniere_ligne_ = r.ligne;
    debut_ += pos;
    ligne_ += lignes;
    return true;
}

void lecteur_csv::reprendre_apres_premiere_ligne() {
    if (reprise_ == 0) return;
    debut_ = reprise_;
    ligne_ = derniere_ligne_ + 1;
    reprise_ = 0;
}
