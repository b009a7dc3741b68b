/*
 * Holds the user messages in English and Japanese and carries them to the user.
 * InstallMessageTable copies both tables into the program-wide message table, from which the text
 * functions then read in the current language. ShowMessage and ShowCause write to the logger and
 * flush it; the printer put there by InstallMessagePrinter turns each flushed text into a warning
 * box. Both installers therefore have to run before the first message, or there is no text to show
 * or nothing to show it.
 */
#include "card/interface/Messages.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include <boost/make_shared.hpp>

#include "card/interface/Factories.h"
#include "sound/model/Logger.h"
#include "toolkit/MessageTable.h"
#include "ui/core/TextDialog.h"

namespace KD {
namespace {

struct CCatalogueEntry {
    int id;
    const char* english;
    const char* japanese;
};

// Texts are UTF-8; model names stay in Latin letters in both languages.
const CCatalogueEntry kCatalogue[] = {
    {0, "A sample already exists at the specified pad. OK to overwrite it?",
     "指定されたパッドにはサンプルが存在します。上書きして良いですか？"},
    {1, "OK to delete?", "削除して良いですか？"},
    {2, "OK to overwrite the KD-770MX memory card?",
     "KD-770MX メモリー・カードを上書きして良いですか？"},
    {3, "Importing...", "インポート中です。"},
    {4, "Exporting...", "エクスポート中です。"},
    {5, "Converting...", "変換中です。"},
    {6, "Copying...", "コピー中です。"},
    {7, "Finalizing...", "終了中です。"},
    {8, "The selected drive is not for the KD-770.",
     "KD-770 メモリー・カード以外のドライブを選択しました。"},
    {9, "The selected drive is not for the KD-330.",
     "KD-330 メモリー・カード以外のドライブを選択しました。"},
    {10, "The selected drive is not for the KD-770MX.",
     "KD-770MX メモリー・カード以外のドライブを選択しました。"},
    {11,
     "Failed to load the wave file. The converter supports wave files that meet the following conditions.\n- Format is WAV or AIFF\n- Bit depth is 16 bits per sample\n- 44.1 kHz sampling frequency\n- One or two channels\n- Length greater than 70 ms",
     "ウェーブ・ファイルの読み込みに失敗しました。\nコンバーターが対応するのは以下の形式のウェーブ・ファイルです。\n- フォーマットが WAV 又は AIFF\n- 1 サンプルあたりのビット数が 16 ビット\n- サンプリング周波数が 44.1kHz\n- チャンネル数が 1 又は 2\n- 長さが 70ms 以上"},
    {12,
     "Failed to load the wave file. The converter supports wave files that meet the following conditions.\n- Format is WAV or AIFF\n- One or two channels\n- Length greater than 100 ms\n- Size less than 2 GB",
     "ウェーブ・ファイルの読み込みに失敗しました。\nコンバーターが対応するのは以下の形式のウェーブ・ファイルです。\n- フォーマットが WAV 又は AIFF\n- チャンネル数が 1 又は 2\n- 長さが 100ms 以上\n- サイズが 2GB 以下"},
    {13, "Playback failed.", "再生に失敗しました。"},
    {14, "The import failed.", "インポートに失敗しました。"},
    {15, "The export failed.", "エクスポートに失敗しました。"},
    {16, "The deletion failed.", "デリートに失敗しました。"},
    {17, "Insufficient space on the save-destination memory card.",
     "保存先のメモリー・カードの容量が足りません。"},
    {18, "Insufficient space on the save-destination disk.",
     "保存先のディスクの容量が足りません。"},
    {19, "Failed to convert the KD-770 memory card.",
     "KD-770 メモリー・カードの変換に失敗しました。"},
};

// Checks the number of entries, not their ids: a duplicated id together with a forgotten one would
// still compile.
static_assert(sizeof kCatalogue / sizeof kCatalogue[0] == MSG_COUNT, "one entry per message id");

// The causes' lines, kept in the message table after the catalogue.
constexpr int kFirstCauseId = 100;
// Each id is 100 plus the cause, so CAUSE_RECORD_UNSETTLED (5) is stored under 105; catalogue ids
// have to stay below this range. CauseText fills one %s per text, so a line can name one thing at
// most, in both languages.
const CCatalogueEntry kCauses[] = {
    {kFirstCauseId + CAUSE_CARD_BUSY, "Another program is writing the memory card.",
     "別のプログラムがメモリー・カードに書き込んでいます。"},
    {kFirstCauseId + CAUSE_CARD_READ_ONLY, "The memory card or its folder %s is read-only.",
     "メモリー・カード又はそのフォルダー %s は書き込み禁止です。"},
    {kFirstCauseId + CAUSE_SOURCE_INSIDE_CARD,
     "The KD-770 memory card lies inside a folder of the KD-770MX memory card that the "
     "conversion replaces; move it elsewhere first.",
     "KD-770 メモリー・カードは、変換で置き換わる KD-770MX メモリー・カードのフォルダーの中に"
     "あります。先に別の場所へ移してください。"},
    {kFirstCauseId + CAUSE_OLD_FOLDER_LEFT,
     "The memory card was converted, but its old sample or pattern folder is still on it; the "
     "folder is removed when the card is next selected.",
     "メモリー・カードは変換されましたが、古いサンプル又はパターンのフォルダーがまだ残っています。"
     "次にカードを選択したときに削除されます。"},
    {kFirstCauseId + CAUSE_RECORD_UNSETTLED,
     "The record of an interrupted operation on the memory card cannot be settled: %s. Remove "
     "that file, or restore the memory card from a copy.",
     "メモリー・カード上の中断された操作の記録を処理できません: %s。そのファイルを削除するか、"
     "メモリー・カードをコピーから復元してください。"},
    {kFirstCauseId + CAUSE_CARD_REMOVED,
     "The memory card was removed while it was being written. Select it again to see what it "
     "holds.",
     "書き込み中にメモリー・カードが取り外されました。もう一度選択して内容を確認してください。"},
    {kFirstCauseId + CAUSE_CHANGE_UNCONFIRMED,
     "The change is on the memory card, but it could not be confirmed.",
     "変更はメモリー・カードに書き込まれましたが、確認できませんでした。"},
    {kFirstCauseId + CAUSE_INFORMATION_UNREADABLE,
     "The card's pad-information file %s is not a file that can be read.",
     "カードのパッド情報ファイル %s は読み込めるファイルではありません。"},
    {kFirstCauseId + CAUSE_INFORMATION_SHORT,
     "The card's pad-information file %s is too short to hold a record for every pad.",
     "カードのパッド情報ファイル %s は短すぎて、すべてのパッドのレコードがありません。"},
    {kFirstCauseId + CAUSE_INFORMATION_TOO_LONG,
     "The card's pad-information file %s is longer than 64 KiB, far longer than a card's.",
     "カードのパッド情報ファイル %s は 64 KiB を超えており、カードのものとしては長すぎます。"},
    {kFirstCauseId + CAUSE_INFORMATION_DAMAGED,
     "The card's pad-information file %s holds a damaged record (a field whose bytes are all "
     "0xFF).",
     "カードのパッド情報ファイル %s に壊れたレコード (すべてのバイトが 0xFF のフィールド) "
     "があります。"},
    {kFirstCauseId + CAUSE_PAD_ENTRY_IN_THE_WAY,
     "The pad's file %s is not a file but a folder, a pipe or a device: move or remove it.",
     "パッドのファイル %s はファイルではなく、フォルダー、パイプ又はデバイスです。"
     "移動するか削除してください。"},
};

// Shows every flushed logger text as an OK-only warning box.
class CPrinter : public SL::CGeneralStringBuffer::IPrinter {
public:
    // The dialog is requested anew for each text, so a factory installed after the printer is
    // still the one used. A factory that returns no dialog drops the message.
    void Print(const std::string& text) override {
        const boost::shared_ptr<UL::ITextDialog> dialog = CreateTextDialog();
        if (dialog)
            dialog->Show(UL::ITextDialog::BUTTONS_OK, UL::ITextDialog::ICON_WARNING, text);
    }
};

}  // namespace

std::string CatalogueText(int id) {
    return GT::GetMessageTable().GetMessageText(id);
}

std::string CauseText(int cause, const std::string& detail) {
    if (cause == CAUSE_NONE)
        return std::string();
    std::string text = GT::GetMessageTable().GetMessageText(kFirstCauseId + cause);
    // Only the one place of the text's own: a '%' in the detail stays as it is.
    std::size_t at = text.find("%s");
    // A cause whose text names nothing ignores the detail, so callers may pass one without knowing
    // which causes use it.
    if (at == std::string::npos)
        return text;
    std::size_t length = 2;
    // Without a detail the line reads on without its place.
    if (detail.empty() && at > 0 && text[at - 1] == ' ') {
        // Takes the space before the place along with it: "its folder %s is read-only" becomes
        // "its folder is read-only" by removing three characters instead of two. The test for at >
        // 0 above keeps the look at the preceding character inside the string.
        --at;
        ++length;
    }
    // The detail is inserted as plain text and never used as a format string, so a path containing
    // "%s" or "%d" appears unchanged.
    text.replace(at, length, detail);
    return text;
}

void ShowMessage(int id) {
    ShowMessage(id, CAUSE_NONE);
}

void ShowMessage(int id, int cause, const std::string& detail) {
    std::ostream& logger = SL::GetLogger();
    // Ends the line with '\n' and not std::endl, because a flush here would send the text off
    // before its cause and split one message into two boxes.
    logger << CatalogueText(id) << '\n';
    const std::string line = CauseText(cause, detail);
    if (!line.empty())
        logger << line << '\n';
    logger.flush();
}

// Passes no detail, so a cause with a place in its text is shown without it. Unlike ShowMessage it
// does not skip an empty line: CAUSE_NONE would still send a line feed.
void ShowCause(int cause) {
    std::ostream& logger = SL::GetLogger();
    logger << CauseText(cause) << '\n';
    logger.flush();
}

void InstallMessageTable() {
    GT::CMessageTable& table = GT::GetMessageTable();
    // Emptied first, so that calling this again leaves no text from an earlier filling.
    table.Clear();
    const auto install = [&table](const CCatalogueEntry& entry) {
        table.SetMessageText(GT::CMessageTable::LANGUAGE_ENGLISH, entry.id, entry.english);
        table.SetMessageText(GT::CMessageTable::LANGUAGE_JAPANESE, entry.id, entry.japanese);
    };
    for (const CCatalogueEntry& entry : kCatalogue)
        install(entry);
    for (const CCatalogueEntry& entry : kCauses)
        install(entry);
    // The environment is read once, here; a later change to its variables has no effect on the
    // messages until the table is installed again.
    table.SetLanguage(GetMessageLanguage());
}

int GetMessageLanguage() {
    // The locale's message language, in the order the C library consults it;
    // an empty variable counts as unset.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        // The first variable that is set decides, whatever the later ones say: LC_ALL=C with
        // LANG=ja_JP.UTF-8 gives English. Only the first two characters count, so LANGUAGE=en:ja
        // is English too, and the comparison is case-sensitive. A value of one character is no
        // problem, as strncmp stops at its end.
        return std::strncmp(value, "ja", 2) == 0 ? GT::CMessageTable::LANGUAGE_JAPANESE
                                                 : GT::CMessageTable::LANGUAGE_ENGLISH;
    }
    return GT::CMessageTable::LANGUAGE_ENGLISH;
}

void InstallMessagePrinter(CDomain* /*domain*/) {
    // A null-printer logger lies at the bottom of the stack first.
    SL::GetLogger();
    // Pushed on top of the logger made above, so it receives what is logged from now on. No dialog
    // is created yet, which allows this call to come before the windowed factory is installed.
    SL::PushLogger(boost::make_shared<CPrinter>());
}

}  // namespace KD
