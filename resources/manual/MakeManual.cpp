// Builds the program's manual: the project's own HTML text laid out on A4
// pages and written as a PDF file, with the fonts it uses embedded.
//
//   kd_make_manual <in.html> <out.pdf> <font families> [<font file>]
//
// The families are separated by ',': the first one available is used. The
// font file, when given, is added to the font database first, so the manual
// does not depend on which fonts happen to be installed. When none of the
// families is available the run ends with status 1: the Japanese manual
// would otherwise be written with missing glyphs.
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr,
                     "usage: kd_make_manual <in.html> <out.pdf> <font families> [<font file>]\n");
        return 2;
    }
    // No window is shown: the offscreen platform needs no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    if (argc == 5 && QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[4])) < 0) {
        std::fprintf(stderr, "kd_make_manual: cannot load the font file %s\n", argv[4]);
        return 1;
    }
    QString family;
    const QStringList installed = QFontDatabase::families();
    for (const QString& wanted : QString::fromUtf8(argv[3]).split(QLatin1Char(','))) {
        if (installed.contains(wanted.trimmed())) {
            family = wanted.trimmed();
            break;
        }
    }
    if (family.isEmpty()) {
        std::fprintf(stderr, "kd_make_manual: none of the fonts \"%s\" is installed\n", argv[3]);
        return 1;
    }

    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kd_make_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString html = QString::fromUtf8(in.readAll());

    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("KD-770MX Quorvix"));

    QTextDocument document;
    QFont font(family);
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setHtml(html);
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    document.print(&writer);
    return 0;
}
