// The record file: one line per find, "%3d,\t%3d,\t%3d,\t%6s" CR LF, appended
// whole and synced, and read back from its end to number the next find.

#include "survey/fiches_lecture.h"
#include "survey/survey.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fiches_lecture {

namespace {

// Whitespace as scanf skips it in the C locale.
bool blanc(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void sauter_blancs(const char* l, std::size_t n, std::size_t& i) {
    while (i < n && blanc(l[i])) ++i;
}

// A decimal number with an optional sign, as %d reads it, that must fit 16 bits.
bool lire_nombre(const char* l, std::size_t n, std::size_t& i, std::int16_t& out) {
    sauter_blancs(l, n, i);
    bool negatif = false;
    if (i < n && (l[i] == '+' || l[i] == '-')) {
        negatif = l[i] == '-';
        ++i;
    }
    const std::size_t debut = i;
    long v = 0;
    while (i < n && l[i] >= '0' && l[i] <= '9') {
        v = std::min(v * 10 + (l[i] - '0'), 100000L);  // saturates: any overflow is out of range
        ++i;
    }
    if (i == debut) return false;
    if (negatif) v = -v;
    if (v < INT16_MIN || v > INT16_MAX) return false;
    out = static_cast<std::int16_t>(v);
    return true;
}

bool virgule(const char* l, std::size_t n, std::size_t& i) {
    if (i >= n || l[i] != ',') return false;
    ++i;
    return true;
}

// The line [l, l + n) is a record labelled `carre` (of length lc): the cheap
// test on the line's last token first, the full reading only when it passes.
bool correspond(const char* l, std::size_t n, const char* carre, std::size_t lc, std::int16_t& numero2) {
    if (n > longueur_ligne_max) return false;
    std::size_t e = n;
    while (e > 0 && blanc(l[e - 1])) --e;
    if (e <= lc) return false;
    if (std::memcmp(l + e - lc, carre, lc) != 0) return false;
    const char avant = l[e - lc - 1];
    if (avant != ',' && !blanc(avant)) return false;
    fiche_lue f;
    if (!lire_fiche(l, n, f) || f.longueur_carre != lc || std::memcmp(f.carre, carre, lc) != 0) {
        return false;
    }
    numero2 = f.numero;
    return true;
}

int resultat(bool trouve, std::int16_t numero2, std::int16_t& numero) {
    if (!trouve) {
        numero = 1;
        return 0;
    }
    if (numero2 == INT16_MAX) return EOVERFLOW;
    numero = static_cast<std::int16_t>(numero2 + 1);
    return 0;
}

// Fills [dst, dst + n) from offset pos; 0 or an errno value.
int lire_tout(const source& src, char* dst, std::size_t n, std::uint64_t pos) {
    while (n > 0) {
        const long lu = src.lire(src.ctx, dst, n, pos);
        if (lu < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (lu == 0) return EIO;  // the file was cut short while being read
        dst += lu;
        n -= static_cast<std::size_t>(lu);
        pos += static_cast<std::uint64_t>(lu);
    }
    return 0;
}

long lire_tampon(void* ctx, char* dst, std::size_t n, std::uint64_t pos) {
    const auto* t = static_cast<const std::pair<const char*, std::size_t>*>(ctx);
    if (pos >= t->second) return 0;
    const std::size_t k = std::min(n, static_cast<std::size_t>(t->second - pos));
    std::memcpy(dst, t->first + pos, k);
    return static_cast<long>(k);
}

long lire_fd(void* ctx, char* dst, std::size_t n, std::uint64_t pos) {
    if (pos > static_cast<std::uint64_t>(LLONG_MAX)) {
        errno = EFBIG;
        return -1;
    }
    return pread(*static_cast<const int*>(ctx), dst, n, static_cast<off_t>(pos));
}

}  // namespace

bool lire_fiche(const char* l, std::size_t n, fiche_lue& f) {
    std::size_t i = 0;
    // The program never writes a number below 0: such a line is a hand edit.
    if (!lire_nombre(l, n, i, f.numero) || f.numero < 0 || !virgule(l, n, i) ||
        !lire_nombre(l, n, i, f.xcarre) || !virgule(l, n, i) || !lire_nombre(l, n, i, f.ycarre) ||
        !virgule(l, n, i)) {
        return false;
    }
    sauter_blancs(l, n, i);
    const std::size_t debut = i;
    while (i < n && !blanc(l[i]) && l[i] != '\0') ++i;
    const std::size_t lc = i - debut;
    if (lc == 0 || lc > longueur_carre_max) return false;
    sauter_blancs(l, n, i);
    if (i != n) return false;
    std::memcpy(f.carre, l + debut, lc);
    f.carre[lc] = '\0';
    f.longueur_carre = lc;
    return true;
}

int numero_suivant_source(const source& src, const char* carre, std::int16_t& numero,
                          std::size_t taille_bloc) {
    if (carre == nullptr || taille_bloc == 0 || taille_bloc > taille_bloc_fichier) return EINVAL;
    const std::size_t lc = strnlen(carre, longueur_carre_max + 1);
    if (lc == 0 || lc > longueur_carre_max) return resultat(false, 0, numero);

    // Each block is read just in front of `queue`, which holds the start of
    // the line the previous (later) block began with, so a line that crosses
    // a block boundary lies whole in the buffer. A line found longer than
    // longueur_ligne_max is dropped as it goes (`trop_long`).
    static_assert(taille_bloc_fichier > longueur_ligne_max);
    char tampon[taille_bloc_fichier + longueur_ligne_max];
    char* const queue = tampon + taille_bloc;
    std::size_t longueur_queue = 0;
    bool trop_long = false;
    std::int16_t numero2 = 0;

    std::uint64_t pos = src.taille;
    while (pos > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(taille_bloc, pos));
        pos -= n;
        char* const bloc = queue - n;
        if (const int err = lire_tout(src, bloc, n, pos)) return err;

        char* fin_ligne = queue + longueur_queue;  // end of the line being assembled
        char* limite = queue;                      // line ends are looked for before this
        for (;;) {
            void* const p = memrchr(bloc, '\n', static_cast<std::size_t>(limite - bloc));
            if (p == nullptr) break;
            char* const lf = static_cast<char*>(p);
            if (!trop_long &&
                correspond(lf + 1, static_cast<std::size_t>(fin_ligne - lf - 1), carre, lc, numero2)) {
                return resultat(true, numero2, numero);
            }
            trop_long = false;
            fin_ligne = lf;
            limite = lf;
        }
        // The block's first bytes continue a line that started further back.
        const std::size_t reste = static_cast<std::size_t>(fin_ligne - bloc);
        if (trop_long || reste > longueur_ligne_max) {
            trop_long = true;
            longueur_queue = 0;
        } else {
            std::memmove(queue, bloc, reste);
            longueur_queue = reste;
        }
    }
    // The file's first line.
    const bool trouve = !trop_long && correspond(queue, longueur_queue, carre, lc, numero2);
    return resultat(trouve, numero2, numero);
}

int numero_suivant_tampon(const char* data, std::size_t n, const char* carre, std::int16_t& numero,
                          std::size_t taille_bloc) {
    std::pair<const char*, std::size_t> t{data, n};
    return numero_suivant_source(source{lire_tampon, &t, n}, carre, numero, taille_bloc);
}

}  // namespace fiches_lecture

namespace {

// Makes the directory entry of a file just created durable.
int synchroniser_repertoire(const char* nom) {
    char rep[PATH_MAX];
    const char* barre = std::strrchr(nom, '/');
    if (barre == nullptr) {
        std::strcpy(rep, ".");
    } else if (barre == nom) {
        std::strcpy(rep, "/");
    } else {
        const std::size_t k = static_cast<std::size_t>(barre - nom);
        if (k >= sizeof rep) return ENAMETOOLONG;
        std::memcpy(rep, nom, k);
        rep[k] = '\0';
    }
    const int dfd = open(rep, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno;
    int err = 0;
    if (fsync(dfd) != 0 && errno != EINVAL) err = errno;  // EINVAL: cannot be synced, nothing to do
    close(dfd);
    return err;
}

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

// Where the file system has no locks (some network mounts), the record is
// still appended in a single write.
int verrouiller(int fd, int op) {
    while (flock(fd, op) != 0) {
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Writes the record under the exclusive lock, then syncs it: ends a last
// line left without its line end first, in the same write. On failure
// (sync included) the bytes already written are cut off again, so that no
// partial record stays behind and a find said to be not recorded is not in
// the file.
int ecrire_fiche(int fd, char* ligne, std::size_t n) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    const off_t taille = st.st_size;
    if (S_ISREG(st.st_mode) && taille > 0) {
        char dernier;
        ssize_t lu;
        do {
            lu = pread(fd, &dernier, 1, taille - 1);
        } while (lu < 0 && errno == EINTR);
        if (lu < 0) return errno;
        if (lu == 1 && dernier != '\n') {
            ligne -= 2;
            ligne[0] = '\r';
            ligne[1] = '\n';
            n += 2;
        }
    }
    std::size_t ecrit = 0;
    int err = 0;
    while (ecrit < n) {
        const ssize_t k = write(fd, ligne + ecrit, n - ecrit);
        if (k < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (k == 0) {
            err = EIO;
            break;
        }
        // A short write is carried on under the lock; its remainder fails
        // with the real cause (disk full, quota, file size limit).
        ecrit += static_cast<std::size_t>(k);
    }
    while (err == 0 && fdatasync(fd) != 0) {
        if (errno != EINTR) err = errno;
    }
    if (err != 0 && ecrit > 0 && S_ISREG(st.st_mode)) {
        if (ftruncate(fd, taille) != 0) {
            // Nothing more can be done: the next record starts on a line of its own.
        }
    }
    return err;
}

}  // namespace

int ouvrir_fiches(fichier_fiches& fic, const char* nom) {
    if (nom == nullptr) return EINVAL;
    fermer_fiches(fic);
    constexpr int mode = O_RDWR | O_APPEND | O_CLOEXEC;
    int fd = open(nom, mode | O_CREAT | O_EXCL, 0666);
    const bool cree = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open(nom, mode | O_CREAT, 0666);
    if (fd < 0) return errno;
    if (cree) {
        if (const int err = synchroniser_repertoire(nom)) {
            close(fd);
            return err;
        }
    }
    fic.fd = fd;
    return 0;
}

void fermer_fiches(fichier_fiches& fic) {
    if (fic.fd >= 0) close(fic.fd);
    fic.fd = -1;
}

int numero_suivant(fichier_fiches& fic, const char* carre, std::int16_t& numero) {
    if (fic.fd < 0) return EBADF;
    struct stat st;
    if (fstat(fic.fd, &st) != 0) return errno;
    const std::uint64_t taille = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    int fd = fic.fd;
    return fiches_lecture::numero_suivant_source(fiches_lecture::source{fiches_lecture::lire_fd, &fd, taille},
                                                 carre, numero, fiches_lecture::taille_bloc_fichier);
}

int ajout_fiche(fichier_fiches& fic, std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre,
                const char* carre) {
    if (fic.fd < 0) return EBADF;
    if (numero < 1 || !etiquette_valide(carre)) return EINVAL;

    // Two bytes in front for the line end of a last line that lacks it.
    char tampon[2 + 3 * 8 + longueur_carre_max + 8];
    char* const ligne = tampon + 2;
    const int n =
        std::snprintf(ligne, sizeof tampon - 2, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, xcarre, ycarre, carre);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof tampon - 2) return EINVAL;

    if (const int err = verrouiller(fic.fd, LOCK_EX)) return err;
    const int err = ecrire_fiche(fic.fd, ligne, static_cast<std::size_t>(n));
    (void)verrouiller(fic.fd, LOCK_UN);
    return err;
}

const char* raison_systeme(int err) {
    switch (err) {
    case 0:
        return "aucune erreur";
    case EACCES:
    case EPERM:
        return "permission refusée";
    case ENOSPC:
        return "disque plein";
    case EDQUOT:
        return "quota disque dépassé";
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
    case EOVERFLOW:
        return "carré plein (numéro 32767)";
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
    case EINTR:
        return "opération interrompue";
    default:
        return std::strerror(err);
    }
}
