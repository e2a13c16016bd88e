/*
 * A modal dialog around a single free-space wipe. The constructor examines the drive of the given
 * path and shows either a plan or the reason the wipe is refused. Start creates a FreeSpaceRun,
 * starts it, and starts a timer that polls its progress every 100 ms. When the run reports that it
 * has finished, the timer stops and the text becomes a summary built from the drive and the run's
 * outcome. The one cancel button changes meaning with the state: it closes before the start and
 * after the end, and asks a running wipe to cancel in between. The close box takes the same path.
 */
#include "ui/FreeSpaceDialog.h"

#include "run/FreeSpaceRun.h"
#include "shred/PathEncoding.h"
#include "ui/ResultTexts.h"
#include "ui/Texts.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

const wxChar* const kTitle = wxS("擦除可用空间");
const wxChar* const kStart = wxS("开始");
const wxChar* const kCancel = wxS("取消");
const wxChar* const kCancelling = wxS("正在取消……");
const wxChar* const kClose = wxS("关闭");
const wxChar* const kDiscard = wxS("擦除后让固态硬盘丢弃全部可用块（TRIM）");

// The four %s are filled in order: folder, file system, free space and estimated time.
const wxChar* const kPlan =
    wxS("将擦除 %s 所在驱动器的可用空间：先用零写满全部可用空间并写入设备，然后立即释放。\n\n"
        "文件系统：%s\n可用空间：%s\n预计用时：约 %s\n\n"
        "擦除期间，其他程序可能会短暂地看到该驱动器已满。");
const wxChar* const kPlanNames = wxS("\n此文件夹中已删除文件的名称也会被覆盖。");
const wxChar* const kPlanRecords =
    wxS("\n还会用小文件占满 NTFS 的空闲文件记录（小文件的内容存放在那里）。");
const wxChar* const kPlanReserved =
    wxS("\n文件系统为管理员保留的 %s 普通用户无法写入，其中的旧数据不会被擦除。");
// %% becomes a literal percent sign through wxString::Format.
const wxChar* const kHeldBack = wxS("\n%s 为自身的索引树保留了一小部分可用块（约 "
                                    "0.5%%），任何文件都无法写入，其中的旧数据不会被擦除。");
const wxChar* const kSolidState =
    wxS("\n这是固态硬盘：闪存可能在别处保留旧数据的副本，擦除无法触及这些副本。");
const wxChar* const kUnknownFree = wxS("未知（此驱动程序不报告）");

const wxChar* const kCannotRead = wxS("无法读取 %s：%s");
const wxChar* const kCopyOnWrite =
    wxS("%s 是写时复制文件系统：快照和共享的块会保留旧数据，擦除可用空间无法清除它们。");
const wxChar* const kLogStructured = wxS(
    "%s 是日志结构文件系统：旧数据留在日志中，直到文件系统自行清理，擦除可用空间无法清除它们。");
const wxChar* const kNetwork =
    wxS("%s 是网络文件系统：服务器保留了什么无从得知，无法擦除其可用空间。");
const wxChar* const kNotBlockStorage = wxS("%s 不是本地存储设备上的文件系统，无法擦除其可用空间。");
const wxChar* const kMemory = wxS("%s 位于内存中：没有存储设备可擦除。");
const wxChar* const kLayered = wxS("%s 是叠加文件系统：下层从不被写入，无法擦除其可用空间。");
const wxChar* const kUnknown = wxS("无法确定 %s 如何重用已释放的块，因此不擦除其可用空间。");
const wxChar* const kRefused = wxS("%s 不是存放文件的文件系统。");

const wxChar* const kProgress = wxS("正在擦除可用空间……已写入 %s / %s");
const wxChar* const kCleared = wxS("已用零覆盖 %s 的可用空间（%s），并已全部释放。");
const wxChar* const kReplaced =
    wxS("未擦除：%s 在检查之后已被移动或替换，没有写入任何内容。请重新选择文件夹。");
const wxChar* const kCancelled = wxS("已取消：只覆盖了 %s，占用的空间已全部释放。");
const wxChar* const kStopped = wxS("擦除中止：%s。已覆盖 %s，占用的空间已释放。");
const wxChar* const kQuota = wxS("\n已达到您的磁盘配额：还有 %s 可用空间未能擦除。");
const wxChar* const kNotReached =
    wxS("\n有 %s 可用空间未能写入（文件系统为自身或管理员保留），其中可能仍有旧数据。");
const wxChar* const kNamesDone = wxS("\n此文件夹中已删除文件的名称已被覆盖。");
const wxChar* const kNamesInRecord =
    wxS("\n%s 文件夹自身的记录可能仍保留被删除文件的完整名称，任何填充都无法触及。");
const wxChar* const kNamesMayRemain = wxS("\n此文件夹中已删除文件的名称可能未被全部覆盖。");
const wxChar* const kNamesNotDone = wxS("\n未能覆盖此文件夹中全部已删除文件的名称：%s。");
// %llu needs an unsigned long long, which is why outcome.records is cast where this text is used.
const wxChar* const kRecords = wxS("\n已占满 %llu 个空闲的 NTFS 文件记录。");
const wxChar* const kLeftovers = wxS("\n未能删除填充文件 %s：%s。下次启动时会再删除。");
const wxChar* const kDiscarded = wxS("\n已让设备丢弃全部可用块。");
const wxChar* const kNotDiscarded = wxS("\n未能让设备丢弃可用块：%s。");

// The gauge counts in thousandths of the free space.
constexpr int kGaugeRange = 1000;
constexpr int kRefreshMs = 100;
// One width serves the text's size, its wrapping and the gauge.
constexpr int kTextWidth = 460;

// Below a minute the result is whole seconds, below an hour whole minutes rounded down, and
// otherwise hours to one decimal: 90 s gives 1 minute and 5400 s gives 1.5 hours.
wxString Duration(std::uint64_t seconds)
{
    if (seconds < 60) {
        return wxString::Format(wxS("%llu 秒"), static_cast<unsigned long long>(seconds));
    }
    if (seconds < 3600) {
        return wxString::Format(wxS("%llu 分钟"), static_cast<unsigned long long>(seconds / 60));
    }
    return wxString::Format(wxS("%.1f 小时"), static_cast<double>(seconds) / 3600);
}

} // namespace

const long FreeSpaceDialog::ID_STATICTEXT_TEXT = wxNewId();
const long FreeSpaceDialog::ID_CHECKBOX_DISCARD = wxNewId();
const long FreeSpaceDialog::ID_GAUGE = wxNewId();
const long FreeSpaceDialog::ID_BUTTON_START = wxNewId();
const long FreeSpaceDialog::ID_BUTTON_CANCEL = wxNewId();

wxString FreeSpaceDialog::PlanText(const FreeSpaceDrive& drive)
{
    const wxString fs = wxString::FromUTF8(drive.fileSystem);
    const wxString folder = PathText(drive.folder);
    // Any limit other than None decides the whole text and takes precedence over a read error;
    // only a drive with no limit and no error gets the plan and its notes.
    switch (drive.limit) {
    case FreeSpaceLimit::None:
        break;
    case FreeSpaceLimit::CopyOnWrite:
        return wxString::Format(kCopyOnWrite, fs);
    case FreeSpaceLimit::LogStructured:
        return wxString::Format(kLogStructured, fs);
    case FreeSpaceLimit::Network:
        return wxString::Format(kNetwork, fs);
    case FreeSpaceLimit::NotBlockStorage:
        return wxString::Format(kNotBlockStorage, fs);
    case FreeSpaceLimit::Memory:
        return wxString::Format(kMemory, fs);
    case FreeSpaceLimit::Layered:
        return wxString::Format(kLayered, fs);
    case FreeSpaceLimit::Unknown:
        return wxString::Format(kUnknown, fs);
    case FreeSpaceLimit::Refused:
        return wxString::Format(kRefused, fs);
    }
    if (drive.err != 0) {
        return wxString::Format(kCannotRead, folder, texts::SystemError(drive.err));
    }
    // fusefat reports no free space at all: the fill finds it.
    const bool known = drive.freeBytes > 0 || !drive.userSpace;
    wxString text = wxString::Format(
        kPlan, folder, fs, known ? texts::DataSize(drive.freeBytes) : wxString(kUnknownFree),
        known ? Duration(FreeSpaceWipe::EstimatedSeconds(drive)) : wxString(kUnknownFree));
    // The notes are appended in a fixed order, and each one starts its own line through its
    // leading newline.
    if (drive.names != FolderGrowth::None) {
        text += kPlanNames;
    }
    if (drive.records) {
        text += kPlanRecords;
    }
    if (drive.reservedBytes > 0) {
        text += wxString::Format(kPlanReserved, texts::DataSize(drive.reservedBytes));
    }
    if (drive.heldBack) {
        text += wxString::Format(kHeldBack, fs);
    }
    if (drive.solidState) {
        text += kSolidState;
    }
    return text;
}

wxString FreeSpaceDialog::OutcomeText(const FreeSpaceDrive& drive, const FreeSpaceOutcome& outcome)
{
    wxString text;
    // A replaced folder means nothing was written, so that text stands alone with no notes.
    if (outcome.replaced) {
        return wxString::Format(kReplaced, PathText(drive.folder));
    }
    // Cancelled is checked before err, so a cancelled run with an error is reported only as
    // cancelled.
    if (outcome.cancelled) {
        text = wxString::Format(kCancelled, texts::DataSize(outcome.cleared));
    } else if (outcome.err != 0) {
        text = wxString::Format(kStopped, texts::SystemError(outcome.err),
                                texts::DataSize(outcome.cleared));
    } else {
        text = wxString::Format(kCleared, PathText(drive.folder), texts::DataSize(outcome.cleared));
    }
    // When the quota stopped the fill, the unreached space is blamed on the quota; otherwise any
    // unreached space is put down to reserved blocks.
    if (outcome.quota) {
        text += wxString::Format(kQuota, texts::DataSize(outcome.notReached));
    } else if (outcome.notReached > 0) {
        text += wxString::Format(kNotReached, texts::DataSize(outcome.notReached));
    }
    // The name notes are left out after a cancel.
    if (drive.names != FolderGrowth::None && !outcome.cancelled) {
        const NameScrub::Outcome& names = outcome.names;
        if (names.err != 0 || !names.leftovers.empty()) {
            // The name step's own error takes precedence; otherwise the error from removing its
            // leftovers is shown.
            text += wxString::Format(
                kNamesNotDone, texts::SystemError(names.err != 0 ? names.err : names.leftoverErr));
        } else {
            // Cancelled, or misled by another program's use of the drive.
            text += names.NamesMayRemain() ? kNamesMayRemain : kNamesDone;
        }
        if (drive.namesInRecord) {
            text += wxString::Format(kNamesInRecord, wxString::FromUTF8(drive.fileSystem));
        }
    }
    if (outcome.records > 0) {
        text += wxString::Format(kRecords, static_cast<unsigned long long>(outcome.records));
    }
    if (!outcome.leftovers.empty()) {
        // Only the first leftover path is named.
        text += wxString::Format(kLeftovers, PathText(outcome.leftovers.front()),
                                 texts::SystemError(outcome.leftoverErr));
    }
    // When discard was never requested, neither flag is set and no discard note appears.
    if (outcome.discarded) {
        text += kDiscarded;
    } else if (outcome.discardErr != 0) {
        text += wxString::Format(kNotDiscarded, texts::SystemError(outcome.discardErr));
    }
    if (drive.heldBack) {
        text += wxString::Format(kHeldBack, wxString::FromUTF8(drive.fileSystem));
    }
    if (drive.solidState) {
        text += kSolidState;
    }
    return text;
}

FreeSpaceDialog::FreeSpaceDialog(wxWindow* parent, const wxString& path)
    : wxDialog(parent, wxID_ANY, texts::Tr(kTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, wxS("id")),
      m_drive(FreeSpaceWipe::Examine(PathBytes(path))), m_timer(this)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxStaticText(this, ID_STATICTEXT_TEXT, wxString(), wxDefaultPosition,
                              wxSize(kTextWidth, -1), 0, wxS("ID_STATICTEXT_TEXT"));
    sizer->Add(m_text, 0, wxALL | wxEXPAND, 10);
    m_checkDiscard =
        new wxCheckBox(this, ID_CHECKBOX_DISCARD, kDiscard, wxDefaultPosition, wxDefaultSize, 0,
                       wxDefaultValidator, wxS("ID_CHECKBOX_DISCARD"));
    // The TRIM choice is offered only for a drive with no limit that reports it may discard.
    m_checkDiscard->Show(m_drive.limit == FreeSpaceLimit::None && m_drive.mayDiscard);
    sizer->Add(m_checkDiscard, 0, wxLEFT | wxRIGHT, 10);
    m_gauge = new wxGauge(this, ID_GAUGE, kGaugeRange, wxDefaultPosition, wxSize(kTextWidth, -1),
                          wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, wxS("ID_GAUGE"));
    // A hidden window takes no space in the sizer, so the gauge gets room only once it is shown
    // and SetText refits the window.
    m_gauge->Hide();
    sizer->Add(m_gauge, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_buttonStart = new wxButton(this, ID_BUTTON_START, kStart, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, wxS("ID_BUTTON_START"));
    buttons->Add(m_buttonStart, 0, wxRIGHT, 10);
    m_buttonCancel = new wxButton(this, ID_BUTTON_CANCEL, kCancel, wxDefaultPosition, wxDefaultSize,
                                  0, wxDefaultValidator, wxS("ID_BUTTON_CANCEL"));
    buttons->Add(m_buttonCancel, 0);
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);

    // Refused drives and unreadable ones keep only a Close button, which still carries the cancel
    // id and so still ends the dialog.
    const bool possible = m_drive.err == 0 && m_drive.limit == FreeSpaceLimit::None;
    if (!possible) {
        m_buttonStart->Hide();
        m_buttonCancel->SetLabel(kClose);
    }
    // This runs before SetSizerAndFit, so the GetSizer check in SetText skips the relayout; the
    // first fit takes care of it.
    SetText(PlanText(m_drive));
    SetSizerAndFit(sizer);
    CentreOnParent();
    // Escape acts like the cancel button, with the same meaning that depends on the state.
    SetEscapeId(ID_BUTTON_CANCEL);
    (possible ? m_buttonStart : m_buttonCancel)->SetFocus();

    Connect(ID_BUTTON_START, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(FreeSpaceDialog::OnStartClick));
    Connect(ID_BUTTON_CANCEL, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(FreeSpaceDialog::OnCancelClick));
    Connect(wxEVT_TIMER, wxTimerEventHandler(FreeSpaceDialog::OnTimer));
    // The close box is routed through OnClose so that it cannot end the dialog while a wipe is
    // running.
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(FreeSpaceDialog::OnClose));
}

FreeSpaceDialog::~FreeSpaceDialog()
{
    // The timer is stopped first so that no tick arrives while members such as the run are being
    // destroyed.
    m_timer.Stop();
}

void FreeSpaceDialog::SetText(const wxString& text)
{
    m_text->SetLabelText(text);
    // Wrap works on the current label, so it has to follow SetLabelText.
    m_text->Wrap(kTextWidth);
    if (GetSizer() != nullptr) {
        // A shorter text, or the gauge gone: the window shrinks to fit.
        m_text->InvalidateBestSize();
        Layout();
        Fit();
    }
}

void FreeSpaceDialog::OnStartClick(wxCommandEvent&)
{
    // The checkbox counts only while it is shown; a hidden one never asks for discard, whatever
    // its state.
    m_run =
        std::make_unique<FreeSpaceRun>(m_drive, FreeSpaceWipe::RecordFolder(),
                                       m_checkDiscard->IsShown() && m_checkDiscard->IsChecked());
    m_buttonStart->Hide();
    m_checkDiscard->Hide();
    m_gauge->Show();
    // Progress starts at zero out of the free space reported at examination.
    SetText(wxString::Format(kProgress, texts::DataSize(0), texts::DataSize(m_drive.freeBytes)));
    m_run->Start();
    // m_run is set before the timer starts, since OnTimer uses it without checking for null.
    m_timer.Start(kRefreshMs);
}

void FreeSpaceDialog::OnTimer(wxTimerEvent&)
{
    if (m_run->IsFinished()) {
        m_timer.Stop();
        m_gauge->Hide();
        // The button is enabled again because a cancel disabled it, and it now closes the dialog.
        m_buttonCancel->Enable();
        m_buttonCancel->SetLabel(kClose);
        SetText(OutcomeText(m_drive, m_run->Outcome()));
        return;
    }
    const std::uint64_t written = m_run->Written();
    if (m_drive.freeBytes > 0) {
        // Written bytes are capped at the free space so the gauge never passes its range: 3 GB
        // written of 4 GB free gives 3*1000/4 = 750.
        m_gauge->SetValue(static_cast<int>(std::min<std::uint64_t>(written, m_drive.freeBytes) *
                                           kGaugeRange / m_drive.freeBytes));
    } else {
        // A drive that reports no free space has no fraction to show, so the gauge only pulses.
        m_gauge->Pulse();
    }
    // While a cancel is pending, the cancelling text stays in place instead of being overwritten
    // by progress.
    if (!m_run->IsCancelling()) {
        // Only the label changes here, with no wrap or refit on every tick.
        m_text->SetLabelText(wxString::Format(kProgress, texts::DataSize(written),
                                              texts::DataSize(m_drive.freeBytes)));
    }
}

// Before the start and after the end it closes; while the wipe runs it
// cancels, and the window stays until the space is released.
void FreeSpaceDialog::OnCancelClick(wxCommandEvent&)
{
    // m_run is null before the start, so the first branch applies only while a wipe is running.
    if (m_run && !m_run->IsFinished()) {
        m_run->Cancel();
        m_buttonCancel->Disable();
        m_text->SetLabelText(kCancelling);
        return;
    }
    // Returns wxID_OK once a wipe has run, whatever its outcome, and wxID_CANCEL if none was
    // started.
    EndModal(m_run ? wxID_OK : wxID_CANCEL);
}

void FreeSpaceDialog::OnClose(wxCloseEvent&)
{
    // The event is not skipped, so the default close handling does not run and the close box
    // behaves exactly like the cancel button.
    wxCommandEvent click;
    OnCancelClick(click);
}
