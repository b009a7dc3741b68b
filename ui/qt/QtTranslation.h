// Qt's own texts (standard buttons, the file dialog) in the program's
// resource language, from the translations Qt installs beside itself.
#pragma once

#include <QTranslator>

namespace UL {

// Installs Qt's translation for the language (0 English, 1 Japanese) for
// its lifetime, after the QApplication exists. English needs none, and a
// missing translation leaves Qt's English texts.
class CQtTranslation {
public:
    explicit CQtTranslation(int language);
    ~CQtTranslation();
    CQtTranslation(const CQtTranslation&) = delete;
    CQtTranslation& operator=(const CQtTranslation&) = delete;

    bool IsInstalled() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

}  // namespace UL
