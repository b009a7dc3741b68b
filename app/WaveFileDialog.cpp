/*
 * Builds the wave-file dialogs and fills the details panel of the one that previews. The base
 * dialog fills the shared format table and derives its filters from it, so the table must be
 * complete before a file's format is looked up. Each change of the selected file reloads it,
 * rewrites the panel fields and decides whether it may be previewed. Play starts the player and a
 * poll timer; the timer notices the end of the sound and puts the button back. Button state is
 * computed in one place from the player and the previewed wave, so every path that changes either
 * ends by refreshing it.
 */
#include "app/WaveFileDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <locale>
#include <sstream>
#include <system_error>
#include <vector>

#include "card/operations/Controller.h"
#include "card/playback/Player.h"
#include "toolkit/FileSystem.h"
#include "ui/core/DialogTemplate.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/core/GroupedNumber.h"
#include "ui/qt/EventGuard.h"

namespace {

constexpr int kPreviewPollMilliseconds = 200;
constexpr int kValueIds[] = {UL::ID_WAVE_CHANNELS, UL::ID_WAVE_CONVERT_SIZE, UL::ID_WAVE_FREE_SPACE,
                             UL::ID_WAVE_RATE,     UL::ID_WAVE_FORMAT,       UL::ID_WAVE_BITS};
constexpr int kLabelIds[] = {UL::ID_WAVE_FORMAT_LABEL,       UL::ID_WAVE_RATE_LABEL,
                             UL::ID_WAVE_BITS_LABEL,         UL::ID_WAVE_CHANNELS_LABEL,
                             UL::ID_WAVE_CONVERT_SIZE_LABEL, UL::ID_WAVE_FREE_SPACE_LABEL};

CFormatDescription Description(const char* description, const char* extension) {
    return CFormatDescription{description, extension};
}

// A double as a standard stream writes it by default (six significant
// digits), whatever the process locale: 44100 Hz shows as "44100".
std::string FormatRate(double rate) {
    std::ostringstream out;
    // A new stream takes the global C++ locale, whose digit grouping could otherwise turn 44100
    // into "44,100".
    out.imbue(std::locale::classic());
    out << rate;
    return out.str();
}

// Only a regular file (links followed) is opened for the preview: opening a
// FIFO or a device would block the window.
bool IsRegularFile(const std::string& path) {
    // The overload with an error code returns false for a missing or unreadable path instead of
    // throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// A rectangle of a widget of the file dialog in the panel's coordinates; the
// whole dialog when the widget is missing.
QRect RectInPanel(const QWidget* widget, const QWidget* dialog, const QWidget* panel) {
    const QWidget* from = widget ? widget : dialog;
    // The widget and the panel need not share a parent, so the point goes through screen
    // coordinates.
    const QPoint topLeft = panel->mapFromGlobal(from->mapToGlobal(QPoint(0, 0)));
    return QRect(topLeft, from->size());
}

}  // namespace

CWaveFileFormatTable& GetWaveFileFormatTable() {
    static CWaveFileFormatTable table(
        {}, CWaveFileFormatTable::Row(SL::CWaveFileFormat(), Description("", "")));
    return table;
}

CWaveFileDialog::CWaveFileDialog(QWidget* parent)
    : UL::CFileDialogA(true, "", "", 0, nullptr, nullptr, parent) {
    CWaveFileFormatTable& table = GetWaveFileFormatTable();
    table.Assign(
        {
            {SL::CWaveFileFormat::WINWAVE, Description("Windows RIFF Wave", ".wav")},
            {SL::CWaveFileFormat::AIFF, Description("Apple AIFF Wave", ".aif")},
        },
        CWaveFileFormatTable::Row(SL::CWaveFileFormat(), Description("", "")));
    std::vector<UL::CFilterEntry> entries;
    // The last row is the table's default (INVALID) and gets no filter: with two formats there are
    // three rows, and the loop takes rows 0 and 1.
    for (int row = 0; row + 1 < table.GetRowCount(); ++row) {
        const CFormatDescription& format = table.GetRow(row).second;
        entries.push_back(UL::CFilterEntry{format.description, format.extension});
    }
    entries.push_back(UL::CFilterEntry{"All Files", "*.*"});
    SetFilterEntries(entries);
}

CWaveFileOpenDialog::CWaveFileOpenDialog(KD::AController* controller, KD::CPlayer* player,
                                         QWidget* parent)
    : CWaveFileDialog(parent), m_controller(controller), m_player(player) {
    SetFlags(GetFlags() | UL::FILE_MUST_EXIST | UL::FILE_ENABLE_TEMPLATE | UL::FILE_HIDE_READ_ONLY);
    SetTemplate(UL::DIALOG_WAVE_PANEL);
    SetFolderKey("Preference", "Directory", "");
    SetFileKey("Preference", "File", "");
    SetFilterKey("Preference", "Filter", 1);
    m_timer.setInterval(kPreviewPollMilliseconds);
    // The timer is a member, so this connection ends with the dialog and the captured pointer
    // stays valid for every tick.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { UL::GuardEvent([this] { OnTimer(); }); });
}

CWaveFileOpenDialog::~CWaveFileOpenDialog() {
    // The timer stops first, so that no tick can reach the dialog while it is being torn down.
    m_timer.stop();
    // No preview outlives the dialog.
    if (m_player)
        m_player->Stop();
    m_previewedWave.reset();
}

bool CWaveFileOpenDialog::IsPlaying() const {
    return m_player && m_player->GetDevice() && m_player->GetDevice()->IsPlaying();
}

void CWaveFileOpenDialog::OnInitDialog() {
    auto* play = dynamic_cast<QPushButton*>(GetPanelControl(UL::ID_WAVE_PLAY));
    // Connecting again at a second opening would run OnPlay twice per click, and the second call
    // would stop what the first had started.
    if (play && !m_playConnected) {
        QObject::connect(play, &QPushButton::clicked,
                         [this] { UL::GuardEvent([this] { OnPlay(); }); });
        m_playConnected = true;
    }
    // The dialog's own font throughout the panel.
    if (QWidget* panel = GetPanel())
        panel->setFont(GetDialog()->font());
    OnPanelResize();

    // The card's free space, once, when the dialog opens.
    std::uint64_t free = 0;
    // With no controller, no model, no card selected or a failed query, the field is left as it
    // is. ClearFields leaves it alone too, since it belongs to the card and not to the selected
    // file.
    if (m_controller && m_controller->GetModel() && !m_controller->GetModel()->volumeName.empty() &&
        GT::GetFreeDiskSpace(m_controller->GetModel()->volumeName, free))
        SetField(UL::ID_WAVE_FREE_SPACE, UL::FormatGroupedNumber(free));
    UpdatePlayButton();
}

void CWaveFileOpenDialog::OnPanelResize() {
    QWidget* panel = GetPanel();
    QFileDialog* dialog = GetDialog();
    if (!panel || !dialog)
        return;
    // The labels start under the dialog's "File name" label; the values and
    // the button end under the right edge of its file-type box.
    const auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    const QRect nameLabel =
        RectInPanel(dialog->findChild<QWidget*>(QStringLiteral("fileNameLabel")), dialog, panel);
    const QRect typeBox =
        RectInPanel(dialog->findChild<QWidget*>(QStringLiteral("fileTypeCombo")), dialog, panel);
    const QRect cancel =
        RectInPanel(box ? box->button(QDialogButtonBox::Cancel) : nullptr, dialog, panel);
    const int left = nameLabel.left();
    // Left plus width is the first column past the box, whereas QRect::right() is one less. With a
    // box at 100, 300 wide, this gives 400; a Cancel button 80 wide then puts Play at 320.
    const int right = typeBox.left() + typeBox.width();
    const QWidget* formatLabel = GetPanelControl(UL::ID_WAVE_FORMAT_LABEL);
    // All values start after the width of this one label, which keeps them in a single column.
    const int labelWidth = formatLabel ? formatLabel->width() : 0;

    if (QWidget* play = GetPanelControl(UL::ID_WAVE_PLAY))
        play->setGeometry(right - cancel.width(), play->y(), cancel.width(), cancel.height());
    // Only horizontal positions change here; the rows keep the heights and vertical places they
    // already have. The width is held at zero or more for a dialog too narrow for both columns.
    for (int id : kValueIds) {
        if (QWidget* value = GetPanelControl(id))
            value->setGeometry(left + labelWidth, value->y(),
                               std::max(0, right - (left + labelWidth)), value->height());
    }
    for (int id : kLabelIds) {
        if (QWidget* label = GetPanelControl(id))
            label->move(left, label->y());
    }
}

void CWaveFileOpenDialog::OnFileNameChange() {
    const std::string path = GetPathName();
    KD::CLoadedWave loaded;
    // An empty name, a folder or a device leaves the loaded wave empty and so ends in the branch
    // that clears the fields.
    if (IsRegularFile(path))
        loaded = KD::LoadWaveFile(path);
    const boost::shared_ptr<SL::IWave>& wave = loaded.wave;
    // A rate that is not finite and positive counts as a file that cannot be
    // read: it would feed the size estimate with NaN.
    const bool readable =
        wave && std::isfinite(wave->GetSampleRate()) && wave->GetSampleRate() > 0.0;
    if (readable) {
        const CWaveFileFormatTable& table = GetWaveFileFormatTable();
        SetField(UL::ID_WAVE_FORMAT, table.GetValue(loaded.fileFormat).description);
        // Only the low 16 bits are shown, as an unsigned number: 24 gives "24".
        SetField(UL::ID_WAVE_BITS,
                 std::to_string(static_cast<std::uint32_t>(wave->GetOriginalBitDepth().GetValue()) &
                                0xFFFFu));
        SetField(UL::ID_WAVE_RATE, FormatRate(wave->GetSampleRate()));
        const SL::CChannelCollection* channels = wave->GetChannelsPtr();
        SetField(UL::ID_WAVE_CHANNELS, std::to_string(channels ? channels->size() : 0));
        SetField(UL::ID_WAVE_CONVERT_SIZE,
                 m_controller ? UL::FormatGroupedNumber(
                                    m_controller->EstimateImportSize(*wave, loaded.fileFormat))
                              : std::string());
        // A file can be readable and still not be accepted by the card: its details are shown, but
        // Play stays disabled.
        if (m_controller && m_controller->IsImportable(*wave))
            m_previewedWave = wave;
        else
            m_previewedWave.reset();
    } else {
        ClearFields();
        m_previewedWave.reset();
    }
    UpdatePlayButton();
}

void CWaveFileOpenDialog::OnPlay() {
    // One button does both jobs, and the player's state decides which. The file is played by its
    // path; the previewed wave only governs whether the button is enabled.
    if (IsPlaying()) {
        StopPreview();
    } else if (m_player) {
        m_player->PlayFile(GetPathName());
        // Started even if the playback did not begin: the first tick then finds nothing playing
        // and stops the timer again.
        m_timer.start();
    }
    UpdatePlayButton();
}

void CWaveFileOpenDialog::OnTimer() {
    if (IsPlaying())
        return;
    // A sound that ended by itself still needs the player stopped, and the timer has nothing more
    // to watch.
    StopPreview();
    UpdatePlayButton();
}

void CWaveFileOpenDialog::DrivePollTicks() {
    // Null receiver and slot remove every connection of this signal, while starting and stopping
    // the timer still work.
    QObject::disconnect(&m_timer, &QTimer::timeout, nullptr, nullptr);
}

void CWaveFileOpenDialog::TickPoll() {
    UL::GuardEvent([this] { OnTimer(); });
}

void CWaveFileOpenDialog::StopPreview() {
    if (m_player)
        m_player->Stop();
    m_timer.stop();
}

void CWaveFileOpenDialog::UpdatePlayButton() {
    auto* play = dynamic_cast<QPushButton*>(GetPanelControl(UL::ID_WAVE_PLAY));
    if (!play)
        return;
    const bool playing = IsPlaying();
    // A running preview keeps the button enabled even when the selection has moved to a file that
    // cannot be previewed; otherwise it could not be stopped.
    const bool enable = playing || m_previewedWave;
    // This must come before the button is disabled, because a disabled widget loses the focus.
    // Qt's dialog has a list view and a detail view, and the one on show is wanted.
    if (!enable && play->hasFocus()) {
        // The focus goes to the file list rather than nowhere.
        QFileDialog* dialog = GetDialog();
        QWidget* list = dialog ? dialog->findChild<QWidget*>(QStringLiteral("listView")) : nullptr;
        if (list && !list->isVisible())
            list = dialog->findChild<QWidget*>(QStringLiteral("treeView"));
        if (list)
            list->setFocus(Qt::OtherFocusReason);
    }
    play->setEnabled(enable);
    play->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
}

void CWaveFileOpenDialog::ClearFields() {
    for (int id : {UL::ID_WAVE_FORMAT, UL::ID_WAVE_BITS, UL::ID_WAVE_RATE, UL::ID_WAVE_CHANNELS,
                   UL::ID_WAVE_CONVERT_SIZE})
        SetField(id, std::string());
}

void CWaveFileOpenDialog::SetField(int id, const std::string& text) {
    // A control that is missing or is not a label is skipped, so this may be called before the
    // panel exists.
    if (auto* label = dynamic_cast<QLabel*>(GetPanelControl(id)))
        label->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}
