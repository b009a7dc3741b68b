#include "ui/qt/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace UL {

CQtTranslation::CQtTranslation(int language) {
    if (language != 1)
        return;
    // The resource language decides, not the process locale: both must
    // speak the same language in one window.
    if (m_translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        m_installed = QCoreApplication::installTranslator(&m_translator);
    }
}

CQtTranslation::~CQtTranslation() {
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}

}  // namespace UL
