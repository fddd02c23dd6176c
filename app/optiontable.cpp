// SPDX-License-Identifier: MIT
#include "optiontable.h"

#include "checkoptions.h"
#include "exitstatus.h"
#include "helptext.h"

namespace {

// Qt's options, as Qt's application objects (Qt GUI, Qt Widgets and the
// xcb platform) take them: the window's alone, listed by --help-all.
OptionSpec qtOption(const char *name, const char *valueName, const char *help)
{
    // Window as the only mode is what makes CommandLine::read refuse --style beside --check or
    // --judge, and the closing true is the forQt mark by which it copies the option into the words
    // for Qt's application object. The name must be spelled as Qt spells it, since it is handed on
    // with just a dash in front. A null valueName makes a switch, as for reverse. The help text is
    // decoded as Latin-1, one character a byte, so a character beyond that set would come out
    // garbled.
    return {{name}, valueName, QString::fromLatin1(help), OptionMode::Window, OptionListing::HelpAll, true};
}

// Each entry gives the names, the value's placeholder, the help text and the modes the option goes
// with. The modes are a rule and not a note: CommandLine::read refuses an option whose entry lacks
// the current mode before checkSettings() or windowRule() sees it. As --check decides the mode
// even when --judge is there too, --verbose, marked Judge alone, is refused in --check --judge URL
// --verbose. The long names of the program's own options are shared constants, the same ones the
// lookups use, so that renaming one changes the table and the lookups together.
QList<OptionSpec> makeOptions()
{
    using namespace CheckOptions;
    using enum OptionMode;
    // For --reply-timeout and --expect, which shape the window's reply rule as well as a check
    // run. With --judge alone they still fail the mode test: "--expect does not go with --judge".
    const OptionModes kWindowOrCheck = OptionModes(Window) | Check;
    // Defaults and exit statuses are put into the texts from the constants, so the help follows
    // when one changes. Chained arg() calls fill the lowest-numbered marker left, which ties their
    // order to the wording: in the --check text %1 takes kSomeWorking, %2 kNoneWorking and %3
    // kTrouble. Swapping two calls would still compile and would print the wrong statuses. A new
    // marker needs its arg() call in the matching place.
    return {
        {{"h", OptionTable::kHelp}, {}, QStringLiteral("Displays help on commandline options."), kEveryMode},
        {{OptionTable::kHelpAll}, {}, QStringLiteral("Displays help including Qt specific options."), kEveryMode},
        {{"v", OptionTable::kVersion}, {}, QStringLiteral("Displays version information."), kEveryMode},
        {{kCheck}, {},
            QStringLiteral("Checks the entries of the FILEs without a window, several at once, and prints each "
                           "working one on a line (host:port, or a proxy URL). FILE - is standard input. Exit "
                           "status %1 when at least one entry is working, %2 when none is, %3 for a usage error or "
                           "a file that cannot be read or written.")
                .arg(ExitStatus::kSomeWorking)
                .arg(ExitStatus::kNoneWorking)
                .arg(ExitStatus::kTrouble),
            Check},
        {{kUrl}, "URL",
            QStringLiteral("With --check: the target URL, as the URL dialog takes it (http:// may be left out); "
                           "https:// asks for it over TLS, through a tunnel."),
            Check},
        {{kJobs}, "N",
            QStringLiteral("With --check: up to N checks at once, each its own connection (default %1; 1 checks "
                           "in list order, as the window does).")
                .arg(kDefaultJobs),
            Check},
        {{kConnectTimeout}, "S",
            QStringLiteral("With --check: how long the proxy's host name lookup may take, and then its connection "
                           "(default %1 each).")
                .arg(kDefaultConnectTimeoutS),
            Check},
        {{kReplyTimeout}, "S",
            QStringLiteral("How long the reply may take once connected, and with --check each step before it (a "
                           "SOCKS or CONNECT handshake, TLS); a proxy still silent then is not working (default %1 "
                           "with --check; the window waits until Stop without it).")
                .arg(kDefaultReplyTimeoutS),
            kWindowOrCheck},
        {{kExpect}, "TEXT",
            QStringLiteral("A proxy is working only when its status is 200 and TEXT is in the first megabyte of "
                           "its reply, read within the reply time-out."),
            kWindowOrCheck},
        {{kWorking}, "FILE",
            QStringLiteral("With --check: writes the working entries to FILE, as Save does, not to standard "
                           "output."),
            Check},
        {{kNotWorking}, "FILE",
            QStringLiteral("With --check: writes the entries that are not working to FILE, as Save does."), Check},
        {{kReport}, "FILE",
            QStringLiteral("With --check: writes one JSON object per entry to FILE, in finishing order."), Check},
        {{kUnchecked}, "FILE",
            QStringLiteral("With --check: on a signal, writes the entries not yet checked to FILE, so that the run "
                           "can be resumed."),
            Check},
        {{kProtocol}, "LIST",
            QStringLiteral("With --check: the protocols tried, in turn, for an entry written without a scheme, "
                           "until one works: http, socks4, socks4a, socks5 or socks5h, separated by commas; auto is "
                           "http,socks5,socks4 (default http)."),
            Check},
        {{kInsecure}, {},
            QStringLiteral("With --check and an https:// URL: a target whose certificate does not verify is "
                           "checked all the same (the report says it was not verified)."),
            Check},
        {{kDnsServers}, "LIST",
            QStringLiteral("With --check: asks these name servers, not the system's, separated by commas, each "
                           "ADDRESS[:PORT] with an IPv6 address in brackets."),
            Check},
        {{OptionTable::kJudge}, "[ADDRESS:]PORT|URL",
            QStringLiteral("Serves the judge's echo page on PORT, of ADDRESS or of every address, until SIGINT or "
                           "SIGTERM, without a window. With --check: the judge at URL is the target, and each "
                           "working proxy is told with the address it reached the judge from and how anonymous "
                           "it is."),
            Judge | Check},
        {{CheckOptions::kAnonymity}, "LEVEL",
            QStringLiteral("With --check --judge: a proxy is working only when it is at least this anonymous: "
                           "anonymous or elite."),
            Check},
        {{OptionTable::kVerbose}, {}, QStringLiteral("With --judge: logs one line a request on standard error."),
            Judge},

        qtOption("platform", "NAME[:OPTIONS]",
            "The Qt platform plugin that shows the window (xcb, wayland, offscreen...), and its options."),
        qtOption("platformpluginpath", "PATH", "Where Qt looks for its platform plugins."),
        qtOption("platformtheme", "THEME", "The Qt platform theme."),
        qtOption("plugin", "PLUGIN", "A further Qt plugin to load; may be given more than once."),
        qtOption("qmljsdebugger", "VALUE", "Qt's QML debugger: port:PORT[,block]."),
        qtOption("qwindowgeometry", "GEOMETRY", "The main window's geometry, as X11 writes it (500x400+50+50)."),
        qtOption("geometry", "GEOMETRY", "On X11, as --qwindowgeometry."),
        qtOption("qwindowtitle", "TITLE", "The main window's title."),
        qtOption("title", "TITLE", "On X11, as --qwindowtitle."),
        qtOption("qwindowicon", "ICON", "The windows' icon."),
        qtOption("icon", "ICON", "On X11, as --qwindowicon."),
        qtOption("session", "SESSION", "The desktop session to restore the program in."),
        qtOption("display", "DISPLAY", "On X11, the display to open, in place of DISPLAY's."),
        qtOption("name", "NAME", "On X11, the program's resource name."),
        qtOption("style", "STYLE", "The Qt Widgets style (Fusion, Windows...)."),
        qtOption("stylesheet", "FILE", "A Qt style sheet for the window."),
        qtOption("reverse", nullptr, "Lays the window out from right to left."),
        qtOption("testability", nullptr, "Loads Qt's testability plugin."),
        qtOption("sync", nullptr, "On X11, waits for the X server after each request (debugging)."),
        qtOption("nograb", nullptr, "On X11, never grabs the mouse or the keyboard (debugging)."),
        qtOption("dograb", nullptr, "On X11, grabs them even under a debugger."),
        qtOption("widgetcount", nullptr, "At the end, tells how many widgets were left and the most there were."),
    };
}

} // namespace

namespace OptionTable {

const QList<OptionSpec> &options()
{
    // Built on the first call and kept until the program exits, so the reference handed out stays
    // good for the whole run and later calls cost nothing. Initialization of a function's static
    // is also guarded by the language against two threads making it at once.
    static const QList<OptionSpec> table = makeOptions();
    return table;
}

QByteArray help(QByteArrayView program, bool all)
{
    // The parser's own table is passed in, so an option added to makeOptions() reaches the help
    // with no second list to keep up. FILE is described apart because it is an argument without a
    // name and has no entry in the table. The flag all goes on to the formatter, which has the
    // OptionListing::HelpAll mark that qtOption() sets to tell Qt's entries by.
    return HelpText::format(program,
        QStringLiteral("Checks HTTP proxies one at a time and sorts them into working and not working ones.\n"
                       "With --check, checks them without a window, several at once, for scripts."),
        options(),
        {{QStringLiteral("FILE"), QStringLiteral("[FILE...]"),
            QStringLiteral("A proxy list file (.pxy or .txt) to load into the queue at start. Several files load "
                           "in the order given, each as Load would load it.")}},
        all);
}

} // namespace OptionTable
