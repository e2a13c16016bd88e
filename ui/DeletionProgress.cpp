/*
 * Shows a running deletion in a modal dialog that polls the run rather than being told by it. A
 * timer ticks every kRefreshMs and reads the run's status. It redraws the top line, the gauge, the
 * counts and the share with a time estimate. It ends the modal loop once the run is finished, or,
 * with untilListed, once the listing is done. Cancel, Escape and the close box all go through
 * RequestCancel and leave the window up until a later tick sees the run finished. Quit either ends
 * at once or hands over to the main frame.
 */
#include "ui/DeletionProgress.h"

#include "run/DeletionRun.h"
#include "shred/PathEncoding.h"
#include "ui/ResultTexts.h"
#include "ui/Texts.h"
#include "ui/mainFrame.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>

namespace {

const wxChar* const kListing = wxS("正在列出要删除的文件……已找到 %llu 个");
const wxChar* const kCurrent = wxS("正在删除：%s");
const wxChar* const kCounts = wxS("文件：%llu / %llu　　数据：%s / %s");
const wxChar* const kPass = wxS("　　第 %d/%d 遍");
const wxChar* const kShare = wxS("已完成 %d%%");
const wxChar* const kEstimating = wxS("，正在估算剩余时间");
const wxChar* const kLeftHours = wxS("，剩余约 %d 小时 %d 分");
const wxChar* const kLeftMinutes = wxS("，剩余约 %d 分 %d 秒");
const wxChar* const kLeftSeconds = wxS("，剩余约 %d 秒");
const wxChar* const kCancel = wxS("取消");
const wxChar* const kCancelling = wxS("正在取消……");
const wxChar* const kNotAnswering = wxS("存储设备已 %lld 秒没有响应");
const wxChar* const kPathAfter = wxS("：");
const wxChar* const kQuit = wxS("退出(&Q)");
// A range of 1000 lets the gauge move in tenths of a percent of the bytes.
constexpr int kGaugeRange = 1000;
constexpr int kRefreshMs = 100;
// Before this much of the run, a rate says little of the rest.
constexpr std::chrono::seconds kEstimateAfter(3);
// What one file costs besides its data (opening, renaming, removing, its
// folder's flushes), in bytes of writing: many small files take far longer
// than their data alone.
constexpr std::uint64_t kBytesPerFile = 256 * 1024;

// The time left, from how long the share `done` of the work took.
wxString TimeLeft(std::chrono::milliseconds running, double done)
{
    // Besides the time guard, a share of at most 1% gives no estimate, which also keeps the
    // division below away from zero.
    if (running < kEstimateAfter || done <= 0.01) {
        return kEstimating;
    }
    // The seconds left scale the time spent by the ratio of work left to work done, rounded to the
    // nearest second. For example, 20 s at a quarter done gives 20 × 0.75 / 0.25 = 60 s, shown as
    // 1 minute 0 seconds.
    const auto left = static_cast<long long>(running.count() / 1000.0 * (1 - done) / done + 0.5);
    const int hours = static_cast<int>(left / 3600);
    const int minutes = static_cast<int>(left % 3600 / 60);
    const int seconds = static_cast<int>(left % 60);
    // Past an hour the seconds are dropped and only hours and minutes are shown.
    if (hours > 0) {
        return wxString::Format(kLeftHours, hours, minutes);
    }
    return minutes > 0 ? wxString::Format(kLeftMinutes, minutes, seconds)
                       : wxString::Format(kLeftSeconds, seconds);
}

} // namespace

const long DeletionProgress::ID_STATICTEXT_CURRENT = wxNewId();
const long DeletionProgress::ID_STATICTEXT_COUNTS = wxNewId();
const long DeletionProgress::ID_STATICTEXT_SHARE = wxNewId();
const long DeletionProgress::ID_GAUGE = wxNewId();
const long DeletionProgress::ID_BUTTON_CANCEL = wxNewId();
const long DeletionProgress::ID_BUTTON_QUIT = wxNewId();

// The style has no resize border. m_timer is owned by this dialog, so its ticks arrive at OnTimer
// through the Connect below.
DeletionProgress::DeletionProgress(wxWindow* parent, DeletionRun& run, bool untilListed)
    : wxDialog(parent, wxID_ANY, texts::kToolName, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, wxS("id")),
      m_run(run), m_untilListed(untilListed), m_timer(this)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // Fixed width, no auto-resize: long file names are cut, not the window
    // made to jump.
    m_textCurrent = new wxStaticText(this, ID_STATICTEXT_CURRENT, wxString(), wxDefaultPosition,
                                     wxSize(460, -1), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE,
                                     wxS("ID_STATICTEXT_CURRENT"));
    sizer->Add(m_textCurrent, 0, wxALL | wxEXPAND, 10);
    m_gauge = new wxGauge(this, ID_GAUGE, kGaugeRange, wxDefaultPosition, wxSize(460, -1),
                          wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, wxS("ID_GAUGE"));
    sizer->Add(m_gauge, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    m_textCounts =
        new wxStaticText(this, ID_STATICTEXT_COUNTS, wxString(), wxDefaultPosition, wxSize(460, -1),
                         wxST_NO_AUTORESIZE, wxS("ID_STATICTEXT_COUNTS"));
    sizer->Add(m_textCounts, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);
    m_textShare = new wxStaticText(this, ID_STATICTEXT_SHARE, wxString(), wxDefaultPosition,
                                   wxSize(460, -1), wxST_NO_AUTORESIZE, wxS("ID_STATICTEXT_SHARE"));
    sizer->Add(m_textShare, 0, wxALL | wxEXPAND, 10);
    // The main window's 退出, out of reach behind this window, is here.
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_buttonQuit = new wxButton(this, ID_BUTTON_QUIT, kQuit, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, wxS("ID_BUTTON_QUIT"));
    buttons->Add(m_buttonQuit, 0, wxRIGHT, 10);
    m_buttonCancel = new wxButton(this, ID_BUTTON_CANCEL, kCancel, wxDefaultPosition, wxDefaultSize,
                                  0, wxDefaultValidator, wxS("ID_BUTTON_CANCEL"));
    buttons->Add(m_buttonCancel, 0);
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(sizer);
    CentreOnParent();
    // Escape presses the cancel button, as in any dialog.
    SetEscapeId(ID_BUTTON_CANCEL);

    Connect(ID_BUTTON_CANCEL, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(DeletionProgress::OnCancelClick));
    Connect(ID_BUTTON_QUIT, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(DeletionProgress::OnQuitClick));
    Connect(wxEVT_TIMER, wxTimerEventHandler(DeletionProgress::OnTimer));
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(DeletionProgress::OnClose));
    // The first status is drawn before the first tick, so the window never opens with empty
    // labels.
    ShowStatus();
    m_timer.Start(kRefreshMs);
}

DeletionProgress::~DeletionProgress()
{
    // The timer is stopped before the base destructor removes the controls that OnTimer updates.
    m_timer.Stop();
}

void DeletionProgress::ShowStatus()
{
    const DeletionRun::Status status = m_run.GetStatus();
    // A device that does not answer takes the top line ahead of both the listing count and the
    // current path.
    const bool notAnswering = status.NotAnswering();
    if (notAnswering) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(status.quiet);
        wxString text = wxString::Format(kNotAnswering, static_cast<long long>(seconds.count()));
        if (!status.current.empty()) {
            text += kPathAfter + PathText(status.current);
        }
        m_textCurrent->SetLabelText(text);
    } else if (status.listing) {
        m_textCurrent->SetLabelText(
            wxString::Format(kListing, static_cast<unsigned long long>(status.entriesTotal)));
    } else {
        m_textCurrent->SetLabelText(wxString::Format(kCurrent, PathText(status.current)));
    }
    if (status.listing) {
        // While listing, the totals are still growing, so the gauge only pulses instead of showing
        // a share.
        m_gauge->Pulse();
    } else {
        // A total of zero is replaced by 1 so the division is defined and the gauge shows 0. For
        // example, 3,000,000 of 12,000,000 bytes gives 250 of 1000.
        const std::uint64_t total = status.bytesTotal > 0 ? status.bytesTotal : 1;
        m_gauge->SetValue(static_cast<int>(status.bytesDone * kGaugeRange / total));
    }
    // This is the number of the file being worked on, one past those done. It is capped at the
    // total, so a finished run of 10 files shows 10 / 10, not 11 / 10, and it shows 0 while
    // listing.
    const std::uint64_t shown =
        status.listing ? 0 : std::min(status.entriesDone + 1, status.entriesTotal);
    // The data as the user knows it: each byte once, whatever the passes.
    const auto passes = static_cast<std::uint64_t>(status.passes);
    // The byte counts include every pass, so with 3 passes over 1 MB the run counts 3 MB, and the
    // division shows 1 MB.
    wxString counts = wxString::Format(kCounts, static_cast<unsigned long long>(shown),
                                       static_cast<unsigned long long>(status.entriesTotal),
                                       texts::DataSize(status.bytesDone / passes),
                                       texts::DataSize(status.bytesTotal / passes));
    if (status.passes > 1 && !status.listing) {
        counts += wxString::Format(kPass, status.pass, status.passes);
    }
    m_textCounts->SetLabelText(counts);
    if (status.listing) {
        m_textShare->SetLabelText(wxString());
        return;
    }
    // The share shown counts bytes only and is truncated, so 99.9% reads 99%.
    const double share = status.bytesTotal > 0 ? static_cast<double>(status.bytesDone) /
                                                     static_cast<double>(status.bytesTotal)
                                               : 0;
    // The estimate weighs each file as kBytesPerFile extra bytes. For example, 100 files of 4 KiB
    // total 409,600 + 100 × 262,144 = 26,624,000. After 50 files that is (204,800 + 13,107,200) /
    // 26,624,000 = 0.5, not the 0.5 of bytes alone by chance, but with per-file cost dominating.
    const double work = static_cast<double>(status.bytesDone + status.entriesDone * kBytesPerFile) /
                        static_cast<double>(std::max<std::uint64_t>(
                            status.bytesTotal + status.entriesTotal * kBytesPerFile, 1));
    m_textShare->SetLabelText(wxString::Format(kShare, static_cast<int>(share * 100)) +
                              TimeLeft(status.running, work));
}

void DeletionProgress::OnTimer(wxTimerEvent&)
{
    // The listing is checked only with untilListed. A run that was asked to cancel ends with
    // wxID_CANCEL even if it then finished every file.
    if (m_run.IsFinished() || (m_untilListed && m_run.WaitListed(0))) {
        m_timer.Stop();
        EndModal(m_run.IsCancelling() ? wxID_CANCEL : wxID_OK);
        return;
    }
    ShowStatus();
}

void DeletionProgress::RequestCancel()
{
    // Disabling the button makes a second click or Escape do nothing more. The window stays until
    // OnTimer sees the run finished.
    m_run.Cancel();
    m_buttonCancel->Disable();
    m_buttonCancel->SetLabel(kCancelling);
}

void DeletionProgress::OnCancelClick(wxCommandEvent&)
{
    RequestCancel();
}

void DeletionProgress::OnQuitClick(wxCommandEvent&)
{
    // Storage that does not answer would hold a stop forever: end at once.
    if (m_run.GetStatus().NotAnswering()) {
        // The timer stops first so that no later tick calls EndModal a second time.
        m_timer.Stop();
        EndModal(wxID_EXIT);
    } else if (auto* frame = dynamic_cast<mainFrame*>(GetParent())) {
        // When the parent is not a mainFrame, the click does nothing.
        frame->Quit(); // asks whether to stop
    }
}

// The close box cancels too; the window goes once the worker has stopped.
void DeletionProgress::OnClose(wxCloseEvent&)
{
    // The close event is neither skipped nor acted on beyond cancelling, so the dialog stays until
    // OnTimer ends the modal loop.
    RequestCancel();
}
