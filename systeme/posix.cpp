// The system seam on Linux and other POSIX systems.

#include "systeme/systeme.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace systeme {

namespace {

// The handle is stored wider than a descriptor; -1 stays -1, which the system calls refuse with
// EBADF.
int fd_de(const fichier& f) {
    return static_cast<int>(f.poignee);
}

// Shared by etat and etat_nom, so that identities taken from a descriptor and from a name can be
// compared.
void remplir(const struct stat& st, etat_fichier& e) {
    e.g = S_ISREG(st.st_mode) ? genre::fichier : S_ISDIR(st.st_mode) ? genre::dossier : genre::autre;
    e.taille = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    e.id.volume = static_cast<std::uint64_t>(st.st_dev);
    e.id.index = static_cast<std::uint64_t>(st.st_ino);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes, so a file of 1 MiB holding no more than that is `creux`.
    e.creux = static_cast<std::uint64_t>(st.st_blocks) * 512 < e.taille;
}

// Must come before every cast to off_t, where a larger value would turn into a negative offset.
bool hors_portee(std::uint64_t pos) {
    return pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

// lseek also moves the descriptor's offset, from which lire goes on reading. lire_a gives its own
// offset, and appends go to the end, so neither depends on it.
int chercher(const fichier& f, std::uint64_t pos, int ou, std::uint64_t& debut) {
    if (hors_portee(pos)) return ENXIO;
    const off_t r = lseek(fd_de(f), static_cast<off_t>(pos), ou);
    if (r < 0) return errno;
    debut = static_cast<std::uint64_t>(r);
    return 0;
}

}  // namespace

// O_EXCL is what makes `cree` reliable: creation and the check for an existing name are a single
// step. For creer_si_absent, EEXIST leads to a plain open, and ENOENT from that one leads back to
// creation, at most 16 times.
int ouvrir(const char* nom, ouverture o, fichier& f, bool& cree) {
    cree = false;
    if (nom == nullptr) return EINVAL;
    // O_NONBLOCK: a FIFO put under the name must not hold the program.
    const int base = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int acces = o == ouverture::lecture ? O_RDONLY : O_RDWR | O_APPEND;
    int fd = -1;
    for (int essai = 0; fd < 0 && essai < 16; ++essai) {
        if (o == ouverture::nouveau || o == ouverture::creer_si_absent) {
            fd = open(nom, base | acces | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                cree = true;
                break;
            }
            if (o == ouverture::nouveau || errno != EEXIST) return errno;
        }
        fd = open(nom, base | acces);
        // Removed between the two opens: created again.
        if (fd < 0 && !(errno == ENOENT && o == ouverture::creer_si_absent)) return errno;
    }
    // The name came and went at every try. A symbolic link to nothing ends here too: O_EXCL finds
    // it taken, the plain open finds no file.
    if (fd < 0) return EAGAIN;
    // A regular file is waited for like any other from now on.
    struct stat st;
    // F_SETFL replaces the status flags as a whole, so O_APPEND is given again while O_NONBLOCK
    // goes. Without it, writes would land at the current offset. A FIFO or device keeps
    // O_NONBLOCK, which lire allows for.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)fcntl(fd, F_SETFL, acces & O_APPEND);
    f.poignee = fd;
    f.ajout = o != ouverture::lecture;
    return 0;
}

// Resetting the handle makes a second call harmless; otherwise it could close a descriptor number
// reused meanwhile.
void fermer(fichier& f) {
    if (f.ouvert()) close(fd_de(f));
    f.poignee = -1;
    f.ajout = false;
}

int etat(const fichier& f, etat_fichier& e) {
    struct stat st;
    if (fstat(fd_de(f), &st) != 0) return errno;
    remplir(st, e);
    return 0;
}

int etat_nom(const char* nom, etat_fichier& e) {
    struct stat st;
    if (stat(nom, &st) != 0) return errno;
    remplir(st, e);
    return 0;
}

namespace {

// A file with several hard links counts as deleted only once the last is gone. If fstat fails the
// answer is false, and etat_au_nom goes on to look at the name.
bool sans_nom(const fichier& f) {
    struct stat st;
    return fstat(fd_de(f), &st) == 0 && st.st_nlink == 0;
}

}  // namespace

bool (*supprime_pendant_ouverture)(const fichier& f) = sans_nom;

namespace {

bool sans_verrous(int e) {
    return e == ENOLCK || e == EOPNOTSUPP || e == EINVAL;
}

}  // namespace

// The lock is taken of both kinds, since another program may ask either:
// flock, and a POSIX record lock on the whole file, as lockf and
// LibreOffice take. The record lock is an open file description's (OFD),
// not the process's: a process's record lock goes as soon as any of its
// descriptors of the file is closed, and the program reads ESSAI.CSV
// through a descriptor of its own while it holds the journal's lock. An
// OFD lock also excludes another description in this very process, as
// flock does. Where there are no OFD locks (BSD systems, whose flock is
// already seen by record locks; a Linux before 3.15), flock alone.
namespace {

int prendre_flock(int fd, verrou v, bool attendre) {
    const int op = (v == verrou::exclusif ? LOCK_EX : LOCK_SH) | (attendre ? 0 : LOCK_NB);
    while (flock(fd, op) != 0) {
        if (sans_verrous(errno)) return 0;
        if (errno != EINTR) return errno;
    }
    return 0;
}

int prendre_fcntl(int fd, short type, bool attendre) {
#ifdef F_OFD_SETLK
    struct flock l {};  // l_pid must be 0; l_len 0 is the whole file, as it grows
    l.l_type = type;
    l.l_whence = SEEK_SET;
    while (fcntl(fd, attendre ? F_OFD_SETLKW : F_OFD_SETLK, &l) != 0) {
        if (sans_verrous(errno)) return 0;
        if (errno == EACCES || errno == EAGAIN) return EWOULDBLOCK;
        if (errno != EINTR) return errno;
    }
#else
    (void)fd, (void)type, (void)attendre;
#endif
    return 0;
}

}  // namespace

int verrouiller(const fichier& f, verrou v, bool attendre) {
    if (const int err = prendre_flock(fd_de(f), v, attendre)) return err;
    const int err = prendre_fcntl(fd_de(f), v == verrou::exclusif ? F_WRLCK : F_RDLCK, attendre);
    // Half a lock is none: the other kind is let go too.
    if (err != 0) (void)flock(fd_de(f), LOCK_UN);
    return err;
}

void deverrouiller(const fichier& f) {
    (void)prendre_fcntl(fd_de(f), F_UNLCK, false);
    (void)flock(fd_de(f), LOCK_UN);
}

// pread leaves the descriptor's offset alone, so these reads can be mixed with lire or made from
// several threads on one file.
int lire_a(const fichier& f, void* dst, std::size_t n, std::uint64_t pos, std::size_t& lu) {
    lu = 0;
    if (hors_portee(pos)) return EFBIG;
    ssize_t k;
    do {
        k = pread(fd_de(f), dst, n, static_cast<off_t>(pos));
    } while (k < 0 && errno == EINTR);
    if (k < 0) return errno;
    lu = static_cast<std::size_t>(k);
    return 0;
}

int lire(const fichier& f, void* dst, std::size_t n, std::size_t& lu) {
    lu = 0;
    for (;;) {
        // A FIFO is opened without waiting: here is where its writer is
        // waited for (Linux tells no end until one has come and gone).
        pollfd p{fd_de(f), POLLIN, 0};
        // poll also returns when the writer has closed its end; read then gives 0 bytes, which is
        // the end.
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        const ssize_t k = read(fd_de(f), dst, n);
        if (k >= 0) {
            lu = static_cast<std::size_t>(k);
            return 0;
        }
        // EAGAIN means that poll woke but nothing was left to read: back to waiting, not an error.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    }
}

// A single write, placed at the end by the O_APPEND of ouvrir. A short count is returned as
// success; going on with the rest is left to the caller, as ajouter_et_synchroniser does.
int ajouter(const fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) {
    ecrit = 0;
    ssize_t k;
    do {
        k = write(fd_de(f), octets, n);
    } while (k < 0 && errno == EINTR);
    if (k < 0) return errno;
    ecrit = static_cast<std::size_t>(k);
    return 0;
}

int synchroniser(const fichier& f) {
    while (fdatasync(fd_de(f)) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int tronquer(const fichier& f, std::uint64_t taille) {
    if (hors_portee(taille)) return EFBIG;
    while (ftruncate(fd_de(f), static_cast<off_t>(taille)) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int donnee_suivante(const fichier& f, std::uint64_t pos, std::uint64_t& debut) {
    return chercher(f, pos, SEEK_DATA, debut);
}

int trou_suivant(const fichier& f, std::uint64_t pos, std::uint64_t& debut) {
    return chercher(f, pos, SEEK_HOLE, debut);
}

int synchroniser_dossier_de(const char* nom) {
    if (nom == nullptr) return EINVAL;
    // The directory is what stands before the last slash: "a" gives ".", "d/a" gives "d", and "/a"
    // keeps its slash to give "/" rather than an empty name.
    std::string rep = ".";
    if (const char* barre = std::strrchr(nom, '/'))
        rep.assign(nom, barre == nom ? 1 : static_cast<std::size_t>(barre - nom));
    const int dfd = open(rep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno;
    int err = 0;
    while (fsync(dfd) != 0) {
        // EINVAL: a directory that cannot be synced, nothing to do.
        if (errno != EINTR) {
            err = errno == EINVAL ? 0 : errno;
            break;
        }
    }
    close(dfd);
    return err;
}

int supprimer(const char* nom) {
    return unlink(nom) == 0 ? 0 : errno;
}

int renommer(const char* de, const char* vers) {
    return std::rename(de, vers) == 0 ? 0 : errno;
}

int derniere_erreur() {
    return errno;
}

int nom_machine(std::string& nom) {
    // One byte more than gethostname is told of stays zero, so a name cut short without its NUL
    // still ends.
    char texte[HOST_NAME_MAX + 2] = {};
    if (gethostname(texte, sizeof texte - 1) != 0) return errno;
    if (texte[0] == '\0') return ENOENT;
    nom = texte;
    return 0;
}

int heure_locale(std::time_t t, std::tm& tm, long& decalage) {
    // The caller takes 0 for success, so a failure that leaves errno at 0 is given a value.
    if (localtime_r(&t, &tm) == nullptr) return errno != 0 ? errno : EOVERFLOW;
    decalage = tm.tm_gmtoff;
    return 0;
}

int changer_dossier(const char* chemin) {
    return chdir(chemin) == 0 ? 0 : errno;
}

int octets_aleatoires(void* dst, std::size_t n) {
    auto* p = static_cast<unsigned char*>(dst);
    while (n > 0) {
        // getrandom may give fewer bytes than asked, hence the moving pointer. On an error `dst`
        // may be partly filled.
        const ssize_t k = getrandom(p, n, 0);
        if (k < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return 0;
}

void patienter(int millisecondes) {
    // usleep counts in microseconds (50 becomes 50000), and a signal can end the wait early.
    if (millisecondes > 0) usleep(static_cast<useconds_t>(millisecondes) * 1000);
}

void arguments(int argc, char** argv, std::vector<std::string>& mots) {
    mots.assign(argv, argv + (argc > 0 ? argc : 0));
}

bool entree_sortie_terminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

bool flux_terminal(std::FILE* flux) {
    return isatty(fileno(flux));
}

void preparer_processus() {
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

bool jamais_a_soi() {
    return false;
}

}  // namespace

bool (*console_a_soi)() = jamais_a_soi;

void attendre_une_touche() {}

int ecrire_texte(std::FILE* flux, std::string_view texte) {
    // Cleared so that an older error is not taken for this one. The flush belongs to the test, as
    // a buffered write may fail only there.
    errno = 0;
    if (std::fwrite(texte.data(), 1, texte.size(), flux) == texte.size() && std::fflush(flux) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

int sortie_en_octets(std::FILE*) {
    return 0;
}

// --- stop requests -------------------------------------------------------------

namespace {

// Every signal that ends a program by default but for the faults: a
// terminal program must give the terminal back whichever comes.
constexpr int signaux_arret[] = {
    SIGTERM,   SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Entry i is the former action of signaux_arret[i], filled by ecouter_arrets and put back by
// rendre_arrets.
struct sigaction anciens[std::size(signaux_arret)];
// Read by the threads of a split reading too: an atomic a handler may set.
std::atomic<int> arret_recu{0};
// An atomic built on a lock could block for ever in a handler that interrupted the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free);
// Read end, then write end. A read end of -1 also means that stops are not listened to.
int tube[2] = {-1, -1};

// The number is stored before the byte is written, so whoever the pipe wakes finds it. A full pipe
// makes the write fail, which does no harm: it is readable already. errno is put back for the code
// that was interrupted.
extern "C" void systeme_sur_arret(int sig) {
    arret_recu = sig;
    const int e = errno;
    const char c = 0;
    [[maybe_unused]] const ssize_t k = write(tube[1], &c, 1);
    errno = e;
}

}  // namespace

int ecouter_arrets() {
    // A second call must not go on: it would save our own handler in `anciens` and lose the former
    // actions.
    if (tube[0] >= 0) return 0;
    // The pipe comes before the handlers, which write to it. Non-blocking, it can hold up neither
    // the handler nor the emptying in oublier_arret.
    if (pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
    arret_recu = 0;
    for (std::size_t i = 0; i < std::size(signaux_arret); ++i) {
        struct sigaction sa {};
        sa.sa_handler = systeme_sur_arret;
        sigemptyset(&sa.sa_mask);
        // Interrupted calls such as a blocking read are resumed, so a wait learns of the stop
        // through the pipe. poll is not resumed, hence the EINTR test in lire.
        sa.sa_flags = SA_RESTART;
        sigaction(signaux_arret[i], &sa, &anciens[i]);
    }
    return 0;
}

// The former actions go back before the pipe is closed, so that our handler does not write to a
// closed descriptor. `arret_recu` is kept: arret_demande still answers afterwards.
void rendre_arrets() {
    if (tube[0] < 0) return;
    for (std::size_t i = 0; i < std::size(signaux_arret); ++i)
        sigaction(signaux_arret[i], &anciens[i], nullptr);
    close(tube[0]);
    close(tube[1]);
    tube[0] = tube[1] = -1;
}

int arret_demande() {
    return arret_recu.load();
}

void oublier_arret() {
    arret_recu = 0;
    char vide[64];
    if (tube[0] >= 0) {
        // Empties the pipe until read finds nothing; a byte left behind would wake the next wait
        // at once.
        while (read(tube[0], vide, sizeof vide) > 0) {
        }
    }
}

std::intptr_t reveil_arret() {
    return tube[0];
}

}  // namespace systeme
