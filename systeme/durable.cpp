// Durable appends and the French words for what can go wrong with them.

#include "systeme/durable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>

#include "systeme/utf8.h"

const appels_fichier appels_systeme = {systeme::ajouter, systeme::synchroniser, systeme::tronquer};

int ajouter_et_synchroniser(const appels_fichier& a, const systeme::fichier& f, const char* octets,
                            std::size_t n, std::int64_t taille, bool& incertaine) {
    incertaine = false;
    std::size_t ecrit = 0;
    int err = 0;
    while (ecrit < n) {
        std::size_t k = 0;
        if ((err = a.ajouter(f, octets + ecrit, n - ecrit, k)) != 0) break;
        if (k == 0) {
            err = EIO;
            break;
        }
        // A short write is carried on; its remainder fails with the real
        // cause (disk full, quota, file size limit).
        ecrit += k;
    }
    if (err == 0) err = a.synchroniser(f);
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
    if (lu == 0 || dernier == '\n') return "";
    return dernier == '\r' ? "\n" : "\r\n";  // a lone CR: its LF completes it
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
    taille = e.taille;
    debut = 0;
    entier = true;
    if (!s.faite || !(e.id == s.id) || e.taille < s.lu) return 0;
    char fin[sizeof s.fin];
    std::size_t lu = 0;
    if (s.longueur_fin > 0) {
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
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(lu, sizeof s.fin));
    std::size_t n = 0;
    if (k > 0) {
        if (const int err = systeme::lire_a(f, s.fin, k, lu - k, n)) return err;
        if (n != k) return EIO;
    }
    s.longueur_fin = k;
    s.id = e.id;
    s.lu = lu;
    s.faite = true;
    return 0;
}

int synchroniser_repertoire(const char* nom) {
    return systeme::synchroniser_dossier_de(nom);
}

const char* raison_systeme(int err) {
    switch (err) {
    case 0:
        return "aucune erreur";
    case err_pas_un_fichier:
        return "ce n'est pas un fichier ordinaire";
    case err_arret:
        return "opération interrompue";
    case err_nom_instable:
        return "le fichier change sans cesse de nom";
    case err_carre_plein:
        return "carré plein (numéro 32767)";
    case err_abandon:
        return "abandonné (fichier verrouillé)";
    case EACCES:
    case EPERM:
        return "permission refusée";
    case ENOSPC:
        return "disque plein";
#ifdef EDQUOT
    case EDQUOT:
        return "quota disque dépassé";
#endif
    case EROFS:
        return "fichiers en lecture seule";
    case EIO:
        return "erreur d'entrée-sortie";
    case EISDIR:
        return "c'est un répertoire";
    case ENOTDIR:
        return "un élément du chemin n'est pas un répertoire";
    case ENOENT:
        return "fichier introuvable";
    case EMFILE:
    case ENFILE:
        return "trop de fichiers ouverts";
    case ENAMETOOLONG:
        return "nom de fichier trop long";
    case ELOOP:
        return "trop de liens symboliques";
    case EBADF:
        return "fichier non ouvert";
    case ETXTBSY:
        return "fichier occupé";
    case EFBIG:
        return "fichier trop grand";
    case EINVAL:
        return "valeur invalide";
    case ENOLCK:
        return "verrouillage impossible";
    case EWOULDBLOCK:
        return "fichier verrouillé par un autre programme";
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
        return "ressource momentanément indisponible";
#endif
    case EINTR:
        return "opération interrompue";
    case ENXIO:
    case ENODEV:
        return "périphérique absent";
#ifdef ESTALE
    case ESTALE:
        return "fichier réseau périmé";
#endif
    default: {
        // No French text of ours: the error's number, never the C
        // library's English.
        thread_local char general[64];
        std::snprintf(general, sizeof general, "erreur système n° %d", err);
        return general;
    }
    }
}

const char* raison_courte(int err) {
    switch (err) {
    case err_pas_un_fichier:
        return "pas un fichier";
    case err_nom_instable:
        return "nom instable";
    case err_carre_plein:
        return "carré plein";
    case err_abandon:
        return "abandonné";
    case ENOTDIR:
        return "chemin invalide";
    case ENAMETOOLONG:
        return "nom trop long";
    case ELOOP:
        return "trop de liens";
    case EROFS:
        return "lecture seule";
    case ENOLCK:
        return "verrou impossible";
    case EWOULDBLOCK:
        return "fichier verrouillé";
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
        return "indisponible";
#endif
    case EMFILE:
    case ENFILE:
        return "trop de fichiers";
#ifdef ESTALE
    case ESTALE:
        return "fichier périmé";
#endif
    default:
        break;
    }
    // Every other text is short already, but for a number we have no word for.
    const char* longue = raison_systeme(err);
    if (utf8::caracteres(longue) <= 20) return longue;
    thread_local char general[32];
    std::snprintf(general, sizeof general, "erreur n° %d", err);
    return general;
}
