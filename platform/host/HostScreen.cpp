#include "platform/host/HostScreen.h"

#include "platform/common/Cp437.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostKeyboard.h"
#include "platform/host/HostSignals.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <semaphore.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// The screen as a machine at the DOS prompt leaves it, blank light grey on black; its cell under
// the cursor is the installer's attribute at start.
VideoModel HostVideo = [] {
    VideoModel video{};
    ResetVideo(video);
    return video;
}();

namespace {

enum class Display { NotStarted, Shown, Unavailable, Ended };

struct ScreenState {
    std::atomic<Display> State{Display::NotStarted}; // the presenter looks at it too
    SCREEN* Terminal = nullptr;
    int Fd = -1;     // the terminal curses writes to
    int Colours = 0; // 16, 8, or 0 for none
    int Pairs = 0;
    bool TooSmall = false;
    int CursorShown = -1; // as last told to curses
};

ScreenState Screen;

// The terminal is brought up to date by the main thread, except while it waits inside a file call
// with cells drawn that it has not shown yet, or after the terminal was resized: then the
// presenter thread shows them once their frame is due. curses is not thread-safe, so the two
// never present at once: the main thread holds ScreenLock except inside a file call, and the
// presenter presents only while it can take it.
struct PresentPace {
    std::atomic<int64_t> PresentedUs{0}; // when the terminal was last brought up to date
    std::atomic<bool> Waiting{false};    // drawn cells wait for the presenter; set under the lock
    std::atomic<uint32_t> FileCalls{0};  // begun by the main thread so far
    std::atomic<bool> Stop{false};
    std::atomic<bool> Started{false}; // Wake may be posted
    sem_t Wake; // posted when there may be something to present (sem_post is safe in a handler)
    bool Unlocked = false; // the main thread has let go of the lock for a file call
    std::mutex ScreenLock;
    std::thread Presenter;
};

PresentPace Pace;

int64_t NowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// PC colour numbers (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr short TerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool Dirty() {
    if (HostVideo.CursorChanged || HostVideo.ModeChanged)
        return true;
    for (const VideoRowDamage& damage : HostVideo.Damage)
        if (damage.First >= 0)
            return true;
    return false;
}

void UseUtf8Locale() {
    setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        setlocale(LC_CTYPE, "C.UTF-8"); // the glyphs need it, whatever the user's locale says
}

void SetUpColours() {
    if (!has_colors() || start_color() == ERR)
        return;
    // Every cell names its colours, so the terminal's defaults are needed only at the end of an
    // update, where keeping them spares a colour change on every key.
    use_default_colors();
    Screen.Colours = COLORS >= 16 && COLOR_PAIRS > PairsFor16Colours ? 16 : 8;
    Screen.Pairs = COLOR_PAIRS;
    const int needed = Screen.Colours == 16 ? PairsFor16Colours : PairsFor8Colours;
    for (short pair = 1; pair <= needed && pair < COLOR_PAIRS; ++pair) {
        const ColourPair colours = ColoursOfPair(pair, Screen.Colours, Screen.Pairs);
        init_pair(pair, colours.Foreground, colours.Background);
    }
}

cchar_t ShownCell(int row, int column) {
    const VideoCell& cell = HostVideo.Cells[row * VideoColumns + column];
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.Character)), 0};
    attr_t attributes = A_NORMAL;
    short pair = 0;
    if (Screen.Colours != 0) {
        const CellStyle style = StyleOfAttribute(cell.Attribute, Screen.Colours, Screen.Pairs);
        pair = style.Pair;
        if (style.Bold)
            attributes |= A_BOLD;
    } else if ((cell.Attribute & 0x70) > (cell.Attribute & 0x07) << 4) {
        attributes |= A_REVERSE; // without colours, a light background at least shows as one
    }
    cchar_t shown;
    setcchar(&shown, glyph, attributes, pair, nullptr);
    return shown;
}

void ShowTooSmall() {
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    mvwprintw(stdscr, 0, 0, "This terminal has %d columns and %d rows.", COLS, LINES);
    mvwaddstr(stdscr, 1, 0, "The installer needs at least 80 columns and 25 rows:");
    mvwaddstr(stdscr, 2, 0, "enlarge the window and it comes back.");
    curs_set(0);
    Screen.CursorShown = 0;
}

void UpdateCursor() {
    const int shown = VideoCursorVisible(HostVideo) ? 1 : 0;
    if (shown != Screen.CursorShown) {
        curs_set(shown);
        Screen.CursorShown = shown;
    }
    // A hidden cursor may stay wherever the last write left it, which saves the moves.
    leaveok(stdscr, shown == 0);
    if (shown)
        wmove(stdscr, HostVideo.CursorRow, HostVideo.CursorColumn);
}

// Why the terminal just set up cannot show the screen, or null when it can.
const char* UnusableTerminal() {
    char cursorAddress[] = "cup";
    char hardCopy[] = "hc";
    const char* cup = tigetstr(cursorAddress);
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1))
        return "cannot place the cursor, which the installer's screen needs";
    if (tigetflag(hardCopy) > 0)
        return "is a printing terminal, which cannot show the installer's screen";
    return nullptr;
}

void TakeNewSize() {
    struct winsize size {};
    if (ioctl(Screen.Fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    Screen.TooSmall = LINES < VideoRows || COLS < VideoColumns;
    clearok(curscr, TRUE);
    werase(stdscr);
    VideoDamageAll(HostVideo);
}

void Paint() {
    if (Screen.TooSmall) {
        ShowTooSmall();
    } else {
        // A row's damaged cells go to curses in one call, which spares the per-character work
        // of adding them one by one.
        cchar_t cells[VideoColumns];
        for (int row = 0; row < VideoRows; ++row) {
            const VideoRowDamage damage = HostVideo.Damage[row];
            if (damage.First < 0)
                continue;
            for (int column = damage.First; column <= damage.Last; ++column)
                cells[column - damage.First] = ShownCell(row, column);
            mvwadd_wchnstr(stdscr, row, damage.First, cells, damage.Last - damage.First + 1);
        }
        UpdateCursor();
    }
    wnoutrefresh(stdscr);
    doupdate();
}

// Under the lock, by either thread.
void PresentHeld() {
    Pace.PresentedUs = NowUs();
    Pace.Waiting = false;
    if (Screen.State != Display::Shown) {
        VideoClearDamage(HostVideo);
        return;
    }
    const bool resized = ResizePending.load() != 0;
    if (!resized && !Dirty())
        return;
    BeginCritical();
    // A fatal signal taken while the main thread waited in its file call is on its way out
    // through the terminal: this thread must not draw over it.
    if (FatalSignalPending()) {
        EndCritical();
        return;
    }
    if (resized) {
        ResizePending = 0;
        TakeNewSize();
    }
    Paint();
    VideoClearDamage(HostVideo);
    EndCritical();
}

void SleepUs(int64_t us) {
    if (us <= 0)
        return;
    timespec pause{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

// A main thread that goes from call to call presents at its next one once the frame is due, and
// the copy is fastest when it never waits for the lock; so the presenter steps in only for a
// main thread that has stayed in one call (or outside the file calls, where it holds the lock
// and presents at its next call of any kind) for StuckCallUs past the frame.
constexpr int64_t StuckCallUs = 1000;

bool SomethingToPresent() {
    return Pace.Waiting || ResizePending.load() != 0;
}

void PresentWhileFileCallsWait() {
    for (;;) {
        while (!SomethingToPresent() && !Pace.Stop)
            sem_wait(&Pace.Wake);
        if (Pace.Stop)
            return;
        SleepUs(Pace.PresentedUs + FrameMs * 1000 - NowUs());
        const uint32_t calls = Pace.FileCalls;
        SleepUs(StuckCallUs);
        if (Pace.Stop)
            return;
        if (Pace.FileCalls != calls || !Pace.ScreenLock.try_lock())
            continue;
        if (SomethingToPresent() && !Pace.Stop)
            PresentHeld();
        Pace.ScreenLock.unlock();
    }
}

// Signals are the main thread's: the presenter blocks them all.
void StartPresenter() {
    if (sem_init(&Pace.Wake, 0, 0) != 0)
        return; // the main thread presents alone, at its calls
    Pace.Started = true;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    Pace.Presenter = std::thread(PresentWhileFileCallsWait);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void StopPresenter() {
    if (!Pace.Presenter.joinable())
        return;
    Pace.Stop = true;
    sem_post(&Pace.Wake);
    Pace.Presenter.join();
}

void WakePresenterFor(bool drawn) {
    if (drawn)
        Pace.Waiting = true;
    if (Pace.Started)
        sem_post(&Pace.Wake);
}

} // namespace

void StartScreen() {
    if (Screen.State != Display::NotStarted)
        return;
    Screen.State = Display::Unavailable;
    int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0 || !isatty(fd))
        return;
    // Close-on-exec, as every descriptor of the terminal's is: a child started later must find
    // no way to the screen.
    FILE* out = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "w");
    FILE* in = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 0), "r");
    if (out == nullptr || in == nullptr)
        return;
    UseUtf8Locale();
    BeginCritical();
    Screen.Terminal = newterm(nullptr, out, in);
    // A terminal that curses does not know would show a garbled screen or none at all, and so
    // would one that cannot place the cursor (a "dumb" one, a printing one).
    const char* fault = Screen.Terminal == nullptr ? "is not known" : UnusableTerminal();
    if (fault != nullptr) {
        if (Screen.Terminal != nullptr) {
            endwin();
            delscreen(Screen.Terminal);
            Screen.Terminal = nullptr;
        }
        EndCritical();
        LeaveHost();
        const char* type = std::getenv("TERM");
        std::fprintf(stderr, "%s: the terminal type \"%s\" %s; set TERM to the terminal's type\n",
                     program_invocation_short_name, type != nullptr ? type : "", fault);
        std::exit(2);
    }
    Screen.Fd = fd;
    Screen.State = Display::Shown;
    Pace.ScreenLock.lock(); // the main thread's from now on, except inside file calls
    typeahead(-1); // keys are read apart from curses; waiting input must not cut an update short
    noecho();
    nonl();
    cbreak();
    SetUpColours();
    SetOutputHeld(true);
    ApplyKeyboardMode();
    TakeNewSize(); // every cell damaged: the program's next call paints the whole screen
    EndCritical();
}

void EndScreen() {
    if (Screen.State != Display::Shown)
        return;
    Screen.State = Display::Ended;
    if (!HandlingFatalSignal) {
        // On a signal's way out the presenter is left as it is: it draws nothing more, and the
        // process ends right after this.
        StopPresenter();
        ClaimScreen(); // the program may end inside a file call, where the lock was let go
        BeginCritical();
    }
    curs_set(1);
    endwin();
    if (!HandlingFatalSignal) {
        EndCritical();
        Pace.ScreenLock.unlock();
    }
}

bool ScreenActive() {
    return Screen.State == Display::Shown;
}

void PresentScreen() {
    ClaimScreen();
    PresentHeld();
}

void ClaimScreen() {
    if (!Pace.Unlocked)
        return;
    Pace.ScreenLock.lock();
    Pace.Unlocked = false;
}

void WakePresenter() {
    WakePresenterFor(false);
}

void PresentScreenForFileCall() {
    Pace.FileCalls.fetch_add(1, std::memory_order_relaxed);
    if (Screen.State != Display::Shown) {
        PresentHeld();
        return;
    }
    // Started at the first call, so that a resize while a call blocks is drawn (a signal
    // handler cannot start a thread).
    if (!Pace.Presenter.joinable())
        StartPresenter();
    if (NowUs() - Pace.PresentedUs >= FrameMs * 1000 || ResizePending.load() != 0)
        PresentHeld();
    else if (Dirty() && !Pace.Waiting)
        WakePresenterFor(true);
    Pace.Unlocked = true;
    Pace.ScreenLock.unlock();
}

void FileCallEnded() {
    if (!Pace.Unlocked)
        return;
    Pace.ScreenLock.lock();
    Pace.Unlocked = false;
}

void RingBell() {
    if (Screen.State == Display::Shown) {
        BeginCritical();
        beep();
        EndCritical();
    } else if (isatty(STDERR_FILENO)) {
        const ssize_t ignored = write(STDERR_FILENO, "\a", 1);
        (void)ignored;
    }
}

CellStyle StyleOfAttribute(uint8_t attribute, int colours, int pairs) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    CellStyle style{};
    int index;
    if (colours >= 16) {
        index = foreground + 16 * background;
    } else {
        index = (foreground & 0x07) + 8 * background;
        style.Bold = (foreground & 0x08) != 0;
    }
    const int spare = colours >= 16 ? PairsFor16Colours : PairsFor8Colours;
    // Pair 0 is the terminal's own default; black on black takes the spare pair after the
    // others where the terminal has one.
    if (index == 0)
        index = pairs > spare ? spare : 0;
    style.Pair = static_cast<short>(index);
    return style;
}

ColourPair ColoursOfPair(short pair, int colours, int pairs) {
    const int spare = colours >= 16 ? PairsFor16Colours : PairsFor8Colours;
    if (pair == 0 || (pair == spare && pairs > spare))
        return ColourPair{COLOR_BLACK, COLOR_BLACK};
    const int perBackground = colours >= 16 ? 16 : 8;
    const int foreground = pair % perBackground;
    const int background = pair / perBackground;
    const short bright = foreground >= 8 ? 8 : 0;
    return ColourPair{static_cast<short>(TerminalColour[foreground & 7] + bright),
                      TerminalColour[background]};
}
