// The About dialog: its fixed layout and texts, and its two links, pressed
// with the real mouse while the dialog runs modally.
#include "ui/about/About.h"
#include "ui/ColourContrast.h"
#include "ui/mainFrame.h"

#include "tests/support/GuiTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf8.h"
#include "vorn/Version.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/settings.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <sys/stat.h>

namespace {

// The dialog needs a shown main frame, because it is placed over it; SetUp waits until the frame
// is really on screen.
class AboutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new mainFrame(nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize);
        m_frame->Show(true);
        WaitFor([&] { return m_frame->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        // Destroy on a top-level window only schedules its deletion; the short settle lets that
        // happen before the next test creates its own frame.
        m_frame->Destroy();
        Settle(50);
    }

    mainFrame* m_frame = nullptr;
};

} // namespace

TEST_F(AboutTest, FixedLayoutAndTexts)
{
    // The dialog is built but not shown; its size, positions and colours are all checked before
    // any event loop runs it.
    About about(m_frame, wxID_ANY);
    EXPECT_EQ(W("关于 Zemfi彻底删除工具"), about.GetTitle());
    EXPECT_EQ(wxS("id"), about.GetName());
    // The client area is a fixed 366 by 272. The style check confirms it cannot be resized,
    // minimised or maximised.
    EXPECT_EQ(wxSize(366, 272), about.GetClientSize());
    EXPECT_EQ(0, about.GetWindowStyleFlag() & (wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX));

    struct Expected
    {
        const char* name;
        wxPoint position;
        const char* label;
    };
    const char* description = "本软件可以通过防止文件删除后被恢复，从而保护您的\n"
                              "隐私信息。软件对要彻底删除的文件使用不同方式进行\n"
                              "多次擦写，并且修改要删除的文件名称，然后进行\n"
                              "删除。这样即使通过恢复工具进行恢复，也无法得\n"
                              "到文件的原始内容。\n"
                              "文件的早期版本和副本可能留在驱动器的可用空间中，\n"
                              "可用托盘菜单中的“擦除可用空间”将其清除。\n"
                              "\n"
                              "不包含隐私内容的文件，不需要使用本工具进行删除。";
    const wxString website = W(About::kWebsite);
    const wxString mail = W(About::kMail);
    // Exact positions in the client area. An empty label, as for the static line, means only its
    // position and extent are checked.
    const Expected controls[] = {
        {"ID_STATICLINE1", wxPoint(8, 208), ""},
        {"ID_BTN_OK", wxPoint(272, 224), "确定"},
        {"ID_STATICTEXT1", wxPoint(16, 16), "Zemfi彻底删除工具 " VORN_VERSION " 版本"},
        {"ID_STATICTEXT2", wxPoint(16, 40), "官方网址："},
        {"ID_WEBSITE", wxPoint(88, 40), About::kWebsite},
        {"ID_STATICTEXT4", wxPoint(16, 64), "作者邮件："},
        {"ID_MAIL", wxPoint(88, 64), About::kMail},
        {"ID_STATICTEXT3", wxPoint(16, 88), "说明："},
        {"ID_STATICTEXT5", wxPoint(64, 88), description},
    };
    // Wrapped as Chinese is: no line begins with a closing mark.
    for (const wxString& line : wxSplit(W(description), '\n', '\0')) {
        // An empty line is allowed, for the blank line in the description; any other line must not
        // begin with a Chinese closing punctuation mark.
        EXPECT_TRUE(line.empty() || !W("，。、；：？！）」』”").Contains(line[0])) << line;
    }
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.name);
        wxWindow* control = FindChild(&about, e.name);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(e.position, control->GetPosition());
        if (*e.label != '\0') {
            // Mnemonic markers are stripped, so an access key added to a label does not change
            // what is compared.
            EXPECT_EQ(W(e.label), wxControl::RemoveMnemonics(control->GetLabel()));
        }
        // Every control lies inside the fixed client area.
        EXPECT_LE(control->GetRect().GetRight(), 366);
        EXPECT_LE(control->GetRect().GetBottom(), 272);
    }
    EXPECT_EQ(wxSize(344, 2), FindChild(&about, wxS("ID_STATICLINE1"))->GetSize());
    // The description must end at or above y = 208, where the separator line starts.
    EXPECT_LE(FindChild(&about, wxS("ID_STATICTEXT5"))->GetRect().GetBottom(), 208)
        << "the description runs into the line below it";
    // Only the scheme and the domain of the link addresses are checked, not their full form.
    EXPECT_TRUE(website.StartsWith(wxS("https://")));
    EXPECT_TRUE(website.Contains(wxS("example.com")));
    EXPECT_TRUE(mail.EndsWith(wxS("@example.com")));

    // The active caption's colour where it reads on the dialog, else a link colour that does.
    const wxColour caption = wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION);
    const wxColour background = about.GetBackgroundColour();
    const wxColour link = FindChild(&about, wxS("ID_WEBSITE"))->GetForegroundColour();
    EXPECT_EQ(link, FindChild(&about, wxS("ID_MAIL"))->GetForegroundColour());
    // A contrast of 4.5 against the dialog background is the required minimum for the link colour.
    // The caption colour must be used whenever it already meets it, and the links must look
    // different from plain labels.
    EXPECT_GE(ContrastRatio(link, background), 4.5);
    if (ContrastRatio(caption, background) >= 4.5) {
        EXPECT_EQ(caption, link);
    }
    EXPECT_NE(link, FindChild(&about, wxS("ID_STATICTEXT2"))->GetForegroundColour());
    struct Case
    {
        wxColour preferred, background;
        bool kept;
    };
    // In the first case dark blue on white passes and is kept. In the other two, light grey on
    // near-white and dark grey on darker grey fail, so ReadableLinkColour returns a different
    // colour that still reaches 4.5.
    for (const Case& c : {Case{wxColour(0x33, 0x55, 0x99), *wxWHITE, true},
                          Case{wxColour(0xC0, 0xC0, 0xC0), wxColour(0xE8, 0xE8, 0xE8), false},
                          Case{wxColour(0x30, 0x30, 0x30), wxColour(0x20, 0x20, 0x20), false}}) {
        const wxColour chosen = ReadableLinkColour(c.preferred, c.background);
        EXPECT_EQ(c.kept, chosen == c.preferred) << c.preferred.GetAsString();
        EXPECT_GE(ContrastRatio(chosen, c.background), 4.5) << c.preferred.GetAsString();
    }

    // Centred over the main window.
    const wxPoint dialogCentre = about.GetRect().GetPosition() + about.GetSize() / 2;
    const wxPoint frameCentre = m_frame->GetRect().GetPosition() + m_frame->GetSize() / 2;
    EXPECT_NEAR(frameCentre.x, dialogCentre.x, 2);
    EXPECT_NEAR(frameCentre.y, dialogCentre.y, 30); // title bars differ in height
}

TEST_F(AboutTest, LinksOpenTheirAddressesAndTheDialogStaysOpen)
{
    // A stand-in for xdg-open that records what it was asked to open; the
    // desktop's own handlers must not win, so they are hidden too.
    TempDir dir;
    MakeDir(dir / "bin");
    MakeDir(dir / "data");
    MakeDir(dir / "config");
    const std::string log = dir / "opened";
    WriteFile(dir / "bin/xdg-open",
              "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log + "'\necho >> '" + log + "'\n");
    ::chmod((dir / "bin/xdg-open").c_str(), 0755);
    wxString path;
    wxGetEnv(wxS("PATH"), &path);
    // The script's folder goes in front of PATH, so it is found before any system xdg-open. PATH
    // is restored after the dialog closes.
    wxSetEnv(wxS("PATH"), wxString::FromUTF8((dir / "bin").c_str()) + wxS(":") + path);
    wxSetEnv(wxS("XDG_DATA_HOME"), wxString::FromUTF8((dir / "data").c_str()));
    wxSetEnv(wxS("XDG_CONFIG_HOME"), wxString::FromUTF8((dir / "config").c_str()));

    // Counts calls logged so far; a log that does not exist yet counts as zero calls.
    auto lines = [&] {
        const std::string text = Exists(log) ? ReadFile(log) : std::string();
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    About about(m_frame, wxID_ANY);
    bool stayedOpen = false;
    std::string opened;
    // CallAfter runs once ShowModal's loop is running, so the simulated mouse works on the live
    // modal dialog from inside its own loop.
    about.CallAfter([&] {
        wxUIActionSimulator sim;
        auto press = [&](const char* name) {
            wxWindow* label = FindChild(&about, name);
            // Points 4 pixels in from the label's top-left corner, so the click lands on the text
            // itself.
            sim.MouseMove(label->GetScreenRect().GetLeftTop() + wxPoint(4, 4));
            Settle(100);
            sim.MouseClick();
            Settle(100);
        };
        ASSERT_TRUE(WaitFor([&] { return about.IsShownOnScreen(); }));
        Settle(200);
        press("ID_WEBSITE");
        // Waits for each link's call before the next press, so the two log lines keep the order
        // website, then mail.
        WaitFor([&] { return lines() == 1; });
        press("ID_MAIL");
        WaitFor([&] { return lines() == 2; });
        // Clicking plain labels must add nothing to the log; the final comparison of the whole log
        // shows that only the two links opened anything.
        for (const char* other : {"ID_STATICTEXT1", "ID_STATICTEXT2", "ID_STATICTEXT4",
                                  "ID_STATICTEXT3", "ID_STATICTEXT5"}) {
            press(other);
        }
        // A right-button press on a link does nothing either.
        sim.MouseMove(FindChild(&about, wxS("ID_WEBSITE"))->GetScreenPosition() + wxPoint(4, 4));
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        Settle(500);
        // Taken before OK is pressed, to show that the link clicks did not end the modal loop.
        stayedOpen = about.IsModal() && about.IsShown();
        opened = Exists(log) ? ReadFile(log) : std::string();
        // OK through the real button.
        sim.MouseMove(FindChild(&about, wxS("ID_BTN_OK"))->GetScreenRect().GetPosition() +
                      wxPoint(10, 10));
        Settle(100);
        sim.MouseClick();
    });
    const int result = about.ShowModal();
    wxSetEnv(wxS("PATH"), path);
    EXPECT_EQ(wxID_OK, result);
    EXPECT_TRUE(stayedOpen);
    // The website is opened with query parameters added to its address, and the mail link as a
    // mailto: address; each call passes a single argument.
    EXPECT_EQ("https://example.com/vorn?lang=zh&v=1|\nmailto:author@example.com|\n", opened);
}
