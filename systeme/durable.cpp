// Durable appends, the regular file at a name and the wait for a lock.

#include "systeme/durable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Appends bytes through a replaceable table of calls, and reads the ends of files back to tell
// whether earlier writes or readings still hold. An append goes through ajouter_tout, then the
// sync, and is cut back when either fails. For a file that grows, noter_lecture stores its
// identity, an offset and the bytes before it in a lecture_suivie; reprise_lecture later checks
// these to go on or start over. Files are also opened and locked here, each failure being handed
// back to the caller.
const appels_fichier appels_systeme = {systeme::ajouter, systeme::synchroniser, systeme::tronquer};

int ajouter_tout(const appels_fichier& a, const systeme::fichier& f, const char* octets, std::size_t n,
                 std::size_t* ecrit) {
    std::size_t fait = 0;
    int err = 0;
    while (fait < n) {
        std::size_t k = 0;
        if ((err = a.ajouter(f, octets + fait, n - fait, k)) != 0) break;
        // A call that succeeds without taking a byte would repeat this loop forever, so it counts
        // as an I/O error.
        if (k == 0) {
            err = EIO;
            break;
        }
        fait += k;
    }
    if (ecrit != nullptr) *ecrit = fait;
    return err;
}

int ajouter_et_synchroniser(const appels_fichier& a, const systeme::fichier& f, const char* octets,
                            std::size_t n, std::int64_t taille, bool& incertaine) {
    incertaine = false;
    std::size_t ecrit = 0;
    int err = ajouter_tout(a, f, octets, n, &ecrit);
    if (err == 0) err = a.synchroniser(f);
    // With taille 100 and 40 of 60 bytes written before the disk fills, the file is cut back to
    // 100. The cut drops everything past taille, whoever wrote it, so taille must be the size just
    // before this append. err keeps the first failure, not the cut's.
    if (err != 0 && ecrit > 0 && taille >= 0 && a.tronquer(f, static_cast<std::uint64_t>(taille)) != 0)
        incertaine = true;
    return err;
}

const char* fin_de_ligne_manquante(const systeme::fichier& f, std::int64_t taille) {
    if (taille <= 0) return "";
    char dernier = 0;
    std::size_t lu = 0;
    if (const int err = systeme::lire_a(f, &dernier, 1, static_cast<std::uint64_t>(taille - 1), lu)) {
        errno = err;
        return nullptr;
    }
    // Reading nothing means the file shrank after taille was taken.
    if (lu == 0 || dernier == '\n') return "";
    return dernier == '\r' ? "\n" : "\r\n";  // a lone CR: its LF completes it
}

bool toujours_ecrit(const systeme::fichier& f, std::uint64_t fin, std::string_view ecrits) {
    if (fin == 0 || ecrits.empty() || !f.ouvert()) return true;
    systeme::etat_fichier e;
    if (systeme::etat(f, e) != 0) return true;
    return toujours_ecrit(f, e, fin, ecrits);
}

bool toujours_ecrit(const systeme::fichier& f, const systeme::etat_fichier& e, std::uint64_t fin,
                    std::string_view ecrits) {
    if (fin == 0 || ecrits.empty() || !f.ouvert()) return true;
    // Both tests come before the read: they keep fin - n from wrapping below zero.
    if (e.taille < fin || ecrits.size() > fin) return false;
    char lus[256];
    // For 300 bytes ending at 1000, n is 256: offsets 744 to 1000 are compared with ecrits from
    // its byte 44 on.
    const std::size_t n = std::min(ecrits.size(), sizeof lus);  // the last bytes tell
    std::size_t lu = 0;
    if (systeme::lire_a(f, lus, n, fin - n, lu) != 0) return true;
    return lu == n && std::string_view(lus, n) == ecrits.substr(ecrits.size() - n);
}

int toujours_au_nom(const systeme::fichier& f, const char* nom, bool& meme) {
    meme = false;
    systeme::etat_fichier au_nom, ouvert;
    if (const int err = systeme::etat_au_nom(f, nom, au_nom)) return err == ENOENT ? 0 : err;
    if (const int err = systeme::etat(f, ouvert)) return err;
    meme = au_nom.id == ouvert.id;
    return 0;
}

int reprise_lecture(const systeme::fichier& f, const lecture_suivie& s, std::uint64_t& debut,
                    std::uint64_t& taille, bool& entier) {
    systeme::etat_fichier e;
    if (const int err = systeme::etat(f, e)) return err;
    return reprise_lecture(f, e, s, debut, taille, entier);
}

int reprise_lecture(const systeme::fichier& f, const systeme::etat_fichier& e, const lecture_suivie& s,
                    std::uint64_t& debut, std::uint64_t& taille, bool& entier) {
    taille = e.taille;
    debut = 0;
    // Set for a whole reading first, so each early return of 0 below means starting over.
    entier = true;
    if (!s.faite || !(e.id == s.id) || e.taille < s.lu) return 0;
    char fin[sizeof s.fin];
    std::size_t lu = 0;
    if (s.longueur_fin > 0) {
        // With s.lu 500 and 32 bytes kept, this reads 468 to 500, which catches a file rewritten
        // in place under the same identity.
        if (const int err = systeme::lire_a(f, fin, s.longueur_fin, s.lu - s.longueur_fin, lu)) return err;
        if (lu != s.longueur_fin || std::memcmp(fin, s.fin, lu) != 0) return 0;
    }
    debut = s.lu;
    entier = false;
    return 0;
}

int noter_lecture(const systeme::fichier& f, lecture_suivie& s, std::uint64_t lu) {
    s.faite = false;
    systeme::etat_fichier e;
    if (const int err = systeme::etat(f, e)) return err;
    return noter_lecture(f, e.id, s, lu);
}

int noter_lecture(const systeme::fichier& f, const systeme::identite& id, lecture_suivie& s,
                  std::uint64_t lu) {
    // Cleared before s.fin is overwritten: if a read fails midway, reprise_lecture finds faite
    // false and reads the whole file.
    s.faite = false;
    // An lu of 10 keeps 10 bytes from offset 0; an lu of 0 keeps none, and reprise_lecture then
    // skips the comparison.
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(lu, sizeof s.fin));
    std::size_t n = 0;
    if (k > 0) {
        if (const int err = systeme::lire_a(f, s.fin, k, lu - k, n)) return err;
        if (n != k) return err_tronque;
    }
    s.longueur_fin = k;
    s.id = id;
    s.lu = lu;
    s.faite = true;
    return 0;
}

int synchroniser_repertoire(const char* nom) {
    return systeme::synchroniser_dossier_de(nom);
}

int ouvrir_fichier_ordinaire(const char* nom, systeme::ouverture o, systeme::fichier& f, bool& cree,
                             systeme::etat_fichier& e) {
    cree = false;
    if (nom == nullptr) return ENOENT;
    // Looked at before it is opened: opening a device can act on it.
    if (systeme::etat_nom(nom, e) == 0 && e.g != systeme::genre::fichier)
        return e.g == systeme::genre::dossier ? EISDIR : err_pas_un_fichier;
    if (const int err = systeme::ouvrir(nom, o, f, cree)) return err;
    // A FIFO put under that name since does not hold the program.
    int err = systeme::etat(f, e);
    if (err == 0 && e.g != systeme::genre::fichier)
        err = err_pas_un_fichier;
    else if (err == 0 && cree)
        err = synchroniser_repertoire(nom);
    if (err != 0) {
        // Nothing of a failed open is left behind.
        if (cree) (void)systeme::supprimer(nom);
        systeme::fermer(f);
        cree = false;
    }
    return err;
}

int verrouiller_en_attendant(const systeme::fichier& f, const char* nom, const attente_verrou& a) {
    if (!a.arret && !a.patienter) return systeme::verrouiller(f, systeme::verrou::exclusif, true);
    for (;;) {
        const int err = systeme::verrouiller(f, systeme::verrou::exclusif, false);
        // Success leaves here too: only a lock held elsewhere goes on to the wait.
        if (err != EWOULDBLOCK) return err;
        // Asked after a failed try, so a free lock is taken even when a stop is pending.
        if (a.arret && a.arret()) return err_arret;
        if (!a.patienter)
            systeme::patienter(5);
        else if (!a.patienter(nom))
            return err_abandon;
    }
}
