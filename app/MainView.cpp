/*
 * Ties the controls of the main form to the domain: clicks and list choices become controller
 * calls, and the Refresh methods set the controls from the volume, bank and pad held in the model.
 * Commands that work on the card hold a COperation for their whole run, which makes the frame
 * refuse to close. Playback takes its own path: the player notifies an observer, a blink timer
 * then polls the device, and once the sound has ended a single-shot timer delays the stop of the
 * device. OnInitialUpdate has to run before pads are shown or playback is noticed.
 */
#include "app/MainView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <boost/make_shared.hpp>

#include "app/CommandDialogs.h"
#include "card/domain/Domain.h"
#include "card/domain/Pads.h"
#include "card/files/Model.h"
#include "card/interface/Factories.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/operations/Drives.h"
#include "card/playback/Player.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Path.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/core/TextDialog.h"
#include "ui/qt/DriveList.h"
#include "ui/qt/EventGuard.h"
#include "ui/qt/PadMatrixWidget.h"

namespace {

constexpr int kPadMatrixTop = 64;
// This period and the two below are in milliseconds, the unit of QTimer and of g_blinkCounter.
constexpr int kTimerPeriod = 10;
constexpr int kBlinkPeriod = 250;
constexpr int kStopDelay = 100;
const char* const kKd770FolderKey = "Preference/Kd770DirectoryPathName";

// Counts the blink timer's ticks across the program, as one counter serves
// every playback.
int g_blinkCounter = 0;

// Without a dialog the answer is cancel, so a question that cannot be asked never lets an
// overwrite or a deletion go ahead.
int AskQuestion(int message) {
    const boost::shared_ptr<UL::ITextDialog> dialog = KD::CreateTextDialog();
    if (!dialog)
        return UL::ITextDialog::RESULT_CANCEL;
    return dialog->Show(UL::ITextDialog::BUTTONS_OK_CANCEL, UL::ITextDialog::ICON_QUESTION,
                        GT::GetMessageTable().GetMessageText(message));
}

}  // namespace

// Counts a running command for the close refusal.
class CMainView::COperation {
public:
    // A count and not a flag, so that with nested commands the view stays busy until the outermost
    // one ends. The destructor lowers it on every way out, early returns and exceptions included.
    explicit COperation(CMainView& view) : m_view(view) { ++m_view.m_operations; }
    ~COperation() { --m_view.m_operations; }
    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;

private:
    CMainView& m_view;
};

void CMainView::CPadPlayObserver::Update(const boost::any&, const boost::any&, const boost::any&) {
    m_view->OnPlayRequested();
}

CMainView::CMainView(KD::CDomain* domain, QWidget* parent)
    : UL::CFormViewEx(UL::DIALOG_MAIN_FORM, parent),
      m_descriptor(domain->GetCardType()),
      m_domain(domain) {
    // qobject_cast gives null for a control of another class, so the code below tests each of
    // these pointers before using it.
    m_driveList = qobject_cast<QComboBox*>(GetControl(UL::ID_DRIVE_LIST));
    m_bankList = qobject_cast<QComboBox*>(GetControl(UL::ID_BANK_LIST));
    m_importButton = qobject_cast<QPushButton*>(GetControl(UL::ID_IMPORT));
    m_deleteButton = qobject_cast<QPushButton*>(GetControl(UL::ID_DELETE));
    m_exitButton = qobject_cast<QPushButton*>(GetControl(UL::ID_EXIT));

    // The two labels name their lists: their mnemonics move the focus there.
    QComboBox* buddies[] = {m_driveList, m_bankList};
    // Labels carry the id -1 and cannot be told apart by it. The first one met gets the drive list
    // and the second the bank list, so their order in the layout matters.
    int next = 0;
    for (const auto& control : GetLayout().GetControls()) {
        auto* label = qobject_cast<QLabel*>(control.second);
        if (control.first == -1 && label && next < 2)
            label->setBuddy(buddies[next++]);
    }

    // The wheel does not take the focus to a list (see eventFilter).
    for (QComboBox* list : {m_driveList, m_bankList})
        if (list)
            list->setFocusPolicy(Qt::StrongFocus);
    if (m_driveList) {
        m_driveList->installEventFilter(this);
        // The activated signal comes from a choice by the user and not from setCurrentIndex, so
        // refreshing a list does not select a card or bank again.
        connect(m_driveList, QOverload<int>::of(&QComboBox::activated), this,
                [this](int) { UL::GuardEvent([this] { OnSelEndOkDrive(); }); });
    }
    if (m_bankList) {
        m_bankList->installEventFilter(this);
        connect(m_bankList, QOverload<int>::of(&QComboBox::activated), this,
                [this](int) { UL::GuardEvent([this] { OnSelEndOkBank(); }); });
    }
    if (m_importButton) {
        connect(m_importButton, &QPushButton::clicked, this,
                [this] { UL::GuardEvent([this] { OnImport(); }); });
    }
    if (m_deleteButton) {
        connect(m_deleteButton, &QPushButton::clicked, this,
                [this] { UL::GuardEvent([this] { OnDelete(); }); });
    }
    if (m_exitButton) {
        connect(m_exitButton, &QPushButton::clicked, this,
                [this] { UL::GuardEvent([this] { OnExit(); }); });
    }

    m_blinkTimer.setInterval(kTimerPeriod);
    m_blinkTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_blinkTimer, &QTimer::timeout, this,
            [this] { UL::GuardEvent([this] { OnTimer(); }); });
    m_stopTimer.setSingleShot(true);
    m_stopTimer.setInterval(kStopDelay);
    m_stopTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stopTimer, &QTimer::timeout, this,
            [this] { UL::GuardEvent([this] { OnStopDelayElapsed(); }); });
}

CMainView::~CMainView() {
    m_blinkTimer.stop();
    m_stopTimer.stop();
    if (KD::AController* controller = Controller()) {
        // Another view may have taken over the controller by now; its registration must stay.
        if (controller->GetView() == this)
            controller->SetView(nullptr);
    }
}

KD::CModel* CMainView::Model() const {
    return m_domain->GetModel().get();
}

KD::AController* CMainView::Controller() const {
    return m_domain->GetController().get();
}

KD::CPlayer* CMainView::Player() const {
    return m_domain->GetPlayer().get();
}

bool CMainView::PadHasSample(int pad) const {
    const KD::CModel* model = Model();
    if (!model || model->bankId < 0 || pad < 0)
        return false;
    const int index = m_descriptor.GetPadIndex(model->bankId, pad);
    // The index is checked against the records before use, so a pad without a record counts as
    // empty and is not read out of range.
    return index >= 0 && static_cast<std::size_t>(index) < model->records.size() &&
           m_descriptor.HasSample(model->records[static_cast<std::size_t>(index)]);
}

void CMainView::OnInitialUpdate() {
    // A second call would register another observer and create a second pad matrix.
    if (m_initialised)
        return;
    m_initialised = true;
    UL::CFormViewEx::OnInitialUpdate();
    KD::AController* controller = Controller();
    // The controller gets its view, and the pads are created, before SelectDrive runs below, so
    // the card it loads has a window to show itself in.
    controller->SetView(this);

    m_playObserver = boost::make_shared<CPadPlayObserver>(this);
    Player()->AddObserver(m_playObserver);

    m_pads = new UL::CPadMatrixWidget(controller, Player(), this);
    int backgroundWidth = m_pads->width();
    if (const boost::shared_ptr<UL::CStateBitmap>& background = KD::GetBackgroundBitmap()) {
        if (background->GetFrameWidth() > 0)
            backgroundWidth = background->GetFrameWidth();
    }
    // Centres the matrix by the width of the background picture when there is one, else by the
    // widget's own width. A form 400 pixels wide with a background of 300 puts it at x = 50.
    m_pads->move((GetFormSize().width() - backgroundWidth) / 2, kPadMatrixTop);
    m_pads->show();

    RefreshDrives();
    {
        COperation operation(*this);
        const KD::CModel& model = *Model();
        // A saved card that is gone is reported by SelectDrive and shows as none.
        static_cast<void>(controller->SelectDrive(model.volumeName, model.bankId, true));
    }
    KD::InstallMessagePrinter(m_domain);
    if (m_pads)
        m_pads->setFocus();
}

void CMainView::FillDrives() {
    if (!m_driveList)
        return;
    // Clearing drops the selection, and Qt selects the first item added to an empty list by
    // itself. Callers therefore have to set the index again afterwards.
    m_driveList->clear();
    for (const KD::CDrive& drive : KD::ListDrives()) {
        const QString path = QString::fromStdString(drive.path);
        // An extra folder has no file system of its own.
        const UL::EDriveKind kind = drive.fileSystem.empty() ? UL::EDriveKind::FOLDER
                                    : drive.removable        ? UL::EDriveKind::REMOVABLE
                                                             : UL::EDriveKind::FIXED;
        // The path is stored twice: OnDropDownDrive finds its entry again by the text, the other
        // methods use the item data.
        m_driveList->addItem(UL::DriveIcon(kind), path, path);
    }
    UL::ShowTextEndInClosedList(m_driveList);
    // The list drops down wide enough for whole mount paths.
    m_driveList->view()->setMinimumWidth(m_driveList->view()->sizeHintForColumn(0) + 8);
}

void CMainView::RefreshDrives() {
    FillDrives();
    if (!m_driveList)
        return;
    // The card's drive is its whole mount path.
    const QString volume = QString::fromStdString(Model()->volumeName);
    // findData returns -1 for a volume that is not listed, which shows no selection, just as an
    // empty name does.
    m_driveList->setCurrentIndex(volume.isEmpty() ? -1 : m_driveList->findData(volume));
}

void CMainView::OnDropDownDrive() {
    if (!m_driveList)
        return;
    const int selected = m_driveList->currentIndex();
    // The text is remembered because positions shift when drives come and go: an entry at index 1
    // moves to 2 when a new drive is listed before it. If the drive itself has gone, findText
    // returns -1 and nothing is selected.
    const QString remembered = selected >= 0 ? m_driveList->itemText(selected) : QString();
    FillDrives();
    m_driveList->setCurrentIndex(selected >= 0 ? m_driveList->findText(remembered, Qt::MatchExactly)
                                               : -1);
}

void CMainView::OnSelEndOkDrive() {
    if (!m_driveList || m_driveList->currentIndex() < 0)
        return;
    const std::string path = m_driveList->currentData().toString().toStdString();
    COperation operation(*this);
    // A drive without a card is reported by SelectDrive and shows as none.
    static_cast<void>(Controller()->SelectDrive(path, 0, true));
}

void CMainView::RefreshBanks() {
    if (!m_bankList)
        return;
    const KD::CModel& model = *Model();
    m_bankList->clear();
    // A negative bank id means that no card is loaded: the list stays empty and disabled.
    if (model.bankId < 0) {
        DisableKeepingFocus(m_bankList);
        m_bankList->setEnabled(false);
        return;
    }
    // Items are added in bank order, so the list index is the bank id: 0 shows as A, 3 as D.
    // OnSelEndOkBank relies on this when it passes the index on.
    for (int i = 0; i < m_descriptor.GetBankCount(); ++i)
        m_bankList->addItem(QString(QChar('A' + i)));
    // A bank id beyond the card's banks shows no selection.
    m_bankList->setCurrentIndex(model.bankId < m_bankList->count() ? model.bankId : -1);
    m_bankList->setEnabled(true);
}

void CMainView::OnSelEndOkBank() {
    if (!m_bankList || m_bankList->currentIndex() < 0)
        return;
    COperation operation(*this);
    Controller()->SelectBank(m_bankList->currentIndex());
}

void CMainView::RefreshPads() {
    if (m_pads)
        m_pads->RefreshPads();
}

void CMainView::DisableKeepingFocus(QWidget* widget) {
    // Has to be called before the widget is disabled: Qt then moves the focus on to the next
    // widget in the tab order, and hasFocus would no longer be true here.
    if (widget && widget->hasFocus() && m_driveList)
        m_driveList->setFocus();
}

void CMainView::RefreshImportButton() {
    if (!m_importButton)
        return;
    // A selected pad is enough for Import, whether it is empty or not; Delete below also needs a
    // bank and a sample on the pad.
    const bool enabled = Model()->padId >= 0;
    if (!enabled)
        DisableKeepingFocus(m_importButton);
    m_importButton->setEnabled(enabled);
}

void CMainView::RefreshDeleteButton() {
    if (!m_deleteButton)
        return;
    const KD::CModel& model = *Model();
    const bool enabled = model.padId >= 0 && model.bankId >= 0 && PadHasSample(model.padId);
    if (!enabled)
        DisableKeepingFocus(m_deleteButton);
    m_deleteButton->setEnabled(enabled);
}

bool CMainView::IsConvertAllEnabled() const {
    return Model()->bankId >= 0;
}

void CMainView::StopPlayback() {
    const boost::shared_ptr<SL::IAudioOutDevice>& device = Player()->GetDevice();
    // A failed stop is reported but not returned, so the command that asked for it carries on.
    // Without a device there is nothing to stop.
    if (device && !device->Stop())
        KD::ShowMessage(KD::MSG_PLAYBACK_FAILED);
}

void CMainView::OnConvertAll() {
    // Held through the question and the folder dialog too, so the frame cannot close while either
    // is open.
    COperation operation(*this);
    StopPlayback();
    if (AskQuestion(KD::MSG_OVERWRITE_CARD) == UL::ITextDialog::RESULT_CANCEL)
        return;
    const boost::shared_ptr<GT::IProfile> profile = KD::CreateProfile();
    // The folder of the last conversion, or an empty string when none has been stored.
    const std::string initial = profile->GetString(kKd770FolderKey, std::string());
    std::string folder;
    if (!RunKd770FolderDialog(initial, QApplication::activeWindow(), folder))
        return;
    // Convert All shows its own failures and leaves the window showing the
    // card: its result leaves the view nothing to do.
    if (auto* controller = dynamic_cast<KD::CControllerKd770mx*>(Controller()))
        static_cast<void>(controller->ConvertAllFromKd770Card(folder));
    // Kept after a failure too: the user will most likely try the same card again.
    KD::CreateProfile()->WriteString(kKd770FolderKey, folder);
}

void CMainView::OnImport() {
    COperation operation(*this);
    StopPlayback();
    const KD::CModel& model = *Model();
    // Only a pad that holds a sample raises the overwrite question; an empty one goes straight to
    // the file dialog.
    if (model.bankId >= 0 && PadHasSample(model.padId) &&
        AskQuestion(KD::MSG_OVERWRITE_PAD) == UL::ITextDialog::RESULT_CANCEL) {
        return;
    }
    std::string path;
    // The controller shows its own failures and refreshes the window.
    if (RunImportDialog(Controller(), Player(), path))
        static_cast<void>(Controller()->Import(GT::ConvertSeparators(path, true)));
}

void CMainView::OnDelete() {
    COperation operation(*this);
    StopPlayback();
    // The pad of the moment the command started, whatever happens meanwhile.
    const int pad = Model()->padId;
    if (AskQuestion(KD::MSG_DELETE_PAD) == UL::ITextDialog::RESULT_CANCEL)
        return;
    // The controller shows its own failure and refreshes the window.
    static_cast<void>(Controller()->DeletePad(pad));
}

void CMainView::OnExit() {
    // No COperation is held here: the frame would take it for a running command and ignore the
    // close.
    StopPlayback();
    if (QWidget* frame = window())
        frame->close();
}

void CMainView::ToggleSelectedPad(bool restore) {
    const int pad = Model()->padId;
    if (pad < 0 || !m_pads)
        return;
    KD::CPadMatrix& matrix = m_pads->GetMatrix();
    const int columns = matrix.GetColumns();
    // Turns the pad number into a position in the matrix, whose rows may count from the bottom.
    // With 4 rows of 4 columns, pad 6 is row 1, column 2. Counted from the top it stays at index
    // 6; otherwise row 1 becomes 4 - 1 - 1 = 2 and the index is 2 * 4 + 2 = 10.
    int row = pad / columns;
    if (!matrix.IsRowsFromTop())
        row = matrix.GetRows() - row - 1;
    KD::APad* shown = matrix.GetPad(row * columns + pad % columns);
    if (!shown)
        return;
    // Restoring sets the light from the sample and does not toggle it, so the pad ends up right
    // after an odd or an even number of blinks.
    shown->SetLit(restore ? PadHasSample(pad) : !shown->IsLit());
    shown->Invalidate();
}

void CMainView::OnPlayRequested() {
    // A new playback replaces the finished one itself: the pending stop
    // would cut the new one.
    m_stopTimer.stop();
    // The first toggle comes at once, so the pad reacts before a blink period has passed.
    ToggleSelectedPad(false);
    m_blinkTimer.start();
}

void CMainView::OnTimer() {
    const boost::shared_ptr<SL::IAudioOutDevice>& device = Player()->GetDevice();
    if (device && device->IsPlaying()) {
        // Starting from 0, the counter reaches 250 after 25 ticks and the 26th toggles the pad.
        // That tick then adds its own 10, so later toggles follow every 25 ticks, or 250 ms.
        if (g_blinkCounter >= kBlinkPeriod) {
            ToggleSelectedPad(false);
            g_blinkCounter = 0;
        }
        g_blinkCounter += kTimerPeriod;
        return;
    }
    // Reached when the sound has ended or there is no device. Polling stops, the pad gets its
    // resting state back and the counter starts from 0 for the next playback.
    m_blinkTimer.stop();
    ToggleSelectedPad(true);
    g_blinkCounter = 0;
    // The pad shows its state before the device is let go; the window keeps
    // painting and answering meanwhile.
    m_stopTimer.start();
}

void CMainView::DriveBlinkTicks() {
    // Cuts the timer off from OnTimer, so that from here on only calls of TickBlink advance the
    // blinking. The timer itself may still start and stop.
    disconnect(&m_blinkTimer, &QTimer::timeout, this, nullptr);
}

void CMainView::TickBlink() {
    UL::GuardEvent([this] { OnTimer(); });
}

void CMainView::OnStopDelayElapsed() {
    const boost::shared_ptr<SL::IAudioOutDevice>& device = Player()->GetDevice();
    // A device that is playing again after the delay is left alone.
    if (device && !device->IsPlaying() && !device->Stop())
        KD::ShowMessage(KD::MSG_PLAYBACK_FAILED);
}

bool CMainView::eventFilter(QObject* watched, QEvent* event) {
    // A closed list turns its selection by the wheel only when it has the
    // focus: a notch while passing over it must not switch the card or bank.
    if ((watched == m_driveList || watched == m_bankList) && event->type() == QEvent::Wheel &&
        !static_cast<QWidget*>(watched)->hasFocus()) {
        // Returning true keeps the notch from the list, while the ignored event can still go on to
        // the parent widget.
        event->ignore();
        return true;
    }
    // The drive list is rebuilt just before it drops down, so a card put in
    // a moment ago shows up.
    if (watched == m_driveList && m_driveList->isEnabled()) {
        // Up and Down count only together with Alt; alone they cause no rebuild. The event is not
        // consumed here: it goes on to the list, which has been refilled by the time it handles
        // it.
        bool opens = false;
        if (event->type() == QEvent::MouseButtonPress) {
            opens = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            opens = key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space ||
                    ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) &&
                     (key->modifiers() & Qt::AltModifier));
        }
        if (opens)
            UL::GuardEvent([this] { OnDropDownDrive(); });
    }
    return UL::CFormViewEx::eventFilter(watched, event);
}
