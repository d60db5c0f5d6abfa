// The French words for every outcome, from one table: the program's own
// outcomes, then the errno values the seam gives (on Windows too, mapped in
// windows.cpp), in words a digger takes in at once.

#include "systeme/issue.h"

#include <cerrno>
#include <cstdio>
#include <iterator>

namespace {

constexpr raison table[] = {
#define ISSUE_RAISON(nom, valeur, longue, courte) {err_##nom, longue, courte},
    ISSUES(ISSUE_RAISON)
#undef ISSUE_RAISON
    // The system's, as the seam gives them.
    {0, "aucune erreur", "aucune erreur"},
    {EACCES, "permission refusée", "permission refusée"},
    {EPERM, "permission refusée", "permission refusée"},
    {ENOSPC, "disque plein", "disque plein"},
#ifdef EDQUOT
    {EDQUOT, "quota disque dépassé", "quota dépassé"},
#endif
    {EROFS, "fichiers en lecture seule", "lecture seule"},
    {EIO, "erreur d'entrée-sortie", "erreur d'E/S"},
    {EISDIR, "c'est un répertoire", "c'est un répertoire"},
    {ENOTDIR, "un élément du chemin n'est pas un répertoire", "chemin invalide"},
    {ENOENT, "fichier introuvable", "fichier introuvable"},
    {EMFILE, "trop de fichiers ouverts", "trop de fichiers"},
    {ENFILE, "trop de fichiers ouverts", "trop de fichiers"},
    {ENAMETOOLONG, "nom de fichier trop long", "nom trop long"},
    {ELOOP, "trop de liens symboliques", "trop de liens"},
    {EBADF, "fichier non ouvert", "fichier non ouvert"},
    {ETXTBSY, "fichier occupé", "fichier occupé"},
    {EFBIG, "fichier trop grand", "fichier trop grand"},
    {EINVAL, "valeur invalide", "valeur invalide"},
    {ENOLCK, "verrouillage impossible", "verrou impossible"},
    {EWOULDBLOCK, "fichier verrouillé par un autre programme", "fichier verrouillé"},
#if EAGAIN != EWOULDBLOCK
    {EAGAIN, "ressource momentanément indisponible", "indisponible"},
#endif
    {EINTR, "opération interrompue", "interrompu"},
    {ENXIO, "périphérique absent", "périphérique absent"},
    {ENODEV, "périphérique absent", "périphérique absent"},
#ifdef ESTALE
    {ESTALE, "fichier réseau périmé", "fichier périmé"},
#endif
};

const raison* trouver(int err) {
    for (const raison& r : table)
        if (r.valeur == err) return &r;
    return nullptr;
}

}  // namespace

table_raisons raisons() {
    return {table, std::size(table)};
}

const char* raison_systeme(int err) {
    if (const raison* r = trouver(err)) return r->longue;
    // No French words of ours: its number, never the C library's English.
    thread_local char general[64];
    std::snprintf(general, sizeof general, "erreur système n° %d", err);
    return general;
}

const char* raison_courte(int err) {
    if (const raison* r = trouver(err)) return r->courte;
    thread_local char general[32];
    std::snprintf(general, sizeof general, "erreur n° %d", err);
    return general;
}
