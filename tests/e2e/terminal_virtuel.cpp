/*
 * Starts a program on a pseudo-terminal and feeds each byte it writes to libvterm, so that a test
 * can query the resulting screen. The constructor builds the emulator first, then forks. After
 * that nothing is read in the background: the waiting methods call pomper, which drains the master
 * side into recu_ and the emulator and then polls for the child's end. What the program drew is
 * visible only after a wait. Keys go the other way, through libvterm's output callback to envoyer.
 * The end comes in two halves, sortie_close_ for output and fini_ for exit status; attendre_fin
 * needs both.
 */
#include "tests/e2e/terminal_virtuel.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "systeme/utf8.h"

extern char** environ;

namespace e2e {

std::string en_utf8(char32_t u) {
    std::string s;
    utf8::ajouter(u, s);
    return s;
}

namespace {

std::string dossier_temporaire() {
    std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-e2e-XXXXXX").string();
    if (mkdtemp(modele.data()) == nullptr)
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    return modele;
}

// Matches by prefix: "LC_" carries no equals sign and so covers each locale category, while
// "LANG=" does not match "LANGUAGE=", which needs its own entry.
bool variable_a_remplacer(std::string_view v) {
    for (std::string_view p : {"TERM=", "LANG=", "LC_", "LOCPATH=", "LINES=", "COLUMNS=", "LANGUAGE="}) {
        if (v.substr(0, p.size()) == p) return true;
    }
    return false;
}

}  // namespace

terminal_virtuel::terminal_virtuel(const lancement& l) : lignes_(l.lignes), colonnes_(l.colonnes) {
    vt_ = vterm_new(lignes_, colonnes_);
    vterm_set_utf8(vt_, 1);
    ecran_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(ecran_, 1);
    // libvterm keeps the pointer to this table and does not copy it, so the table has to outlive
    // the constructor. Instances can share it, as `this` is passed separately.
    static const VTermScreenCallbacks rappels = [] {
        VTermScreenCallbacks r{};
        r.settermprop = &terminal_virtuel::sur_propriete;
        return r;
    }();
    vterm_screen_set_callbacks(ecran_, &rappels, this);
    vterm_output_set_callback(vt_, &terminal_virtuel::sur_sortie, this);
    vterm_screen_reset(ecran_, 1);
    if (!l.avant.empty()) vterm_input_write(vt_, l.avant.data(), l.avant.size());

    garder_dossier_ = !l.dossier.empty();
    dossier_ = garder_dossier_ ? l.dossier : dossier_temporaire();

    // Everything the child needs is built before fork.
    std::vector<std::string> args{l.programme};
    args.insert(args.end(), l.arguments.begin(), l.arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!variable_a_remplacer(*e)) env.emplace_back(*e);
    }
    env.push_back("TERM=" + l.term);
    if (!l.locale.empty()) env.push_back("LC_ALL=" + l.locale);
    env.insert(env.end(), l.variables.begin(), l.variables.end());
#ifdef SUPPRESSIONS_LSAN
    // Sanitizer builds: a leak of ncurses' own on one error path.
    if (std::getenv("LSAN_OPTIONS") == nullptr) env.push_back("LSAN_OPTIONS=suppressions=" SUPPRESSIONS_LSAN);
#endif
    // The pointers reach into the strings' own buffers, so they are taken after the last
    // push_back: a vector that grew later would move short strings and leave argv or envp
    // dangling.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The job's pid, from the parent that runs it, when run as a job.
    int tube_pid[2] = {-1, -1};
    if (l.comme_un_travail && pipe2(tube_pid, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(lignes_);
    ws.ws_col = static_cast<unsigned short>(colonnes_);
    pid_ = forkpty(&maitre_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
    if (pid_ == 0 && l.comme_un_travail) {
        // What a shell does: the job in a group of its own, made the
        // terminal's foreground group before it starts.
        int depart[2];
        if (pipe(depart) != 0) _exit(126);
        const pid_t travail = fork();
        if (travail < 0) _exit(126);
        if (travail > 0) {
            // Both sides call setpgid, here and in the job, so the group exists whichever process
            // runs first; tcsetpgrp would fail on a group not yet made.
            setpgid(travail, travail);
            tcsetpgrp(STDOUT_FILENO, travail);
            // Closing both ends is the start signal: with the job's own copy of depart[1] closed
            // too, its one-byte read meets end of file and it goes on to execve.
            close(depart[0]);
            close(depart[1]);
            [[maybe_unused]] ssize_t k = write(tube_pid[1], &travail, sizeof travail);
            int s = 0;
            while (waitpid(travail, &s, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(s)) _exit(WEXITSTATUS(s));
            // Dies of the job's own signal, so that waitpid on pid_ reports the signal that ended
            // the program; the 128 + n exit is left for a signal that does not kill this process.
            signal(WTERMSIG(s), SIG_DFL);
            kill(getpid(), WTERMSIG(s));
            _exit(128 + WTERMSIG(s));
        }
        setpgid(0, 0);
        close(depart[1]);
        char c;
        [[maybe_unused]] ssize_t k = read(depart[0], &c, 1);  // ends when the parent is done
        close(depart[0]);
    }
    if (pid_ == 0) {
        const rlimit pas_de_core{0, 0};  // the fatal-signal tests need no core files
        setrlimit(RLIMIT_CORE, &pas_de_core);
        if (chdir(dossier_.c_str()) != 0) _exit(126);
        if (!l.entree_terminal) {
            const int nul = open("/dev/null", O_RDONLY);
            if (nul < 0 || dup2(nul, STDIN_FILENO) < 0) _exit(126);
            close(nul);
        }
        // O_NONBLOCK belongs to the open file description, which forkpty shares among the standard
        // descriptors, so standard error becomes non-blocking as well.
        if (l.non_bloquant && fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) != 0)
            _exit(126);
        // No PATH search takes place, and a relative programme is resolved from dossier_, since
        // chdir has already run.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Without close-on-exec a program started later would hold a copy of the master, and
    // raccrocher's close would no longer hang up the terminal.
    fcntl(maitre_, F_SETFD, FD_CLOEXEC);
    fcntl(maitre_, F_SETFL, fcntl(maitre_, F_GETFL) | O_NONBLOCK);
    pid_programme_ = pid_;
    if (l.comme_un_travail) {
        // The test's own write end must go first: if the intermediate process exits before
        // reporting, the read then gets 0 bytes and the constructor throws instead of waiting for
        // ever.
        close(tube_pid[1]);
        pid_t travail = -1;
        ssize_t k;
        while ((k = read(tube_pid[0], &travail, sizeof travail)) < 0 && errno == EINTR) {
        }
        close(tube_pid[0]);
        if (k != sizeof travail) throw std::runtime_error("le travail n'a pas démarré");
        pid_programme_ = travail;
    }
}

terminal_virtuel::~terminal_virtuel() {
    // Once fini_ is set the pid has been reaped and may belong to another process, so nothing is
    // killed then. A job sits in a group of its own and would outlive its parent, so it is killed
    // by its own pid.
    if (!fini_ && pid_ > 0) {
        if (pid_programme_ != pid_) kill(pid_programme_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (maitre_ >= 0) close(maitre_);
    vterm_free(vt_);
    std::error_code ignore;
    if (!garder_dossier_) std::filesystem::remove_all(dossier_, ignore);
}

int terminal_virtuel::sur_propriete(VTermProp p, VTermValue* v, void* moi) {
    auto* t = static_cast<terminal_virtuel*>(moi);
    switch (p) {
    case VTERM_PROP_CURSORVISIBLE:
        t->curseur_visible_ = v->boolean;
        break;
    case VTERM_PROP_CURSORSHAPE:
        t->forme_curseur_ = v->number;
        break;
    case VTERM_PROP_ALTSCREEN:
        t->ecran_alterne_ = v->boolean;
        break;
    default:
        break;
    }
    return 1;
}

// What the terminal answers or what a key sends goes to the program.
void terminal_virtuel::sur_sortie(const char* s, std::size_t n, void* moi) {
    auto* t = static_cast<terminal_virtuel*>(moi);
    t->envoyer(std::string_view(s, n));
}

void terminal_virtuel::envoyer(std::string_view octets) {
    while (!octets.empty()) {
        const ssize_t k = write(maitre_, octets.data(), octets.size());
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{maitre_, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (k <= 0) return;
        octets.remove_prefix(std::size_t(k));
    }
}

void terminal_virtuel::touche(VTermKey k, VTermModifier m) {
    vterm_keyboard_key(vt_, k, m);
}

void terminal_virtuel::verifier_fin() {
    if (fini_) return;
    int s = 0;
    if (waitpid(pid_, &s, WNOHANG) == pid_) {
        fini_ = true;
        statut_ = s;
    }
}

void terminal_virtuel::pomper(int delai_ms) {
    if (sortie_close_) {
        // poll on a hung-up master would return at once and make attendre spin, so this sleeps at
        // most 5 ms between looks at the exit status.
        poll(nullptr, 0, std::min(delai_ms, 5));  // only the exit status is still to come
    } else {
        pollfd p{maitre_, POLLIN, 0};
        if (poll(&p, 1, delai_ms) > 0) {
            char tampon[4096];
            for (;;) {
                const ssize_t k = read(maitre_, tampon, sizeof tampon);
                if (k > 0) {
                    recu_.append(tampon, std::size_t(k));
                    vterm_input_write(vt_, tampon, std::size_t(k));
                    continue;
                }
                if (k < 0 && errno == EINTR) continue;
                if (k == 0 || errno != EAGAIN) sortie_close_ = true;  // EIO: the program's side is closed
                break;
            }
        }
    }
    verifier_fin();
}

bool terminal_virtuel::attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    for (;;) {
        if (condition()) return true;
        if (fini_ && sortie_close_) return false;
        // Rounds up, so that 0.4 ms left still gives one 1 ms turn rather than ending the wait
        // early.
        const auto reste =
            std::chrono::ceil<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (reste.count() <= 0) return false;
        // Slices of 20 ms at most, because an exit is noticed by waitpid and does not necessarily
        // wake poll.
        pomper(int(std::min<long long>(reste.count(), 20)));
    }
}

bool terminal_virtuel::attendre_texte(std::string_view texte, std::chrono::milliseconds delai) {
    return attendre([&] { return contient(texte); }, delai);
}

bool terminal_virtuel::attendre_fin(std::chrono::milliseconds delai) {
    return attendre([&] { return fini_ && sortie_close_; }, delai) || (fini_ && sortie_close_);
}

void terminal_virtuel::laisser_venir(std::chrono::milliseconds duree) {
    attendre([] { return false; }, duree);
}

VTermScreenCell terminal_virtuel::cellule(int col, int l) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(ecran_, VTermPos{l - 1, col - 1}, &c);
    return c;
}

std::string terminal_virtuel::texte(int col, int l, int n) const {
    std::string s;
    for (int c = col; c < col + n && c <= colonnes_; ++c) {
        const VTermScreenCell cell = cellule(c, l);
        // 0 is a blank cell and 0xFFFFFFFF the right half of a double-width character; both give
        // one space, so a wide character reads as itself plus a blank.
        if (cell.chars[0] == 0 || cell.chars[0] == 0xFFFFFFFFu) {
            s += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) s += en_utf8(cell.chars[i]);
    }
    return s;
}

std::string terminal_virtuel::ligne(int l) const {
    return texte(1, l, colonnes_);
}

bool terminal_virtuel::contient(std::string_view t) const {
    for (int l = 1; l <= lignes_; ++l) {
        if (ligne(l).find(t) != std::string::npos) return true;
    }
    return false;
}

std::string terminal_virtuel::tout() const {
    std::string s;
    for (int l = 1; l <= lignes_; ++l) s += ligne(l) + "|\n";
    return s;
}

namespace {
int index_couleur(const VTermColor& c, bool encre) {
    // The default flag is tested first because libvterm stores it beside the colour type, and a
    // default colour would otherwise pass for an indexed or RGB one.
    if (encre ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -2;
}
}  // namespace

int terminal_virtuel::encre(int col, int l) const {
    return index_couleur(cellule(col, l).fg, true);
}
int terminal_virtuel::fond(int col, int l) const {
    return index_couleur(cellule(col, l).bg, false);
}

int terminal_virtuel::curseur_col() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.col + 1;
}

int terminal_virtuel::curseur_ligne() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.row + 1;
}

void terminal_virtuel::redimensionner(int lignes, int colonnes) {
    lignes_ = lignes;
    colonnes_ = colonnes;
    // The emulator is resized before the kernel is told, so whatever the program redraws on
    // SIGWINCH lands on a grid of the new size.
    vterm_set_size(vt_, lignes, colonnes);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(lignes);
    ws.ws_col = static_cast<unsigned short>(colonnes);
    ioctl(maitre_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the program
}

void terminal_virtuel::signaler(int sig) {
    kill(pid_programme_, sig);
}

bool terminal_virtuel::arrete() const {
    std::ifstream f("/proc/" + std::to_string(pid_programme_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t p = stat.rfind(')');  // after the command's name
    // The fields read "pid (name) state", and the name may itself hold a parenthesis, hence the
    // search for the last one; the state letter is two characters on. 't' is a stop under a
    // tracer. A vanished process leaves stat empty and gives false.
    return p != std::string::npos && p + 2 < stat.size() && (stat[p + 2] == 'T' || stat[p + 2] == 't');
}

bool terminal_virtuel::reglages(termios& t) const {
    return maitre_ >= 0 && tcgetattr(maitre_, &t) == 0;
}

void terminal_virtuel::ecrire_etranger(std::string_view octets) {
    vterm_input_write(vt_, octets.data(), octets.size());
}

void terminal_virtuel::raccrocher() {
    close(maitre_);
    maitre_ = -1;
    sortie_close_ = true;
}

std::string terminal_virtuel::octets_depuis(std::size_t depuis) const {
    std::string s;
    for (std::size_t i = std::min(depuis, recu_.size()); i < recu_.size(); ++i) {
        const auto c = static_cast<unsigned char>(recu_[i]);
        if (c == 0x1B) {
            s += "\\e";
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        } else {
            // Bytes from 0x80 up pass unchanged, which leaves UTF-8 text readable; a carriage
            // return, by contrast, has become \x0D above.
            s += char(c);
        }
    }
    return s;
}

std::string terminal_virtuel::lire_fichier(const std::string& nom) const {
    std::ifstream f(std::filesystem::path(dossier_) / nom, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace e2e
