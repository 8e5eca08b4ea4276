/*
 * Decides whether a launch ends on the terminal or goes on to open the window. When there are
 * arguments, a short-lived QCoreApplication lets QCommandLineParser read them, with its messages
 * put into French by ParserFrench. The outcomes are then tried in a fixed order: parse error,
 * help, version, file transfer. Each of these returns an exit code, and the transfer's code comes
 * from run_command_transfer; an empty optional tells main to build the real QApplication.
 */
#include "app/command_line.h"

#include "app/command_transfer.h"

#include "core/constants.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kestrane {

namespace {

#ifdef Q_OS_WIN
// Kestrane is a windowed program on Windows, with no console of its own. Started from a
// terminal, it borrows that terminal so its answers are printed where the user typed.
void attach_to_parent_console()
{
    // This fails when the parent has no console, as when started from the desktop. The streams are
    // then left as they were.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    FILE *stream = nullptr;
    // Attaching a console does not redirect C streams that are already set up, so both are
    // reopened on the console's output device.
    freopen_s(&stream, "CONOUT$", "w", stdout);
    freopen_s(&stream, "CONOUT$", "w", stderr);
}
#endif

// The parser's own words, in French like the rest of Kestrane.
class ParserFrench : public QTranslator {
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Every installed translator is asked about every context. A null string makes Qt go on to
        // its next translator and in the end to the source text.
        if (std::strcmp(context, "QCommandLineParser") != 0)
            return {};
        // The left column must match Qt's source text character for character, or the message
        // stays in English. The %1 marks stay in the French text because the parser fills them in
        // after translation.
        static const char *const pairs[][2] = {
            {"Usage: %1", "Utilisation : %1"},
            {"[options]", "[options]"},
            {"Options:", "Options :"},
            {"Arguments:", "Arguments :"},
            {"Unknown option '%1'.", "Option inconnue : %1."},
            {"Unknown options: %1.", "Options inconnues : %1."},
            {"Missing value after '%1'.", "Valeur manquante après %1."},
            {"Unexpected value after '%1'.", "Valeur inattendue après %1."},
        };
        for (const auto &pair : pairs) {
            if (std::strcmp(source, pair[0]) == 0)
                return QString::fromUtf8(pair[1]);
        }
        return {};
    }
    // A QTranslator that has loaded no file reports itself as empty. This one holds its texts in
    // code, so it has to say otherwise.
    bool isEmpty() const override { return false; }
};

// The options QGuiApplication and QApplication read themselves; they stay out of the help.
void add_toolkit_options(QCommandLineParser &parser)
{
    static const char *const with_value[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
        "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "style",
        "stylesheet", "qmljsdebugger",
    };
    static const char *const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    for (const char *name : with_value) {
        // The third argument, a value name, makes the option take the next word: in "-platform
        // offscreen", "offscreen" is its value. Without it, that word would be left over as a
        // positional argument.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

std::optional<int> answer_command_line(int &argc, char **argv)
{
    // Without any argument there is nothing to answer: start at once.
    if (argc <= 1)
        return std::nullopt;

    // Only one application object may exist at a time. This one is a local, so it is gone by the
    // time main creates its QApplication.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(APP_NAME);
    QCoreApplication::setApplicationVersion(APP_VERSION);
    // Declared after core and so destroyed before it, which lets the translator withdraw from an
    // application that still exists.
    ParserFrench french;
    QCoreApplication::installTranslator(&french);

    QCommandLineParser parser;
    // Qt's options are written with one dash (-platform offscreen); Kestrane's with two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Carnet de trafic PMR446 : journal des QSO, base d'indicatifs, distance et azimut "
                       "depuis le locator, cartes, cartes QSL et DX Cluster PMR.\n"
                       "Au premier démarrage, Kestrane demande le dossier de données, l'indicatif et le QRA de départ."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Affiche cette aide et quitte."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Affiche la version de Kestrane et quitte."));
    const QCommandLineOption export_file(QStringLiteral("export"),
                                         QStringLiteral("Exporte le journal QSO dans FICHIER (.adi, .adx ou .csv) et quitte."),
                                         QStringLiteral("FICHIER"));
    const QCommandLineOption import_file(QStringLiteral("import"),
                                         QStringLiteral("Importe dans le journal QSO les QSO de FICHIER (.adi, .adx ou .csv) "
                                                        "absents du journal et quitte."),
                                         QStringLiteral("FICHIER"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(export_file);
    parser.addOption(import_file);
    add_toolkit_options(parser);

    // Unlike process(), parse() neither prints nor exits: it returns false on an error and leaves
    // messages and exit codes to the code below. Options not added above make it fail, which is
    // why the toolkit's own had to be declared.
    const bool parsed = parser.parse(QCoreApplication::arguments());
#ifdef Q_OS_WIN
    if (!parsed || parser.isSet(help) || parser.isSet(version))
        attach_to_parent_console();
#endif
    if (!parsed) {
        std::fprintf(stderr, "%s\n%s\n", qUtf8Printable(parser.errorText()),
                     qUtf8Printable(QStringLiteral("Essayez « kestrane --help » pour la liste des options.")));
        // Status 2 means the command was badly written, as it does below for two transfers at
        // once. A transfer that was understood but failed gives 1.
        return 2;
    }
    // Help comes before version, and both come before the transfers: "--version --export a.csv"
    // prints the version and writes no file.
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qUtf8Printable(APP_NAME), qUtf8Printable(APP_VERSION));
        std::printf("%s\n", qUtf8Printable(QStringLiteral("© %1. Tous droits réservés.").arg(APP_PUBLISHER)));
        std::fflush(stdout);
        return 0;
    }
    if (parser.isSet(export_file) || parser.isSet(import_file)) {
#ifdef Q_OS_WIN
        attach_to_parent_console();
#endif
        // Checked before either transfer starts, so a contradictory command touches neither the
        // file nor the log.
        if (parser.isSet(export_file) && parser.isSet(import_file)) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(QStringLiteral("Choisissez --export ou --import, pas les deux.")));
            return 2;
        }
        return parser.isSet(export_file) ? run_command_transfer(CommandTransfer::Export, parser.value(export_file))
                                         : run_command_transfer(CommandTransfer::Import, parser.value(import_file));
    }
    // Reached when only toolkit options or positional arguments were given, for example "-style
    // fusion": the window opens and QApplication reads the same arguments again.
    return std::nullopt;
}

} // namespace kestrane
