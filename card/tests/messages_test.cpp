// User messages: the catalogue in both languages, the language rule, the way
// a message reaches the printer, and the interface factories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <boost/make_shared.hpp>

#include "card/interface/Factories.h"
#include "card/interface/Messages.h"
#include "sound/model/Logger.h"
#include "toolkit/MessageTable.h"

namespace {

// One message in both languages. The row number in the table below is the message id, so a row
// must not be moved or inserted without changing the ids. The texts carry no closing line feed;
// the tests add it when they compare.
struct Texts {
    const char* english;
    const char* japanese;
};

// UTF-8 bytes written out, so that the test does not depend on how the
// compiler reads its source.
const Texts kExpected[] = {
    {"A sample already exists at the specified pad. OK to overwrite it?",
     "\xE6\x8C\x87\xE5\xAE\x9A\xE3\x81\x95\xE3\x82\x8C\xE3\x81\x9F\xE3\x83\x91\xE3\x83\x83\xE3\x83\x89\xE3\x81\xAB\xE3\x81\xAF\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB\xE3\x81\x8C\xE5\xAD\x98\xE5\x9C\xA8\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE4\xB8\x8A\xE6\x9B\xB8\xE3\x81\x8D\xE3\x81\x97\xE3\x81\xA6\xE8\x89\xAF\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F"},
    {"OK to delete?",
     "\xE5\x89\x8A\xE9\x99\xA4\xE3\x81\x97\xE3\x81\xA6\xE8\x89\xAF\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F"},
    {"OK to overwrite the KD-770MX memory card?",
     "KD-770MX "
     "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xBB\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89\xE3\x82\x92\xE4\xB8\x8A\xE6\x9B\xB8\xE3\x81\x8D\xE3\x81\x97\xE3\x81\xA6\xE8\x89\xAF\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F"},
    {"Importing...",
     "\xE3\x82\xA4\xE3\x83\xB3\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88\xE4\xB8\xAD\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"},
    {"Exporting...",
     "\xE3\x82\xA8\xE3\x82\xAF\xE3\x82\xB9\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88\xE4\xB8\xAD\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"},
    {"Converting...", "\xE5\xA4\x89\xE6\x8F\x9B\xE4\xB8\xAD\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"},
    {"Copying...",
     "\xE3\x82\xB3\xE3\x83\x94\xE3\x83\xBC\xE4\xB8\xAD\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"},
    {"Finalizing...", "\xE7\xB5\x82\xE4\xBA\x86\xE4\xB8\xAD\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"},
    {"The selected drive is not for the KD-770.",
     "KD-770 "
     "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xBB\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89\xE4\xBB\xA5\xE5\xA4\x96\xE3\x81\xAE\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96\xE3\x82\x92\xE9\x81\xB8\xE6\x8A\x9E\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
    {"The selected drive is not for the KD-330.",
     "KD-330 "
     "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xBB\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89\xE4\xBB\xA5\xE5\xA4\x96\xE3\x81\xAE\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96\xE3\x82\x92\xE9\x81\xB8\xE6\x8A\x9E\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
    {"The selected drive is not for the KD-770MX.",
     "KD-770MX "
     "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xBB\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89\xE4\xBB\xA5\xE5\xA4\x96\xE3\x81\xAE\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96\xE3\x82\x92\xE9\x81\xB8\xE6\x8A\x9E\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
    {"Failed to load the wave file. The converter supports wave files that meet the following conditions.\n- Format is WAV or AIFF\n- Bit depth is 16 bits per sample\n- 44.1 kHz sampling frequency\n- One or two channels\n- Length greater than 70 ms",
     "\xE3\x82\xA6\xE3\x82\xA7\xE3\x83\xBC\xE3\x83\x96\xE3\x83\xBB\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\xAE\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"
     "\n"
     "\xE3\x82\xB3\xE3\x83\xB3\xE3\x83\x90\xE3\x83\xBC\xE3\x82\xBF\xE3\x83\xBC\xE3\x81\x8C\xE5\xAF\xBE\xE5\xBF\x9C\xE3\x81\x99\xE3\x82\x8B\xE3\x81\xAE\xE3\x81\xAF\xE4\xBB\xA5\xE4\xB8\x8B\xE3\x81\xAE\xE5\xBD\xA2\xE5\xBC\x8F\xE3\x81\xAE\xE3\x82\xA6\xE3\x82\xA7\xE3\x83\xBC\xE3\x83\x96\xE3\x83\xBB\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
     "\n- "
     "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xBC\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x88\xE3\x81\x8C"
     " WAV "
     "\xE5\x8F\x88\xE3\x81\xAF"
     " AIFF\n- 1 "
     "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB\xE3\x81\x82\xE3\x81\x9F\xE3\x82\x8A\xE3\x81\xAE\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88\xE6\x95\xB0\xE3\x81\x8C"
     " 16 "
     "\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88"
     "\n- "
     "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xB0\xE5\x91\xA8\xE6\xB3\xA2\xE6\x95\xB0\xE3\x81\x8C"
     " 44.1kHz\n- "
     "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB\xE6\x95\xB0\xE3\x81\x8C"
     " 1 "
     "\xE5\x8F\x88\xE3\x81\xAF"
     " 2\n- "
     "\xE9\x95\xB7\xE3\x81\x95\xE3\x81\x8C"
     " 70ms "
     "\xE4\xBB\xA5\xE4\xB8\x8A"},
    {"Failed to load the wave file. The converter supports wave files that meet the following conditions.\n- Format is WAV or AIFF\n- One or two channels\n- Length greater than 100 ms\n- Size less than 2 GB",
     "\xE3\x82\xA6\xE3\x82\xA7\xE3\x83\xBC\xE3\x83\x96\xE3\x83\xBB\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\xAE\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"
     "\n"
     "\xE3\x82\xB3\xE3\x83\xB3\xE3\x83\x90\xE3\x83\xBC\xE3\x82\xBF\xE3\x83\xBC\xE3\x81\x8C\xE5\xAF\xBE\xE5\xBF\x9C\xE3\x81\x99\xE3\x82\x8B\xE3\x81\xAE\xE3\x81\xAF\xE4\xBB\xA5\xE4\xB8\x8B\xE3\x81\xAE\xE5\xBD\xA2\xE5\xBC\x8F\xE3\x81\xAE\xE3\x82\xA6\xE3\x82\xA7\xE3\x83\xBC\xE3\x83\x96\xE3\x83\xBB\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
     "\n- "
     "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xBC\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x88\xE3\x81\x8C"
     " WAV "
     "\xE5\x8F\x88\xE3\x81\xAF"
     " AIFF\n- "
     "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB\xE6\x95\xB0\xE3\x81\x8C"
     " 1 "
     "\xE5\x8F\x88\xE3\x81\xAF"
     " 2\n- "
     "\xE9\x95\xB7\xE3\x81\x95\xE3\x81\x8C"
     " 100ms "
     "\xE4\xBB\xA5\xE4\xB8\x8A"
     "\n- "
     "\xE3\x82\xB5\xE3\x82\xA4\xE3\x82\xBA\xE3\x81\x8C"
     " 2GB "
     "\xE4\xBB\xA5\xE4\xB8\x8B"},
    {"Playback failed.",
     "\xE5\x86\x8D\xE7\x94\x9F\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
    {"The import failed.",
     "\xE3\x82\xA4\xE3\x83\xB3\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
    {"The export failed.",
     "\xE3\x82\xA8\xE3\x82\xAF\xE3\x82\xB9\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
    {"The deletion failed.",
     "\xE3\x83\x87\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\x88\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
    {"Insufficient space on the save-destination memory card.",
     "\xE4\xBF\x9D\xE5\xAD\x98\xE5\x85\x88\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xBB\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89\xE3\x81\xAE\xE5\xAE\xB9\xE9\x87\x8F\xE3\x81\x8C\xE8\xB6\xB3\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82"},
    {"Insufficient space on the save-destination disk.",
     "\xE4\xBF\x9D\xE5\xAD\x98\xE5\x85\x88\xE3\x81\xAE\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF\xE3\x81\xAE\xE5\xAE\xB9\xE9\x87\x8F\xE3\x81\x8C\xE8\xB6\xB3\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82"},
    {"Failed to convert the KD-770 memory card.",
     "KD-770 "
     "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xBB\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89\xE3\x81\xAE\xE5\xA4\x89\xE6\x8F\x9B\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82"},
};

// Keeps each Print call as an entry of its own, so that a test can check how many calls a message
// took as well as its text.
class CRecordingPrinter : public SL::CGeneralStringBuffer::IPrinter {
public:
    void Print(const std::string& text) override { prints.push_back(text); }
    std::vector<std::string> prints;
};

// Returns the recorder that it has just pushed, so the test can read what arrives. A new recorder
// is empty and sees just what is shown after this call.
boost::shared_ptr<CRecordingPrinter> InstallRecorder() {
    auto printer = boost::make_shared<CRecordingPrinter>();
    SL::PushLogger(printer);
    return printer;
}

// Sets the four locale variables for one test and restores them afterwards.
class Locale {
public:
    // The order is shared with m_saved and with the value arrays handed to Set, so index 0 is
    // LANGUAGE in all of them.
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Starts the test with all four variables unset, whatever the environment of the person
    // running it holds.
    Locale() {
        for (int i = 0; i < 4; ++i) {
            const char* v = std::getenv(kNames[i]);
            // The flag tells a variable that was set to an empty text from one that was not set at
            // all. The value is copied before unsetenv, because the pointer from getenv need not
            // stay valid once the environment changes.
            m_saved[i] = {v != nullptr, v ? v : ""};
            ::unsetenv(kNames[i]);
        }
    }
    // Runs at the end of the scope, so the old values also come back when a failed ASSERT leaves
    // the test early.
    ~Locale() {
        for (int i = 0; i < 4; ++i) {
            if (m_saved[i].first)
                ::setenv(kNames[i], m_saved[i].second.c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    // Replaces all four variables at once. A null entry removes its variable, while an empty text
    // sets it to an empty value; the locale test needs both cases.
    void Set(const char* const values[4]) {
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                ::setenv(kNames[i], values[i], 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    std::pair<bool, std::string> m_saved[4];
};

// Shows all messages in both languages and compares them with the table of expected texts.
// Language 0 is English and 1 is Japanese.
TEST(Messages, CatalogueInBothLanguages) {
    // The loops below count to 20 on their own, so a row added to or missing from the table has to
    // stop the test here.
    ASSERT_EQ(sizeof kExpected / sizeof kExpected[0], 20u);
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        Locale locale;
        const char* values[4] = {language == 1 ? "ja_JP.UTF-8" : "en_GB.UTF-8", nullptr, nullptr,
                                 nullptr};
        locale.Set(values);
        // The table takes its language from the locale when it is installed, so the variables must
        // be set before this call. It is installed again in the second pass, which has to turn the
        // language from 0 to 1.
        KD::InstallMessageTable();
        EXPECT_EQ(GT::GetMessageTable().GetLanguage(), language);
        const auto printer = InstallRecorder();
        // Messages go out in the order of their ids, which makes the position in prints equal to
        // the id.
        for (int id = 0; id < 20; ++id)
            KD::ShowMessage(id);
        // Fatal on purpose: with fewer prints the loop below would read past the end of the
        // vector.
        ASSERT_EQ(printer->prints.size(), 20u);
        for (int id = 0; id < 20; ++id) {
            EXPECT_EQ(
                printer->prints[id],
                std::string(language == 1 ? kExpected[id].japanese : kExpected[id].english) + "\n")
                << "message " << id;
        }
    }
}

// Each cause's line exists in both languages and is shown below its message,
// or alone.
TEST(Messages, CauseLinesInBothLanguages) {
    const int causes[] = {KD::CAUSE_CARD_BUSY, KD::CAUSE_CARD_READ_ONLY,
                          KD::CAUSE_SOURCE_INSIDE_CARD, KD::CAUSE_OLD_FOLDER_LEFT};
    // With all four variables unset the language is English, which the first group of texts relies
    // on.
    Locale locale;
    KD::InstallMessageTable();
    std::vector<std::string> english;
    // The English texts are collected before the switch, as CauseText answers in the language that
    // is current at the time of the call.
    for (const int cause : causes)
        english.push_back(KD::CauseText(cause));
    // Switches the installed table directly, without going through the locale. It stays Japanese
    // after this test, so a test that expects English texts installs the table anew.
    GT::GetMessageTable().SetLanguage(GT::CMessageTable::LANGUAGE_JAPANESE);
    const auto printer = InstallRecorder();
    for (std::size_t i = 0; i < english.size(); ++i) {
        SCOPED_TRACE(causes[i]);
        const std::string japanese = KD::CauseText(causes[i]);
        EXPECT_FALSE(english[i].empty());
        // A cause is a single line, so that it can stand below a message without breaking it up.
        EXPECT_EQ(english[i].find('\n'), std::string::npos);
        EXPECT_FALSE(japanese.empty());
        // Equal texts would mean that the Japanese entry is missing or was filled with the English
        // one.
        EXPECT_NE(japanese, english[i]);
        // Cleared in each pass, so the comparison below covers exactly the two calls that follow.
        printer->prints.clear();
        KD::ShowMessage(KD::MSG_CONVERT_ALL_FAILED, causes[i]);
        KD::ShowCause(causes[i]);
        // A message with a cause arrives as one print with two lines, and the cause alone as a
        // second print. Both end with a line feed.
        EXPECT_EQ(printer->prints,
                  (std::vector<std::string>{
                      KD::CatalogueText(KD::MSG_CONVERT_ALL_FAILED) + "\n" + japanese + "\n",
                      japanese + "\n"}));
    }
    // No cause gives an empty text rather than a placeholder.
    EXPECT_EQ(KD::CauseText(KD::CAUSE_NONE), "");
}

// The first variable with a non-empty value decides, in the order LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG. The language is Japanese when that value starts with a lower-case ja, and English
// otherwise.
TEST(Messages, LanguageFollowsTheLocale) {
    struct Case {
        const char* values[4];  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
        int language;
    };
    // In the row with en_US.UTF-8 in LC_ALL and Japanese in the two after it, LC_ALL decides and
    // the result is 0. The row with ja:en gives 1, because LANGUAGE comes before LC_ALL and its
    // list starts with ja. JA_JP and a lone j do not match and fall to 0.
    const Case cases[] = {
        {{nullptr, nullptr, nullptr, nullptr}, 0},
        {{nullptr, nullptr, nullptr, "ja_JP.UTF-8"}, 1},
        {{nullptr, nullptr, nullptr, "ja"}, 1},
        {{nullptr, nullptr, nullptr, "de_DE.UTF-8"}, 0},
        {{nullptr, nullptr, nullptr, "C"}, 0},
        {{nullptr, nullptr, "ja_JP.eucJP", "en_US.UTF-8"}, 1},
        {{nullptr, "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8"}, 0},
        {{"ja:en", "en_US.UTF-8", nullptr, nullptr}, 1},
        {{"en", nullptr, nullptr, "ja_JP.UTF-8"}, 0},
        {{"", "", "", "ja_JP.UTF-8"}, 1},  // empty means unset
        {{nullptr, nullptr, nullptr, "JA_JP"}, 0},
        {{nullptr, nullptr, nullptr, "j"}, 0},
    };
    for (const Case& c : cases) {
        Locale locale;
        locale.Set(c.values);
        // A null pointer must not be streamed as text, so an unset variable appears as a dash in
        // the failure message.
        EXPECT_EQ(KD::GetMessageLanguage(), c.language)
            << (c.values[0] ? c.values[0] : "-") << " " << (c.values[1] ? c.values[1] : "-") << " "
            << (c.values[2] ? c.values[2] : "-") << " " << (c.values[3] ? c.values[3] : "-");
    }
}

TEST(Messages, OnePrintPerMessageAndNothingBeforeAPrinterIsInstalled) {
    Locale locale;
    KD::InstallMessageTable();
    // Shown before the recorder exists. The empty check below proves that it is not kept back and
    // delivered later.
    KD::ShowMessage(13);
    const auto printer = InstallRecorder();
    EXPECT_TRUE(printer->prints.empty());
    KD::ShowMessage(13);
    KD::ShowMessage(5);
    // The ids run from 0 to 19, so 20 and -1 are the nearest values outside on both sides. Such an
    // id still causes one print.
    KD::ShowMessage(20);  // no such message: the line feed alone
    KD::ShowMessage(-1);
    EXPECT_EQ(printer->prints,
              (std::vector<std::string>{"Playback failed.\n", "Converting...\n", "\n", "\n"}));
}

// Records the arguments of Show and answers OK at once, so no test waits for a user. It writes
// into a vector owned by the factory, which therefore has to outlive the dialog.
class CFakeTextDialog : public UL::ITextDialog {
public:
    explicit CFakeTextDialog(std::vector<std::tuple<int, int, std::string>>& shown)
        : m_shown(shown) {}
    int Show(int buttons, int icon, const std::string& text) override {
        m_shown.emplace_back(buttons, icon, text);
        return RESULT_OK;
    }

private:
    std::vector<std::tuple<int, int, std::string>>& m_shown;
};

// Adds nothing to the interface; its type alone lets a test recognise by a cast which factory made
// the object.
class CFakeProgress : public GT::IProgress {};

// Replaces the progress bar and the text dialog and inherits the rest, so a profile still comes
// from the default factory.
class CFakeFactory : public KD::CDefaultInterfaceFactory {
public:
    boost::shared_ptr<GT::IProgress> CreateProgressBar() override {
        return boost::make_shared<CFakeProgress>();
    }
    // Dialogs are counted apart from the recorded calls, which would reveal a dialog that is
    // created but not shown.
    boost::shared_ptr<UL::ITextDialog> CreateTextDialog() override {
        ++dialogs;
        return boost::make_shared<CFakeTextDialog>(shown);
    }
    int dialogs = 0;
    std::vector<std::tuple<int, int, std::string>> shown;
};

TEST(Messages, TheInstalledPrinterShowsEachMessageInAWarningBox) {
    Locale locale;
    KD::InstallMessageTable();
    const auto factory = boost::make_shared<CFakeFactory>();
    // The factory is shared by the whole process, so the replaced one is kept and put back below.
    const auto previous = KD::InstallInterfaceFactory(factory);
    KD::InstallMessagePrinter();
    KD::ShowMessage(14);
    KD::ShowMessage(17);
    // Put back before the checks. The local pointer keeps the fake alive, so its records can still
    // be read.
    KD::InstallInterfaceFactory(previous);
    EXPECT_EQ(factory->dialogs, 2);
    // The line feed that ends a printed message is passed on to the box unchanged.
    const std::vector<std::tuple<int, int, std::string>> expected = {
        {UL::ITextDialog::BUTTONS_OK, UL::ITextDialog::ICON_WARNING, "The import failed.\n"},
        {UL::ITextDialog::BUTTONS_OK, UL::ITextDialog::ICON_WARNING,
         "Insufficient space on the save-destination memory card.\n"},
    };
    EXPECT_EQ(factory->shown, expected);
}

TEST(Factories, DefaultsAndInstalledFactories) {
    // Without a user interface: nothing is shown and no question is agreed to.
    const auto progress = KD::CreateProgressBar();
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->IsCancelled());
    const auto dialog = KD::CreateTextDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(
        dialog->Show(UL::ITextDialog::BUTTONS_OK_CANCEL, UL::ITextDialog::ICON_QUESTION, "OK?"),
        UL::ITextDialog::RESULT_CANCEL);
    EXPECT_TRUE(boost::dynamic_pointer_cast<GT::CIniProfile>(KD::CreateProfile()));
    // The first dialog is still held here, so its address cannot be used again and a different
    // pointer really means a new object.
    EXPECT_NE(KD::CreateTextDialog(), dialog);  // a new object per request

    const auto fake = boost::make_shared<CFakeFactory>();
    const auto previous = KD::InstallInterfaceFactory(fake);
    // A factory is in place from the start, and installing another one hands it back.
    ASSERT_TRUE(previous);
    EXPECT_TRUE(boost::dynamic_pointer_cast<CFakeProgress>(KD::CreateProgressBar()));
    // The answer tells the two factories apart: the fake says OK where the default says cancel.
    EXPECT_EQ(KD::CreateTextDialog()->Show(0, 1, "x"), UL::ITextDialog::RESULT_OK);
    EXPECT_TRUE(boost::dynamic_pointer_cast<GT::CIniProfile>(KD::CreateProfile()));
    // A null factory stands for the default one. The call returns the fake that it replaces, and
    // the two checks below show that the default behaviour is back.
    EXPECT_EQ(KD::InstallInterfaceFactory(boost::shared_ptr<KD::IInterfaceFactory>()), fake);
    EXPECT_FALSE(boost::dynamic_pointer_cast<CFakeProgress>(KD::CreateProgressBar()));
    EXPECT_EQ(KD::CreateTextDialog()->Show(0, 1, "x"), UL::ITextDialog::RESULT_CANCEL);
}

}  // namespace
