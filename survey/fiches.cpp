// The record file: one line per find, "%3d,\t%3d,\t%3d,\t%6s" CR LF, each
// numbered and appended whole under the file's lock, then synced.

#include "survey/fiches.h"
#include "survey/fiches_lecture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "systeme/systeme.h"

namespace {

// The label as written must read back as the same label.
bool etiquette_valide(const char* carre) {
    if (carre == nullptr) return false;
    const std::size_t n = strnlen(carre, longueur_carre_max + 1);
    if (n == 0 || n > longueur_carre_max) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = carre[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return false;
    }
    return true;
}

// Takes the exclusive lock, giving up when a stop is asked while another
// program holds it. Where the file system has no locks (some network
// mounts), the record is still appended in a single write.
int verrouiller(const fichier_fiches& fic, rappels_fiche* rappels = nullptr) {
    attente_verrou a;
    a.arret = fic.arret;
    if (rappels != nullptr)
        a.patienter = [rappels](const char* nom) { return rappels->attendre_verrou(nom); };
    else
        a.patienter = fic.attente;
    return verrouiller_en_attendant(fic.fichier, nom_fichier_fiches, a);
}

void deverrouiller(const fichier_fiches& fic) {
    systeme::deverrouiller(fic.fichier);
}

// Writes the record under the exclusive lock, then syncs it: ends a last
// line left without its line end first, in the same write. On failure
// (sync included) the bytes already written are cut off again, so that no
// partial record stays behind and a find said to be not recorded is not in
// the file; when that cut fails too, `incertaine` tells so.
int ecrire_fiche(const fichier_fiches& fic, char* ligne, std::size_t n, bool& incertaine) {
    incertaine = false;
    const appels_fichier& a = *fic.appels;
    systeme::etat_fichier e;
    if (const int err = systeme::etat(fic.fichier, e)) return err;
    const std::int64_t taille = static_cast<std::int64_t>(e.taille);
    const bool ordinaire = e.g == systeme::genre::fichier;
    if (ordinaire) {
        const char* avant = fin_de_ligne_manquante(fic.fichier, taille);
        if (avant == nullptr) return errno;
        const std::size_t k = std::strlen(avant);
        ligne -= k;
        std::memcpy(ligne, avant, k);
        n += k;
    }
    // Still in the file as far as anyone can tell when it cannot be taken
    // back: the screen must not say it is not.
    return ajouter_et_synchroniser(a, fic.fichier, ligne, n, ordinaire ? taille : -1, incertaine);
}

// The record line, two bytes after the start of `tampon` (room for a line end
// in front). Returns its length, 0 when the values cannot make a record.
template <std::size_t N>
std::size_t former_ligne(char (&tampon)[N], std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre,
                         const char* carre) {
    if (numero < 1 || !etiquette_valide(carre)) return 0;
    const int n =
        std::snprintf(tampon + 2, N - 2, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, xcarre, ycarre, carre);
    if (n < 0 || static_cast<std::size_t>(n) >= N - 2) return 0;
    return static_cast<std::size_t>(n);
}

constexpr std::size_t taille_tampon_ligne = 2 + 3 * 8 + longueur_carre_max + 8;

}  // namespace

std::string ligne_fiche(const fiche& f) {
    char tampon[taille_tampon_ligne];
    const std::size_t n = former_ligne(tampon, f.numero, f.xcarre, f.ycarre, f.carre);
    return std::string(tampon + 2, n);
}

namespace {

// Makes sure the name still refers to the open file, under the lock. When it
// does not (an editor saved a copy over it, or it was moved or deleted), the
// file now at the name is opened, created when there is none, and locked
// instead; so is it when the file was let go after its name was deleted. Returns 0 with the lock held, or an
// errno value without it.
int verrouiller_au_nom(fichier_fiches& fic, changement_fichier& changement, rappels_fiche& rappels) {
    for (int essai = 0; essai < 16; ++essai) {
        systeme::etat_fichier e;
        if (fic.fichier.ouvert()) {
            if (const int err = verrouiller(fic, &rappels)) return err;
            const int err_nom = systeme::etat_au_nom(fic.fichier, fic.nom.c_str(), e);
            if (err_nom != 0 && err_nom != ENOENT) {
                deverrouiller(fic);
                return err_nom;
            }
            if (err_nom == 0 && e.id == fic.id) return 0;
            deverrouiller(fic);
            // A deleted file is let go first: Windows keeps its name, and
            // refuses a new file there, while a handle is open on it.
            if (err_nom == ENOENT) systeme::fermer(fic.fichier);
        }
        systeme::fichier f;
        bool cree = false;
        if (const int err =
                ouvrir_fichier_ordinaire(fic.nom.c_str(), systeme::ouverture::creer_si_absent, f, cree, e))
            return err;
        systeme::fermer(fic.fichier);
        fic.fichier = f;
        fic.cree = false;
        fic.id = e.id;
        fic.fin_ecrite = 0;  // nothing of this run written in that one yet
        changement = cree ? changement_fichier::recree : changement_fichier::remplace;
    }
    return err_nom_instable;
}

}  // namespace

int ouvrir_fiches(fichier_fiches& fic, const char* nom) {
    if (nom == nullptr) return EINVAL;
    fermer_fiches(fic);
    systeme::fichier f;
    bool cree = false;
    systeme::etat_fichier e;
    if (const int err = ouvrir_fichier_ordinaire(nom, systeme::ouverture::creer_si_absent, f, cree, e))
        return err;
    fic.fichier = f;
    fic.nom = nom;
    fic.cree = cree;
    fic.ecrites.clear();
    fic.en_retard = false;
    fic.fin_ecrite = 0;
    fic.derniere_ligne.clear();
    fic.id = e.id;
    fic.numeros = registre_numeros{};
    fic.absentes_dites.clear();
    return 0;
}

bool fiches_ecrasees(const fichier_fiches& fic) {
    return !toujours_ecrit(fic.fichier, fic.fin_ecrite, fic.derniere_ligne);
}

void fermer_fiches(fichier_fiches& fic) {
    systeme::fermer(fic.fichier);
    fic.nom.clear();
    fic.cree = false;
}

void abandonner_fiches(fichier_fiches& fic) {
    if (fic.fichier.ouvert() && fic.cree) {
        systeme::etat_fichier ouvert, au_nom;
        if (systeme::etat(fic.fichier, ouvert) == 0 && ouvert.taille == 0 &&
            systeme::etat_nom(fic.nom.c_str(), au_nom) == 0 && au_nom.id == ouvert.id) {
            // Closed first: Windows keeps an open file's name until it is closed.
            const std::string nom = fic.nom;
            fermer_fiches(fic);
            if (systeme::supprimer(nom.c_str()) == 0) (void)synchroniser_repertoire(nom.c_str());
        }
    }
    fermer_fiches(fic);
}

bool operator==(const fiche& a, const fiche& b) {
    return a.numero == b.numero && a.xcarre == b.xcarre && a.ycarre == b.ycarre &&
           std::strcmp(a.carre, b.carre) == 0;
}

namespace {

// One record as the run keeps it; a label past longueur_carre_max
// characters (none is written or read so) would be cut.
fiche fiche_de(std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre, const char* carre) {
    fiche e;
    e.numero = numero;
    e.xcarre = xcarre;
    e.ycarre = ycarre;
    std::memcpy(e.carre, carre, strnlen(carre, longueur_carre_max));
    return e;
}

// Each find among the lines of [debut, fin) of `fichier`, as a fiche, to f:
// what a cut left at the end is none.
template <typename F>
int pour_chaque_fiche(const systeme::fichier& fichier, std::uint64_t debut, std::uint64_t fin,
                      bool (*arret)(), F f) {
    return fiches_lecture::lire_fiches(
        fiches_lecture::source_fichier(fichier, arret), debut, fin,
        [&](const registre_numeros::numero_lu* lus, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) f(fiche_de(lus[i]));
        },
        false, nullptr, true);
}

std::uint64_t taille_de(const systeme::fichier& f, int& err) {
    systeme::etat_fichier e;
    err = systeme::etat(f, e);
    return err == 0 ? e.taille : 0;
}

bool ordre(const fiche& a, const fiche& b) {
    if (const int c = std::strcmp(a.carre, b.carre)) return c < 0;
    if (a.numero != b.numero) return a.numero < b.numero;
    if (a.xcarre != b.xcarre) return a.xcarre < b.xcarre;
    return a.ycarre < b.ycarre;
}

// The records of fic.ecrites that `fichier` does not hold, into `manquantes`.
int chercher_manquantes(const fichier_fiches& fic, const systeme::fichier& fichier,
                        std::vector<fiche>& manquantes) {
    manquantes.clear();
    int err = 0;
    const std::uint64_t taille = taille_de(fichier, err);
    if (err != 0) return err;
    // Sorted, so that each line of a long file costs a search, not a pass.
    const auto avant = [&](std::size_t a, const fiche& b) { return ordre(fic.ecrites[a], b); };
    const auto apres = [&](const fiche& a, std::size_t b) { return ordre(a, fic.ecrites[b]); };
    std::vector<std::size_t> rangs(fic.ecrites.size());
    for (std::size_t i = 0; i < rangs.size(); ++i) rangs[i] = i;
    std::sort(rangs.begin(), rangs.end(),
              [&](std::size_t a, std::size_t b) { return ordre(fic.ecrites[a], fic.ecrites[b]); });
    std::vector<bool> vues(fic.ecrites.size(), false);
    std::size_t reste = fic.ecrites.size();
    err = pour_chaque_fiche(fichier, 0, taille, fic.arret, [&](const fiche& e) {
        if (reste == 0) return;
        auto d = std::lower_bound(rangs.begin(), rangs.end(), e, avant);
        const auto f = std::upper_bound(d, rangs.end(), e, apres);
        for (; d != f; ++d)
            if (!vues[*d]) {
                vues[*d] = true;
                --reste;
                break;
            }
    });
    if (err != 0) return err;
    for (std::size_t i = 0; i < fic.ecrites.size(); ++i)
        if (!vues[i]) manquantes.push_back(fic.ecrites[i]);
    return 0;
}

}  // namespace

int fiches_de_la_seance(const fichier_fiches& fic, const systeme::fichier& f, std::vector<fiche>& tenues) {
    tenues.clear();
    std::vector<fiche> manquantes;
    if (const int err = chercher_manquantes(fic, f, manquantes)) return err;
    std::size_t m = 0;
    for (const fiche& e : fic.ecrites) {
        if (m < manquantes.size() && manquantes[m] == e)
            ++m;
        else
            tenues.push_back(e);
    }
    return 0;
}

int dernieres_fiches(const fichier_fiches& fic, std::vector<fiche>& fiches, std::uint64_t fenetre) {
    fiches.clear();
    if (!fic.fichier.ouvert()) return EBADF;
    int err = 0;
    const std::uint64_t taille = taille_de(fic.fichier, err);
    if (err != 0) return err;
    fenetre = std::min<std::uint64_t>(fenetre, 64 * 1024);
    std::uint64_t debut = taille > fenetre ? taille - fenetre : 0;
    // A window that starts right after a line end starts with a whole line.
    if (debut > 0) {
        char avant = 0;
        std::size_t lu = 0;
        if (systeme::lire_a(fic.fichier, &avant, 1, debut - 1, lu) == 0 && lu == 1 && avant == '\n') {
            const int e = pour_chaque_fiche(fic.fichier, debut - 1, taille, fic.arret,
                                            [&](const fiche& f) { fiches.push_back(f); });
            return e;
        }
    }
    return pour_chaque_fiche(fic.fichier, debut, taille, fic.arret,
                             [&](const fiche& f) { fiches.push_back(f); });
}

namespace {

// From `e`, what systeme::etat says of the file now.
int lire_numeros_fiches(fichier_fiches& fic, const systeme::etat_fichier& e) {
    std::uint64_t debut = 0, taille = 0, fin_lignes = 0;
    bool entier = true;
    if (const int err = reprise_lecture(fic.fichier, e, fic.numeros.lecture(registre_numeros::fiches), debut,
                                        taille, entier))
        return err;
    if (entier) fic.numeros.oublier(registre_numeros::fiches);
    if (debut == taille && !entier) return 0;
    fic.numeros.lecture(registre_numeros::fiches).faite = false;
    const int err = fiches_lecture::lire_fiches(
        fiches_lecture::source_fichier(fic.fichier, fic.arret), debut, taille,
        [&](const registre_numeros::numero_lu* lus, std::size_t n) {
            fic.numeros.tenir(registre_numeros::fiches, lus, n);
        },
        true, &fin_lignes);
    if (err != 0) return err;
    return noter_lecture(fic.fichier, e.id, fic.numeros.lecture(registre_numeros::fiches), fin_lignes);
}

}  // namespace

int lire_numeros_fiches(fichier_fiches& fic) {
    if (!fic.fichier.ouvert()) return EBADF;
    systeme::etat_fichier e;
    if (const int err = systeme::etat(fic.fichier, e)) return err;
    return lire_numeros_fiches(fic, e);
}

std::vector<fiche> fiches_absentes(fichier_fiches& fic) {
    return fic.numeros.absentes_des_fiches();
}

int retablir_fiches(fichier_fiches& fic, const std::vector<fiche>& fiches, std::vector<fiche>& retablies) {
    retablies.clear();
    if (!fic.fichier.ouvert()) return EBADF;
    if (const int err = lire_numeros_fiches(fic)) return err;
    std::string lignes = "\r\n";  // room for a missing line end, taken off when not needed
    for (const fiche& f : fiches) {
        char tampon[taille_tampon_ligne];
        const std::size_t n = former_ligne(tampon, f.numero, f.xcarre, f.ycarre, f.carre);
        if (n == 0) return EINVAL;
        if (fic.numeros.tient(registre_numeros::fiches, f.carre, f.numero)) continue;
        lignes.append(tampon + 2, n);
        retablies.push_back(f);
    }
    if (retablies.empty()) return 0;
    bool incertaine = false;
    const int err = ecrire_fiche(fic, lignes.data() + 2, lignes.size() - 2, incertaine);
    return incertaine ? err_incertain : err;
}

int sous_verrou_fiches(fichier_fiches& fic, void (*f)(void* ctx, fichier_fiches& fic), void* ctx) {
    if (!fic.fichier.ouvert()) return EBADF;
    if (const int err = verrouiller(fic)) return err;
    // A file no longer at the name is left for the next find to reopen and tell.
    bool meme = false;
    if (toujours_au_nom(fic.fichier, fic.nom.c_str(), meme) == 0 && meme && f != nullptr) f(ctx, fic);
    deverrouiller(fic);
    return 0;
}

int numero_suivant(const fichier_fiches& fic, const char* carre, std::int16_t& numero, bilan_fiche* b) {
    const registre_numeros& r = fic.numeros;
    const std::int16_t dernier = r.dernier(carre);
    if (dernier == INT16_MAX) return err_carre_plein;
    numero =
        dernier > 0 ? static_cast<std::int16_t>(dernier + 1) : std::max<std::int16_t>(fic.premier_numero, 1);
    const bool au_fichier = r.tient(registre_numeros::fiches, carre, numero);
    const bool au_journal = r.tient(registre_numeros::journal, carre, numero);
    const bool pris = au_fichier || au_journal || r.tient(registre_numeros::seance, carre, numero);
    const std::int16_t plus_grand = r.plus_grand(carre);
    // This run's own records the file lost are said as such, not here.
    if (b != nullptr && (au_fichier || au_journal)) {
        b->habituel = numero;
        b->habituel_au_journal = !au_fichier;
    }
    if (pris || (fic.en_retard && plus_grand >= numero)) {
        if (plus_grand == INT16_MAX) return err_carre_plein;
        numero = static_cast<std::int16_t>(plus_grand + 1);
    }
    return 0;
}

namespace {

// An older copy put back at the name: this run's records that it lacks
// are said, and their numbers are never given again.
int chercher_la_seance(fichier_fiches& fic, const systeme::etat_fichier& e, bilan_fiche& b) {
    bool a_verifier = b.changement != changement_fichier::aucun;
    if (!a_verifier) a_verifier = !toujours_ecrit(fic.fichier, e, fic.fin_ecrite, fic.derniere_ligne);
    if (!a_verifier || fic.ecrites.empty()) return 0;
    const int err = chercher_manquantes(fic, fic.fichier, b.manquantes);
    if (!b.manquantes.empty()) fic.en_retard = true;
    return err;
}

// What the journal and this run hold that the file lacks, said when it is
// news.
void dire_les_absentes(fichier_fiches& fic, bilan_fiche& b) {
    for (fiche& f : b.manquantes) f.xcarre = f.ycarre = 0;
    std::vector<fiche> toutes = fiches_absentes(fic);
    toutes.insert(toutes.end(), b.manquantes.begin(), b.manquantes.end());
    std::sort(toutes.begin(), toutes.end(), ordre);
    toutes.erase(std::unique(toutes.begin(), toutes.end()), toutes.end());
    if (!(toutes == fic.absentes_dites)) {
        b.manquantes = toutes;
        fic.absentes_dites = toutes;
    } else {
        b.manquantes.clear();
    }
}

// The find's line written and synced, and what the run keeps of it.
void ecrire_la_fiche(fichier_fiches& fic, const fiche& f, bilan_fiche& b) {
    char tampon[taille_tampon_ligne];
    const std::size_t n = former_ligne(tampon, f.numero, f.xcarre, f.ycarre, f.carre);
    bool incertaine = false;
    b.err = n == 0 ? EINVAL : ecrire_fiche(fic, tampon + 2, n, incertaine);
    if (b.err != 0 && !incertaine) return;
    b.sort = b.err == 0 ? sort_fiche::enregistree : sort_fiche::incertaine;
    fic.ecrites.push_back(f);
    fic.numeros.tenir(registre_numeros::seance, f);
    if (b.err == 0) {
        fic.cree = false;
        int err = 0;
        fic.fin_ecrite = taille_de(fic.fichier, err);
        fic.derniere_ligne.assign(tampon + 2, n);
    } else {
        // Its number may be in no file but the journal: never given again.
        fic.en_retard = true;
    }
}

}  // namespace

bilan_fiche ajout_fiche(fichier_fiches& fic, const char* carre, std::int16_t xcarre, std::int16_t ycarre,
                        rappels_fiche& rappels) {
    bilan_fiche b;
    if (!fic.fichier.ouvert() && fic.nom.empty()) {
        b.err = EBADF;
        return b;
    }
    if (!etiquette_valide(carre)) {
        b.err = EINVAL;
        return b;
    }
    b.err = verrouiller_au_nom(fic, b.changement, rappels);
    rappels.fin_d_attente();
    if (b.err != 0) return b;
    // One look at the file for all that is read of it before the journal's turn.
    systeme::etat_fichier e;
    b.err = systeme::etat(fic.fichier, e);
    if (b.err == 0) b.err = chercher_la_seance(fic, e, b);
    if (b.err == 0) b.err = lire_numeros_fiches(fic, e);
    if (b.err == 0) rappels.avant(fic);
    if (b.err == 0 && rappels.abandonne()) b.err = err_abandon;
    std::int16_t numero = 0;
    if (b.err == 0) b.err = numero_suivant(fic, carre, numero, &b);
    if (b.err == 0) {
        dire_les_absentes(fic, b);
        b.numero = numero;
        rappels.montrer_numero(numero);
        ecrire_la_fiche(fic, fiche_de(numero, xcarre, ycarre, carre), b);
        if (b.sort != sort_fiche::non_enregistree) rappels.apres(b);
    }
    deverrouiller(fic);
    return b;
}

bilan_fiche ajout_fiche(fichier_fiches& fic, const char* carre, std::int16_t xcarre, std::int16_t ycarre) {
    struct : rappels_fiche {
    } aucun;
    return ajout_fiche(fic, carre, xcarre, ycarre, aucun);
}
