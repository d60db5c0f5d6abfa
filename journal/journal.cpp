// The field journal: formatting a find's line, checking that ESSAI.CSV is a
// journal, and appending to it as the record file is appended to.

#include "journal/journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>

#include "journal/csv.h"
#include "systeme/systeme.h"
#include "systeme/utf8.h"

namespace {

// Where the file system has no locks (some network mounts), the seam says
// 0: the line is still appended in a single write. While another program
// holds the lock, j.attente is asked (false: given up, err_abandon).
int verrouiller(const journal_terrain& j) {
    attente_verrou a;
    a.patienter = j.attente;
    return verrouiller_en_attendant(j.fichier, nom_fichier_journal, a);
}

// How many of the first bytes of `t` are whole characters: up to the first
// one that belongs to none (`invalide`), or to one the end of `t` cuts.
std::size_t caracteres_entiers(std::string_view t, bool& invalide) {
    invalide = false;
    std::size_t i = 0;
    while (i < t.size()) {
        // Nearly every byte is ASCII: 8 at a time.
        std::uint64_t huit = 0;
        while (i + 8 <= t.size() && (std::memcpy(&huit, t.data() + i, 8), huit & 0x8080808080808080u) == 0)
            i += 8;
        while (i < t.size() && static_cast<unsigned char>(t[i]) < 0x80) ++i;
        if (i == t.size()) break;
        const utf8::sequence q = utf8::decoder(t.substr(i));
        if (q.quoi != utf8::sequence::etat::caractere) {
            invalide = q.quoi == utf8::sequence::etat::invalide;
            break;
        }
        i += q.longueur;
    }
    return i;
}

// Text checked for UTF-8 as it is read, in pieces: a character cut between
// two pieces waits (3 bytes at most) for the next one.
class suivi_utf8 {
public:
    // The next piece; false once a byte belongs to no character.
    bool lire(std::string_view t) {
        if (invalide_) return false;
        if (n_coupe_ > 0) {
            const std::size_t k = std::min(sizeof coupe_ - n_coupe_, t.size());
            std::memcpy(coupe_ + n_coupe_, t.data(), k);
            const utf8::sequence q = utf8::decoder(std::string_view(coupe_, n_coupe_ + k));
            if (q.quoi == utf8::sequence::etat::incomplete) {
                n_coupe_ += k;  // the piece is shorter than the rest of it
                return true;
            }
            if (q.quoi == utf8::sequence::etat::invalide) {
                invalide_ = true;
                return false;
            }
            t.remove_prefix(q.longueur - n_coupe_);
            valides_ += q.longueur;
            n_coupe_ = 0;
        }
        const std::size_t n = caracteres_entiers(t, invalide_);
        valides_ += n;
        if (invalide_) return false;
        n_coupe_ = t.size() - n;
        std::memcpy(coupe_, t.data() + n, n_coupe_);
        return true;
    }
    // The first bytes read that are whole characters.
    std::uint64_t valides() const { return valides_; }
    // Every byte read belongs to a character.
    bool entier() const { return !invalide_ && n_coupe_ == 0; }

private:
    std::uint64_t valides_ = 0;
    char coupe_[4] = {};
    std::size_t n_coupe_ = 0;
    bool invalide_ = false;
};

// octets_de, its bytes checked for UTF-8 on the way when `utf8` is given.
lecteur_csv::source octets_verifies(const systeme::fichier& f, std::uint64_t debut, std::uint64_t fin,
                                    suivi_utf8* utf8) {
    lecteur_csv::source lire = octets_de(f, debut, fin);
    if (utf8 == nullptr) return lire;
    return [lire = std::move(lire), utf8](char* dst, std::size_t n) -> long {
        const long lu = lire(dst, n);
        if (lu > 0) (void)utf8->lire(std::string_view(dst, static_cast<std::size_t>(lu)));
        return lu;
    };
}

// 0 with the number of columns its header names (colonnes_entete), as a
// spreadsheet may have saved it again (how, in `lue`); err_journal_etranger
// when its first line is no journal's header; an errno value when it cannot
// be read. An empty file is a new journal.
int verifier_entete(const systeme::fichier& f, std::size_t& colonnes, entete_lue* lue = nullptr) {
    colonnes = colonnes_journal.size();
    lecteur_csv l(octets_de(f));
    const std::size_t n = l.entete();
    if (lue != nullptr) *lue = l.dialecte();
    if (n != 0) {
        colonnes = n;
        return 0;
    }
    if (l.erreur() != 0) return l.erreur();
    return l.vide() ? 0 : err_journal_etranger;
}

// 0 when the bytes [debut, fin) of the journal are UTF-8 (debut at the start
// of a character), err_journal_pas_utf8 when they are not (a spreadsheet
// saved it in its own encoding), or the errno value of a read.
int verifier_utf8(const systeme::fichier& f, std::uint64_t debut, std::uint64_t fin) {
    suivi_utf8 utf8;
    lecteur_csv::source lire = octets_de(f, debut, fin);
    char bloc[64 * 1024];
    for (long lu; (lu = lire(bloc, sizeof bloc)) != 0;) {
        if (lu < 0) return errno;
        if (!utf8.lire(std::string_view(bloc, static_cast<std::size_t>(lu)))) return err_journal_pas_utf8;
    }
    return utf8.entier() ? 0 : err_journal_pas_utf8;
}

// How far the last reading found the open file UTF-8 from its start: 0
// unless it read this very file, and the file still holds, unchanged as far
// as reprise_lecture looks, what it read.
std::uint64_t utf8_deja_lu(const journal_terrain& j) {
    std::uint64_t debut = 0, taille = 0;
    bool entier = true;
    if (reprise_lecture(j.fichier, j.lue, debut, taille, entier) != 0 || entier) return 0;
    return j.lue.utf8;
}

// Closes the open file when the name no longer refers to it, so that the
// file now there is opened; 0, or the errno value of a name that cannot be
// looked at (the open file is then kept).
int suivre_le_nom(journal_terrain& j) {
    bool meme = false;
    if (const int err = toujours_au_nom(j.fichier, j.nom, meme)) return err;
    if (meme) return 0;
    fermer_journal(j);
    j.changement = changement_fichier::remplace;
    return 0;
}

int ouvrir(journal_terrain& j) {
    // A directory is a name that cannot be opened now, anything else not a
    // regular file is no journal.
    systeme::fichier f;
    systeme::etat_fichier e;
    bool cree = false;
    int err = ouvrir_fichier_ordinaire(j.nom, systeme::ouverture::creer_si_absent, f, cree, e);
    if (err == err_pas_un_fichier) err = err_journal_etranger;
    if (err == 0 && !cree) {
        std::size_t colonnes;
        err = verifier_entete(f, colonnes);
        if (err != 0) systeme::fermer(f);
    }
    if (err != 0) {
        if (err == err_journal_etranger) j.etranger = true;
        return err;
    }
    j.fichier = f;
    j.utf8_jusqu_a = 0;
    j.fin_ecrite = 0;  // nothing of this run written in that one yet
    if (cree && j.changement == changement_fichier::remplace) j.changement = changement_fichier::recree;
    return 0;
}

// Whether lines may be appended to the open journal of `taille` bytes, and
// what goes in front of them (`texte`): the header in an empty file, the
// line end its last line lacks otherwise; `colonnes` is the header form
// they take, and j.tableur what a spreadsheet did to the file. Returns 0,
// err_journal_tableur, err_journal_pas_utf8, err_journal_etranger or the
// errno value of a read.
int avant_les_lignes(journal_terrain& j, std::uint64_t taille, std::size_t& colonnes, std::string& texte) {
    j.tableur = journal_tableur{};
    if (taille == 0) {
        texte = entete_journal;
        texte += "\r\n";
        return 0;
    }
    if (const int err = verifier_entete(j.fichier, colonnes, &j.tableur.entete)) return err;
    // Never a line in the recorder's dialect among a spreadsheet's.
    if (!j.tableur.entete.propre()) return err_journal_tableur;
    // Never a UTF-8 line appended to a file in another encoding: what was
    // checked before, here or by the last reading of this very file, is not
    // read again, unless the file shrank.
    j.utf8_jusqu_a = std::max(j.utf8_jusqu_a, utf8_deja_lu(j));
    if (taille < j.utf8_jusqu_a) j.utf8_jusqu_a = 0;
    const int err = verifier_utf8(j.fichier, j.utf8_jusqu_a, taille);
    j.tableur.windows_1252 = err == err_journal_pas_utf8;
    if (err != 0) return err;
    j.utf8_jusqu_a = taille;
    const char* avant = fin_de_ligne_manquante(j.fichier, static_cast<std::int64_t>(taille));
    if (avant == nullptr) return errno;
    texte = avant;
    return 0;
}

// Writes the lines former(colonnes) gives at the end, under the exclusive
// lock, with the columns of the header the file has, after the header when
// the file is empty and after a line end (or the LF of a lone CR) when its
// last line lacks one, then syncs. On failure (sync included) the file is
// cut back to its former size; when that fails too, err_incertain.
template <typename F>
int ecrire(journal_terrain& j, F former, bool synchroniser = true) {
    if (const int err = verrouiller(j)) return err;
    systeme::etat_fichier e;
    std::size_t colonnes = colonnes_journal.size();
    std::string texte;
    int err = systeme::etat(j.fichier, e);
    const std::int64_t taille = static_cast<std::int64_t>(e.taille);
    if (err == 0)
        err = avant_les_lignes(j, e.taille, colonnes, texte);
    else
        j.tableur = journal_tableur{};
    std::string lignes;
    if (err == 0) err = former(colonnes, lignes);
    if (err == 0 && !lignes.empty()) {
        texte += lignes;
        bool incertaine = false;
        const appels_fichier& a = j.appels != nullptr ? *j.appels : appels_systeme;
        const appels_fichier sans_sync = {a.ajouter, [](const systeme::fichier&) { return 0; }, a.tronquer};
        err = ajouter_et_synchroniser(synchroniser ? a : sans_sync, j.fichier, texte.data(), texte.size(),
                                      taille, incertaine);
        // The line may be there: never say it is not.
        if (incertaine) err = err_incertain;
        if (err == 0) {
            j.utf8_jusqu_a = e.taille + texte.size();
            j.fin_ecrite = e.taille + texte.size();
            const std::size_t debut = lignes.rfind('\n', lignes.size() - 2);
            j.derniere_ligne = lignes.substr(debut == std::string::npos ? 0 : debut + 1);
        }
        if (err == 0 && !synchroniser) {
            j.attente_debut = taille;
            j.attente_fin = taille + static_cast<std::int64_t>(texte.size());
        }
    }
    systeme::deverrouiller(j.fichier);
    if (err == err_journal_etranger) j.etranger = true;
    return err;
}

// Opens the file at the name, or keeps the one open when the name still
// refers to it.
int preparer(journal_terrain& j) {
    const bool etait_etranger = j.etranger;
    j.changement = changement_fichier::aucun;
    j.etranger = false;
    if (j.fichier.ouvert()) {
        if (const int err = suivre_le_nom(j)) return err;
    }
    if (!j.fichier.ouvert()) {
        // A file that was no journal, gone since: the journal made in its
        // place is said as after any deleted journal.
        if (etait_etranger) j.changement = changement_fichier::remplace;
        const int err = ouvrir(j);
        if (j.changement == changement_fichier::remplace && etait_etranger)
            j.changement = changement_fichier::aucun;
        return err;
    }
    return 0;
}

// Each find line of the journal's bytes [debut, taille), to f, as a fiche,
// or in runs of numero_lu (a square a view into the line, valid during the
// call); when debut is not 0 the line it falls in is left out. The bytes
// read go through `utf8` when it is given. Returns 0 or an errno value.
template <typename F>
int pour_chaque_ligne(const systeme::fichier& fichier, const entete_lue& dialecte, std::uint64_t debut,
                      std::uint64_t taille, F f, bool en_tete_de_ligne = false,
                      std::uint64_t* fin_lignes = nullptr, suivi_utf8* utf8 = nullptr) {
    lecteur_csv l(octets_verifies(fichier, debut, taille, utf8));
    l.lire_comme(dialecte);
    if (debut > 0 && !en_tete_de_ligne) l.sauter_ligne();
    std::vector<std::string> champs;
    std::vector<registre_numeros::numero_lu> lus;
    lecteur_csv::enregistrement r;
    std::uint64_t avant = l.lus(), apres = avant;
    const auto donner = [&] {
        if constexpr (std::is_invocable_v<F, const registre_numeros::numero_lu*, std::size_t>) {
            if (!lus.empty()) f(lus.data(), lus.size());
        } else {
            for (const registre_numeros::numero_lu& e : lus) f(fiche_de(e));
        }
    };
    for (;;) {
        // Nearly every line is read the quick way; suivant decides the rest.
        if (l.numeros_simples(lus, avant) > 0) {
            donner();
            apres = l.lus();
            continue;
        }
        if (!l.suivant(champs, r, col_y + 1)) break;
        std::string_view premiers[premiers_champs];
        for (std::size_t i = 0; i < std::size(premiers) && i < champs.size(); ++i) premiers[i] = champs[i];
        lus.resize(1);
        if (!r.trop_long && r.etat == etat_csv::ok && numero_de_ligne(champs.size(), premiers, lus[0]))
            donner();
        else if (r.plusieurs_lignes)
            l.reprendre_apres_premiere_ligne();
        avant = apres;
        apres = l.lus();
    }
    if (fin_lignes != nullptr) {
        // A last record without its line end is read again next time.
        char dernier = '\n';
        std::size_t lu = 0;
        if (taille > debut) (void)systeme::lire_a(fichier, &dernier, 1, taille - 1, lu);
        *fin_lignes = debut + (dernier == '\n' ? apres : avant);
    }
    return l.erreur();
}

}  // namespace

int nouvel_identifiant(std::string& id) {
    id.clear();
    unsigned char octets[16];
    if (const int err = systeme::octets_aleatoires(octets, sizeof octets)) return err;
    octets[6] = static_cast<unsigned char>((octets[6] & 0x0F) | 0x40);  // version 4
    octets[8] = static_cast<unsigned char>((octets[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < sizeof octets; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[octets[i] >> 4];
        id += hex[octets[i] & 0x0F];
    }
    return 0;
}

std::string nouvel_identifiant() {
    std::string id;
    (void)nouvel_identifiant(id);
    return id;
}

std::string nom_de_l_us(std::string_view us) {
    if (!us.empty() && us[0] >= '0' && us[0] <= '9') return "US " + std::string(us);
    return std::string(us);
}

bool position_grille(const char* alphabet, char lettre, std::int16_t chiffre, const resultat_carre& r,
                     double& est, double& nord) {
    const int inter = position_lettre(alphabet, lettre);
    if (inter < 0) return false;
    est = inter + r.x;
    nord = r.premier_cas ? (chiffre - 1) + r.y : (chiffre - 1) - r.y;
    return true;
}

std::string horodatage_local(std::time_t t) {
    std::tm tm{};
    long decalage = 0;
    if (systeme::heure_locale(t, tm, decalage) != 0) {
        // No local time: UTC, said as such by its offset.
        decalage = 0;
        const std::tm* utc = std::gmtime(&t);
        tm = utc != nullptr ? *utc : std::tm{};
    }
    const char signe = decalage < 0 ? '-' : '+';
    const long minutes = (decalage < 0 ? -decalage : decalage) / 60;
    char texte[64];
    std::snprintf(texte, sizeof texte, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, signe, minutes / 60,
                  minutes % 60);
    return texte;
}

std::string texte_mesure(double v) {
    char texte[32];
    const auto [fin, ec] = std::to_chars(texte, texte + sizeof texte, v);
    return ec == std::errc{} ? std::string(texte, fin) : std::string();
}

std::string texte_millimetres(double v) {
    char texte[400];  // the widest double in fixed notation holds 309 digits
    const auto [fin, ec] = std::to_chars(texte, texte + sizeof texte, v, std::chars_format::fixed, 3);
    if (ec != std::errc{}) return std::string();
    std::string s(texte, fin);
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

namespace {

// The header texts and the column names cannot drift apart.
constexpr bool colonnes_font_l_entete(std::string_view entete, std::size_t colonnes) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < colonnes; ++i) {
        if (i > 0 && (pos >= entete.size() || entete[pos++] != ',')) return false;
        const std::string_view nom = colonnes_journal[i];
        if (entete.substr(pos, nom.size()) != nom) return false;
        pos += nom.size();
    }
    return pos == entete.size();
}
static_assert(colonnes_font_l_entete(entete_journal, colonnes_journal.size()),
              "colonnes_journal must spell entete_journal");
static_assert(colonnes_font_l_entete(entete_journal_sans_etat, colonnes_sans_etat),
              "colonnes_journal must spell entete_journal_sans_etat");
static_assert(colonnes_font_l_entete(entete_journal_sans_contexte, colonnes_sans_contexte),
              "colonnes_journal must spell entete_journal_sans_contexte");
static_assert(colonnes_font_l_entete(entete_journal_sans_id, colonnes_sans_id),
              "colonnes_journal must spell entete_journal_sans_id");

}  // namespace

bool entete_lue::dans_l_ordre() const {
    if (!ajoutees.empty() || places.size() != colonnes) return false;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] != i) return false;
    return true;
}

namespace {

// The names of `champs` as a journal's columns: its header form, or 0.
std::size_t placer_les_noms(const std::vector<std::string>& champs, entete_lue& e) {
    std::uint64_t vus = 0;
    static_assert(colonnes_journal.size() <= 64);
    std::size_t connues = 0, derniere = 0;
    for (const std::string& nom : champs) {
        const auto c = std::find_if(colonnes_journal.begin(), colonnes_journal.end(),
                                    [&](const char* n) { return nom == n; });
        if (c == colonnes_journal.end()) {
            e.places.push_back(entete_lue::hors_journal);
            e.ajoutees.push_back(nom);
            continue;
        }
        const auto k = static_cast<std::size_t>(c - colonnes_journal.begin());
        if ((vus >> k & 1) != 0) return 0;  // a column twice: which one holds the find?
        vus |= std::uint64_t{1} << k;
        e.places.push_back(k);
        ++connues;
        derniere = std::max(derniere, k + 1);
    }
    return forme_entete(connues) && derniere == connues ? connues : 0;
}

}  // namespace

entete_lue lire_entete(std::string_view l) {
    entete_lue e;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    e.bom = l.substr(0, bom.size()) == bom;
    if (e.bom) l.remove_prefix(bom.size());
    if (!l.empty() && l.back() == '\n') {
        l.remove_suffix(1);
        e.fin_lf = l.empty() || l.back() != '\r';
    }
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    e.guillemets = l.find('"') != std::string_view::npos;
    std::vector<std::string> champs;
    for (const char separateur : {',', ';', '\t'}) {
        std::size_t pos = 0, lignes = 0;
        if (lire_enregistrement_csv(l, pos, champs, lignes, separateur) != etat_csv::ok || pos != l.size())
            continue;
        e.separateur = separateur;
        e.places.clear();
        e.ajoutees.clear();
        if ((e.colonnes = placer_les_noms(champs, e)) != 0) return e;
    }
    return entete_lue{};
}

std::size_t colonnes_entete(std::string_view l) {
    return lire_entete(l).colonnes;
}

std::string_view entete_de_forme(std::size_t colonnes) {
    // Every form is the start of the newest one.
    const std::string_view e = entete_journal;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < colonnes && i < colonnes_journal.size(); ++i) {
        pos += std::string_view(colonnes_journal[i]).size() + (i > 0);
    }
    return e.substr(0, pos);
}

std::string ligne_journal(const objet_journal& o, std::size_t colonnes) {
    const std::string champs[] = {
        horodatage_local(o.horodatage),
        champ_csv(o.carre ? o.carre : ""),
        std::to_string(o.numero),
        std::to_string(o.xcarre),
        std::to_string(o.ycarre),
        champ_tableur(o.designation),
        champ_tableur(o.lettre_origine),
        std::to_string(o.chiffre_origine),
        texte_mesure(o.point_depart),
        texte_mesure(o.point_fin),
        texte_mesure(o.diagonale),
        texte_mesure(o.branche),
        texte_millimetres(o.est),
        texte_millimetres(o.nord),
        std::string(o.id),
        champ_tableur(o.us),
        champ_tableur(o.decapage),
        champ_tableur(o.fouilleur),
        o.profondeur ? texte_mesure(*o.profondeur) : std::string(),
        champ_tableur(o.etat),
        champ_tableur(o.motif),
        champ_tableur(o.par),
    };
    static_assert(std::size(champs) == colonnes_journal.size());
    const std::size_t n = forme_entete(colonnes) ? colonnes : colonnes_journal.size();
    std::string ligne = champs[0];
    for (std::size_t i = 1; i < n; ++i) {
        ligne += ',';
        if (!o.sans_mesures || i < col_lettre_origine || i > col_nord) ligne += champs[i];
    }
    ligne += "\r\n";
    return ligne;
}

std::string ligne_sans_mesures(const fiche& f, std::size_t colonnes, std::string_view id) {
    std::string ligne(1, ',');
    for (const std::string& champ :
         {champ_csv(f.carre), std::to_string(f.numero), std::to_string(f.xcarre), std::to_string(f.ycarre)}) {
        ligne += champ;
        ligne += ',';
    }
    ligne.pop_back();
    for (std::size_t i = 5; i < colonnes_sans_id; ++i) ligne += ',';
    if (colonnes != colonnes_sans_id) {
        ligne += ',';
        ligne += id;
    }
    for (std::size_t i = colonnes_sans_contexte; i < colonnes; ++i) ligne += ',';
    ligne += "\r\n";
    return ligne;
}

namespace {

// The id of the first line without readings (another program's catch-up)
// that the journal holds for this find's record, empty when none; a line
// of the find's own id there leaves it its id.
std::string id_du_rattrapage(const systeme::fichier& f, const objet_journal& o) {
    lecteur_csv l(octets_de(f));
    l.sauter_ligne();
    std::vector<std::string> champs;
    lecteur_csv::enregistrement r;
    const std::string numero = std::to_string(o.numero), x = std::to_string(o.xcarre),
                      y = std::to_string(o.ycarre);
    std::string id;
    while (l.suivant(champs, r, col_id + 1)) {
        if (r.etat != etat_csv::ok || r.trop_long || !forme_entete(champs.size()) ||
            champs.size() <= col_id || champs[col_carre] != o.carre || champs[col_numero] != numero ||
            champs[col_x] != x || champs[col_y] != y)
            continue;
        if (champs[col_id] == o.id) return std::string(o.id);
        if (id.empty() && champs[col_horodatage].empty()) id = champs[col_id];
    }
    return id;
}

void garder_ecrite(journal_terrain& j, ligne_en_attente l) {
    if (j.ecrites.size() >= journal_terrain::ecrites_max) j.ecrites.pop_front();
    j.ecrites.push_back(std::move(l));
}

// The whole line this run wrote for the record, nullptr when none is kept.
const ligne_en_attente* ecrite_pour(const journal_terrain& j, const fiche& f) {
    for (auto i = j.ecrites.rbegin(); i != j.ecrites.rend(); ++i)
        if (i->carre == f.carre && i->numero == f.numero && i->xcarre == f.xcarre && i->ycarre == f.ycarre)
            return &*i;
    return nullptr;
}

int ajouter(journal_terrain& j, const objet_journal& o, bool synchroniser, std::string* id_adopte = nullptr) {
    const int err_nom = preparer(j);
    if (j.changement == changement_fichier::aucun) j.changement = j.changement_rattrapage;
    j.changement_rattrapage = changement_fichier::aucun;
    if (err_nom != 0) return err_nom;
    ligne_en_attente ecrite;
    const int err = ecrire(
        j,
        [&](std::size_t colonnes, std::string& lignes) {
            objet_journal avec_id = o;
            std::string id;
            // A kept line meeting the line another program's catch-up gave
            // its record takes that line's id: one find, one id.
            if (id_adopte != nullptr && colonnes != colonnes_sans_id && o.carre != nullptr) {
                *id_adopte = id_du_rattrapage(j.fichier, o);
                if (!id_adopte->empty()) avec_id.id = *id_adopte;
            }
            if (colonnes != colonnes_sans_id && avec_id.id.empty()) {
                if (const int err = nouvel_identifiant(id)) return err;
                avec_id.id = id;
            }
            lignes = ligne_journal(avec_id, colonnes);
            j.colonnes_ligne = colonnes;
            ecrite = ligne_en_attente::de(avec_id);
            return 0;
        },
        synchroniser);
    if (err == 0) garder_ecrite(j, std::move(ecrite));
    return err;
}

}  // namespace

int ajout_journal(journal_terrain& j, const objet_journal& o) {
    return ajouter(j, o, true);
}

int ajout_journal_sans_sync(journal_terrain& j, const objet_journal& o) {
    (void)synchroniser_journal(j);  // a line left waiting goes first
    return ajouter(j, o, false);
}

int synchroniser_journal(journal_terrain& j) {
    if (j.attente_fin < 0) return 0;
    const std::int64_t debut = j.attente_debut, fin = j.attente_fin;
    j.attente_debut = j.attente_fin = -1;
    if (!j.fichier.ouvert()) return err_incertain;
    const appels_fichier& a = j.appels != nullptr ? *j.appels : appels_systeme;
    const int err = a.synchroniser(j.fichier);
    if (err == 0) return 0;
    // Taken back only while nothing was appended after it.
    if (verrouiller(j) != 0) return err_incertain;
    systeme::etat_fichier e;
    int r = -1;
    if (systeme::etat(j.fichier, e) == 0 && e.taille == static_cast<std::uint64_t>(fin))
        r = a.tronquer(j.fichier, static_cast<std::uint64_t>(debut));
    systeme::deverrouiller(j.fichier);
    if (r == 0) j.fin_ecrite = 0;  // where the run's line before it ended is not kept
    return r == 0 ? err : err_incertain;
}

bool journal_ecrase(const journal_terrain& j) {
    return !toujours_ecrit(j.fichier, j.fin_ecrite, j.derniere_ligne);
}

std::size_t forme_du_journal(const journal_terrain& j) {
    if (j.nom == nullptr) return 0;
    systeme::etat_fichier e;
    systeme::fichier lu;
    bool cree = false;
    if (const int err = ouvrir_fichier_ordinaire(j.nom, systeme::ouverture::lecture, lu, cree, e))
        return err == ENOENT ? colonnes_journal.size() : 0;
    std::size_t colonnes = 0;
    const int err = verifier_entete(lu, colonnes);
    systeme::fermer(lu);
    return err == 0 ? colonnes : 0;
}

int lire_numeros_journal(journal_terrain& j, registre_numeros& r) {
    systeme::etat_fichier e;
    systeme::fichier lu;
    int err = ouvrir_a_lire(j.nom, lu, e);
    if (err != 0 || !lu.ouvert()) {
        // No journal at the name: it holds nothing.
        r.oublier(registre_numeros::journal);
        j.lue = lecture_suivie{};
        return err;
    }
    std::uint64_t debut = 0, taille = 0, fin = 0;
    bool entier = true;
    std::size_t colonnes = 0;
    entete_lue dialecte;
    lecture_suivie& s = r.lecture(registre_numeros::journal);
    err = reprise_lecture(lu, s, debut, taille, entier);
    if (err == 0 && entier) r.oublier(registre_numeros::journal);
    // The header says how the lines are read, when a spreadsheet saved them.
    if (err == 0 && taille > debut) {
        err = verifier_entete(lu, colonnes, &dialecte);
        if (err == err_journal_etranger) err = 0, taille = 0;
    }
    if (err == 0 && taille > debut) {
        // Its bytes are checked for UTF-8 on the way, while all those
        // before them were found so.
        const std::uint64_t utf8_avant = s.utf8;
        suivi_utf8 utf8;
        err = pour_chaque_ligne(
            lu, dialecte, debut, taille,
            [&](const registre_numeros::numero_lu* lus, std::size_t m) {
                r.tenir(registre_numeros::journal, lus, m);
            },
            true, &fin, utf8_avant == debut ? &utf8 : nullptr);
        if (err == 0) err = noter_lecture(lu, s, fin);
        if (err == 0) s.utf8 = utf8_avant == debut ? std::min(debut + utf8.valides(), fin) : utf8_avant;
    }
    j.lue = s;
    systeme::fermer(lu);
    return err;
}

namespace {

// The records at the end of `fic` after the last one the journal holds
// (fic.numeros level with both), oldest first: a narrow look back from the
// end first, the wider window only when it finds none. `comparables` false
// when neither holds a record the journal has. Returns 0 or an errno value.
int fiches_sans_ligne(const fichier_fiches& fic, std::vector<fiche>& manquantes, bool& comparables) {
    comparables = false;
    for (const std::uint64_t fenetre : {std::uint64_t{4096}, std::uint64_t{64 * 1024}}) {
        if (const int err = dernieres_fiches(fic, manquantes, fenetre)) return err;
        std::size_t k = manquantes.size();
        while (k > 0 && !fic.numeros.au_journal(manquantes[k - 1])) --k;
        if (k > 0) {
            comparables = true;
            manquantes.erase(manquantes.begin(), manquantes.begin() + static_cast<std::ptrdiff_t>(k));
            return 0;
        }
    }
    return 0;
}

}  // namespace

int rattraper_journal(journal_terrain& j, fichier_fiches& fic, std::vector<fiche>& ajoutees) {
    ajoutees.clear();
    j.reecrites.clear();
    // No journal yet: it starts with its own first find.
    systeme::etat_fichier e;
    if (j.nom == nullptr || systeme::etat_nom(j.nom, e) != 0) return 0;
    const int err_nom = preparer(j);
    if (j.changement != changement_fichier::aucun) j.changement_rattrapage = j.changement;
    if (err_nom != 0) return err_nom;
    return ecrire(j, [&](std::size_t colonnes, std::string& lignes) {
        if (const int err = lire_numeros_journal(j, fic.numeros)) return err;
        // Cut or written over since this run's last line (even to nothing):
        // the run's lines it lost are written again whole, under their ids.
        const auto reecrire = [&](const ligne_en_attente& l) {
            const fiche f = fiche_de(registre_numeros::numero_lu{l.carre, l.numero, l.xcarre, l.ycarre});
            if (fic.numeros.au_journal(f) ||
                std::find(j.reecrites.begin(), j.reecrites.end(), f) != j.reecrites.end())
                return;
            lignes += ligne_journal(l.objet(), colonnes);
            j.reecrites.push_back(f);
        };
        if (journal_ecrase(j))
            for (const ligne_en_attente& l : j.ecrites) reecrire(l);
        std::vector<fiche> manquantes;
        bool comparables = false;
        if (const int err = fiches_sans_ligne(fic, manquantes, comparables)) return err;
        if (!comparables) return 0;  // nothing is added
        for (const fiche& f : manquantes) {
            // The journal lost this run's own line (cut or written over):
            // written again whole, under its id.
            if (const ligne_en_attente* l = ecrite_pour(j, f)) {
                reecrire(*l);
                continue;
            }
            std::string id;
            if (colonnes != colonnes_sans_id) {
                if (const int e = nouvel_identifiant(id)) return e;
            }
            lignes += ligne_sans_mesures(f, colonnes, id);
            ajoutees.push_back(f);
        }
        return 0;
    });
}

int fiches_absentes_du_journal(journal_terrain& j, const fichier_fiches& fic, std::vector<fiche>& fiches) {
    fiches.clear();
    systeme::etat_fichier e;
    systeme::fichier lu;
    if (const int err = ouvrir_a_lire(j.nom, lu, e); err != 0 || !lu.ouvert()) return err;
    std::size_t colonnes = 0;
    entete_lue dialecte;
    int err = verifier_entete(lu, colonnes, &dialecte);
    registre_numeros pris;  // each find once
    if (err == 0)
        err = pour_chaque_ligne(lu, dialecte, 0, e.taille, [&](const fiche& f) {
            if (f.numero < 1 || fic.numeros.tient(registre_numeros::fiches, f.carre, f.numero) ||
                pris.tient(registre_numeros::fiches, f.carre, f.numero))
                return;
            pris.tenir(registre_numeros::fiches, f);
            fiches.push_back(f);
        });
    systeme::fermer(lu);
    return err == err_journal_etranger ? 0 : err;
}

ligne_en_attente ligne_en_attente::de(const objet_journal& o) {
    ligne_en_attente l;
    l.horodatage = o.horodatage;
    l.carre = o.carre != nullptr ? o.carre : "";
    l.numero = o.numero;
    l.xcarre = o.xcarre;
    l.ycarre = o.ycarre;
    l.designation = o.designation;
    l.lettre_origine = o.lettre_origine;
    l.chiffre_origine = o.chiffre_origine;
    l.point_depart = o.point_depart;
    l.point_fin = o.point_fin;
    l.diagonale = o.diagonale;
    l.branche = o.branche;
    l.est = o.est;
    l.nord = o.nord;
    l.us = o.us;
    l.decapage = o.decapage;
    l.fouilleur = o.fouilleur;
    l.profondeur = o.profondeur;
    l.etat = o.etat;
    l.motif = o.motif;
    l.par = o.par;
    l.sans_mesures = o.sans_mesures;
    l.id = o.id;
    return l;
}

objet_journal ligne_en_attente::objet() const {
    objet_journal o{};
    o.horodatage = horodatage;
    o.carre = carre.c_str();
    o.numero = numero;
    o.xcarre = xcarre;
    o.ycarre = ycarre;
    o.designation = designation;
    o.lettre_origine = lettre_origine;
    o.chiffre_origine = chiffre_origine;
    o.point_depart = point_depart;
    o.point_fin = point_fin;
    o.diagonale = diagonale;
    o.branche = branche;
    o.est = est;
    o.nord = nord;
    o.us = us;
    o.decapage = decapage;
    o.fouilleur = fouilleur;
    o.profondeur = profondeur;
    o.etat = etat;
    o.motif = motif;
    o.par = par;
    o.sans_mesures = sans_mesures;
    o.id = id;
    return o;
}

int ecrire_en_attente(journal_terrain& j, std::size_t& ecrites) {
    ecrites = 0;
    (void)synchroniser_journal(j);  // a line left waiting goes first
    std::size_t i = 0;
    int err = 0;
    for (; i < j.en_attente.size(); ++i) {
        // A line that may be in the file stays kept: written again, it may
        // be there twice, under one id, which tells the copy; dropped, it
        // may be lost, with its readings and designation.
        std::string id;
        err = ajouter(j, j.en_attente[i].objet(), true, &id);
        if (!id.empty()) j.en_attente[i].id = id;  // tried again, it keeps the one it took
        if (err != 0) break;
        ++ecrites;
    }
    j.en_attente.erase(j.en_attente.begin(), j.en_attente.begin() + static_cast<std::ptrdiff_t>(i));
    j.err_en_attente = err;
    return err;
}

void fermer_journal(journal_terrain& j) {
    (void)synchroniser_journal(j);
    systeme::fermer(j.fichier);
}

namespace {

// What a spreadsheet did to the open journal `f` of `taille` bytes. Returns
// 0, err_journal_etranger for a file that is no journal or an empty one, or
// the errno value of a read.
int dialecte_du_fichier(const systeme::fichier& f, std::uint64_t taille, journal_tableur& t) {
    t = journal_tableur{};
    std::size_t colonnes = 0;
    int err = verifier_entete(f, colonnes, &t.entete);
    if (err == 0 && t.entete.colonnes == 0) return err_journal_etranger;
    if (err == 0) {
        err = verifier_utf8(f, 0, taille);
        t.windows_1252 = err == err_journal_pas_utf8;
        if (t.windows_1252) err = 0;
    }
    return err;
}

}  // namespace

int examiner_journal(const journal_terrain& j, journal_tableur& t) {
    t = journal_tableur{};
    systeme::etat_fichier e;
    systeme::fichier lu;
    if (const int err = ouvrir_a_lire(j.nom, lu, e); err != 0 || !lu.ouvert()) return err;
    const int err = dialecte_du_fichier(lu, e.taille, t);
    systeme::fermer(lu);
    return err == err_journal_etranger ? 0 : err;
}

std::string nom_de_garde(const char* nom, int essai) {
    const std::string n = nom;
    const std::size_t dossier = n.find_last_of("/\\");
    std::size_t point = n.rfind('.');
    if (point == std::string::npos || (dossier != std::string::npos && point < dossier)) point = n.size();
    std::string garde = n.substr(0, point) + ".tableur";
    if (essai > 1) garde += "-" + std::to_string(essai);
    return garde + n.substr(point);
}

namespace {

// A file made at the first free name `nom_de(1)`, `nom_de(2)`...: never one
// that was there.
template <typename N>
int creer_a_un_nom_libre(N nom_de, systeme::fichier& f, std::string& nom) {
    for (int essai = 1;; ++essai) {
        nom = nom_de(essai);
        systeme::etat_fichier e;
        bool cree = false;
        const int err = ouvrir_fichier_ordinaire(nom.c_str(), systeme::ouverture::nouveau, f, cree, e);
        if (err != EEXIST || essai == 99) return err;
    }
}

// The spreadsheet's file whole at a name of its own, synced.
int garder_le_fichier(const systeme::fichier& source, std::uint64_t taille, const char* nom,
                      std::string& garde) {
    systeme::fichier f;
    int err = creer_a_un_nom_libre([&](int essai) { return nom_de_garde(nom, essai); }, f, garde);
    if (err != 0) return err;
    std::string bloc(64 * 1024, '\0');
    for (std::uint64_t pos = 0; err == 0 && pos < taille;) {
        std::size_t lu = 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bloc.size(), taille - pos));
        err = systeme::lire_a(source, bloc.data(), n, pos, lu);
        if (err == 0 && lu == 0) err = err_tronque;
        if (err == 0) err = ajouter_tout(appels_systeme, f, bloc.data(), lu);
        pos += lu;
    }
    if (err == 0) err = systeme::synchroniser(f);
    systeme::fermer(f);
    if (err != 0) {
        (void)systeme::supprimer(garde.c_str());
        garde.clear();
    }
    return err;
}

// A measurement a spreadsheet wrote as its own number ("3.5" for "3.500",
// "2,5" in a French locale), written again as the recorder writes it;
// nothing for any other field.
std::optional<std::string> mesure_remise(std::size_t colonne, std::string texte) {
    const bool millimetres = colonne == col_est || colonne == col_nord;
    if (!millimetres && colonne != col_point_depart && colonne != col_point_fin && colonne != col_diagonale &&
        colonne != col_branche && colonne != col_profondeur)
        return std::nullopt;
    if (const std::size_t v = texte.find(','); v != std::string::npos &&
                                               texte.find_first_of(".,", v + 1) == std::string::npos &&
                                               texte.find('.') == std::string::npos)
        texte[v] = '.';
    double d = 0;
    const auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), d);
    if (texte.empty() || ec != std::errc{} || fin != texte.data() + texte.size()) return std::nullopt;
    return millimetres ? texte_millimetres(d) : texte_mesure(d);
}

// A record of the spreadsheet's file as the journal's own line: its fields
// in the journal's order (the reader put them there), UTF-8, between commas.
void ligne_remise(std::vector<std::string>& champs, bool windows_1252, std::string& ligne) {
    for (std::size_t i = 0; i < champs.size(); ++i) {
        if (i > 0) ligne += ',';
        // A field already UTF-8 stays so: a file may mix both.
        if (windows_1252 && !utf8::valide(champs[i])) champs[i] = utf8::de_windows_1252(champs[i]);
        if (colonne_de_texte(i))
            ligne += champ_tableur(texte_de_cellule(champs[i]));
        else if (const std::optional<std::string> m = mesure_remise(i, champs[i]))
            ligne += *m;
        else
            ligne += champ_csv(champs[i]);
    }
    ligne += "\r\n";
}

// The journal's own form of the file `f` (its first `taille` bytes) into `sortie`.
int ecrire_remis(const systeme::fichier& f, std::uint64_t taille, bool windows_1252,
                 const systeme::fichier& sortie) {
    lecteur_csv l(octets_de(f, 0, taille));
    const std::size_t colonnes = l.entete();
    if (colonnes == 0) return l.erreur() != 0 ? l.erreur() : err_journal_etranger;
    std::string texte(entete_de_forme(colonnes));
    texte += "\r\n";
    std::vector<std::string> champs;
    lecteur_csv::enregistrement r;
    while (l.suivant(champs, r)) {
        // An empty line holds nothing; a damaged one stays in the kept file
        // only (its reading stopped at its own line end).
        if (r.trop_long || r.etat != etat_csv::ok || champs.empty() ||
            (champs.size() == 1 && champs[0].empty()))
            continue;
        ligne_remise(champs, windows_1252, texte);
        if (texte.size() >= 64 * 1024) {
            if (const int err = ajouter_tout(appels_systeme, sortie, texte.data(), texte.size())) return err;
            texte.clear();
        }
    }
    if (l.erreur() != 0) return l.erreur();
    return ajouter_tout(appels_systeme, sortie, texte.data(), texte.size());
}

// The new journal beside the old one, then over it.
int remplacer_par_le_remis(journal_terrain& j, std::uint64_t taille, bool windows_1252) {
    systeme::fichier f;
    std::string provisoire;
    int err = creer_a_un_nom_libre(
        [&](int essai) { return std::string(j.nom) + ".remise" + (essai > 1 ? std::to_string(essai) : ""); },
        f, provisoire);
    if (err != 0) return err;
    err = ecrire_remis(j.fichier, taille, windows_1252, f);
    if (err == 0) err = systeme::synchroniser(f);
    systeme::fermer(f);
    if (err == 0) err = systeme::renommer(provisoire.c_str(), j.nom);
    if (err == EACCES) {
        // Windows may refuse to replace a file a handle holds open, this
        // run's own locked one included: let go, the lock with it, and
        // tried again (no program appends to the spreadsheet's file).
        systeme::deverrouiller(j.fichier);
        fermer_journal(j);
        err = systeme::renommer(provisoire.c_str(), j.nom);
    }
    if (err != 0) {
        (void)systeme::supprimer(provisoire.c_str());
        return err;
    }
    (void)synchroniser_repertoire(j.nom);
    return 0;
}

}  // namespace

int remettre_en_forme(journal_terrain& j, std::string& garde, std::size_t& ecrites) {
    garde.clear();
    ecrites = 0;
    if (const int err = preparer(j)) return err;
    if (const int err = verrouiller(j)) return err;
    systeme::etat_fichier e;
    journal_tableur t;
    int err = systeme::etat(j.fichier, e);
    if (err == 0) err = dialecte_du_fichier(j.fichier, e.taille, t);
    const bool a_remettre = err == 0 && t.a_remettre();
    if (a_remettre) err = garder_le_fichier(j.fichier, e.taille, j.nom, garde);
    if (a_remettre && err == 0) err = remplacer_par_le_remis(j, e.taille, t.windows_1252);
    if (j.fichier.ouvert()) systeme::deverrouiller(j.fichier);
    if (err != 0) {
        if (!garde.empty()) (void)systeme::supprimer(garde.c_str());
        garde.clear();
        return err;
    }
    // The file at the name is the journal now: opened again at the next line.
    if (a_remettre) fermer_journal(j);
    j.utf8_jusqu_a = 0;
    if (!j.en_attente.empty()) (void)ecrire_en_attente(j, ecrites);
    return 0;
}

std::vector<std::string> ce_qu_a_fait_le_tableur(const journal_tableur& t) {
    std::vector<std::string> dit;
    const entete_lue& e = t.entete;
    if (e.separateur == ';') dit.emplace_back("« ; » entre les champs");
    if (e.separateur == '\t') dit.emplace_back("des tabulations entre les champs");
    if (t.windows_1252) dit.emplace_back("en Windows-1252");
    if (!e.ajoutees.empty()) {
        std::string noms;
        for (const std::string& n : e.ajoutees) noms += (noms.empty() ? "" : ", ") + n;
        dit.push_back((e.ajoutees.size() > 1 ? "colonnes ajoutées : " : "colonne ajoutée : ") + noms);
    }
    std::size_t avant = 0;
    bool ordre = true;
    for (const std::size_t p : e.places)
        if (p != entete_lue::hors_journal) {
            ordre = ordre && p >= avant;
            avant = p;
        }
    if (!ordre) dit.emplace_back("colonnes dans un autre ordre");
    if (e.fin_lf && !dit.empty()) dit.emplace_back("fins de ligne LF");
    return dit;
}
