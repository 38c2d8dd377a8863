// The message box, the progress dialog and the About box, on the display.
#include "GuiTest.h"

#include "Dlg_About.h"
#include "Dlg_Msg.h"
#include "Dlg_Progress.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace {

enum Press { PRESS_OK, PRESS_NO, PRESS_CANCEL, PRESS_CLOSE_BOX };

// Builds a button-click command event carrying the button's id and runs it through the button's
// own handlers right away, so it travels on to the dialog as a real click would.
void Click(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

// Runs the box modally and presses one of its controls from inside the loop.
int RunBox(CDlg_Msg& box, Press press)
{
    // CallAfter queues the press, which runs once ShowModal's loop dispatches events; capturing
    // the box by reference holds because ShowModal does not return before then.
    wxTheApp->CallAfter([&box, press] {
        switch (press) {
        case PRESS_OK:
            Click(box.GetOkButton());
            break;
        case PRESS_NO:
            Click(box.GetNoButton());
            break;
        case PRESS_CANCEL:
            Click(box.GetCancelButton());
            break;
        case PRESS_CLOSE_BOX:
            // Close() stands for the title-bar close box, which the press table expects to end the
            // box with wxID_CANCEL.
            box.Close();
            break;
        }
    });
    return box.ShowModal();
}

// One style value and the buttons it should show; okLabel is the text the first button takes,
// "Yes" whenever wxNO is in the style.
struct StyleCase {
    long style;
    bool noShown;
    bool cancelShown;
    const char* okLabel;
};

const StyleCase styleCases[] = {
    {wxOK, false, false, "OK"},
    {wxOK | wxNO, true, false, "Yes"},
    {wxOK | wxNO | wxCANCEL, true, true, "Yes"},
};

TEST(MessageBox, StyleChoosesTheButtons)
{
    for (const StyleCase& c : styleCases) {
        CDlg_Msg box("Caption", "Message", c.style);
        // Tags every failure in this pass with the style value, since all three rows run in one
        // test.
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        EXPECT_TRUE(box.GetOkButton()->IsShown());
        EXPECT_EQ(box.GetOkButton()->GetLabel(), c.okLabel);
        EXPECT_EQ(box.GetNoButton()->IsShown(), c.noShown);
        EXPECT_EQ(box.GetCancelButton()->IsShown(), c.cancelShown);
        EXPECT_EQ(box.GetTitle(), "Caption");
        // The message text is looked up by its layout id and cast, so a missing or wrongly typed
        // control gives null and stops the test.
        wxStaticText* text = wxDynamicCast(box.FindWindow(XRCID("rcStaticText_Message")), wxStaticText);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetLabel(), "Message");
    }
}

struct PressCase {
    long style;
    Press press;
    int result;
};

// Every row pairs a style with a press and the id ShowModal must return; the close box gives
// wxID_CANCEL in every style, even one with no Cancel button.
const PressCase pressCases[] = {
    {wxOK, PRESS_OK, wxID_OK},
    {wxOK, PRESS_CLOSE_BOX, wxID_CANCEL},
    {wxOK | wxNO, PRESS_OK, wxID_OK},
    {wxOK | wxNO, PRESS_NO, wxID_NO},
    {wxOK | wxNO, PRESS_CLOSE_BOX, wxID_CANCEL},
    {wxOK | wxNO | wxCANCEL, PRESS_OK, wxID_OK},
    {wxOK | wxNO | wxCANCEL, PRESS_NO, wxID_NO},
    {wxOK | wxNO | wxCANCEL, PRESS_CANCEL, wxID_CANCEL},
    {wxOK | wxNO | wxCANCEL, PRESS_CLOSE_BOX, wxID_CANCEL},
};

TEST(MessageBox, EachButtonAndTheCloseBoxGiveTheirResult)
{
    // Stops the test at once if the stock identifiers do not have these numeric values.
    ASSERT_EQ(wxID_OK, 5100);
    ASSERT_EQ(wxID_CANCEL, 5101);
    ASSERT_EQ(wxID_NO, 5104);
    for (size_t i = 0; i < sizeof pressCases / sizeof pressCases[0]; ++i) {
        const PressCase& c = pressCases[i];
        CDlg_Msg box("Caption", "Message", c.style);
        // The row index tells which of the nine rows failed.
        EXPECT_EQ(RunBox(box, c.press), c.result) << "row " << i;
    }
}

TEST(MessageBox, FitToTitleKeepsRoomBesideTheCaption)
{
    // Width becomes max(W, T + 110) and height max(H, 130); for example 300 wide with T = 191
    // needs 191 + 110 = 301, so only the width grows.
    struct Case {
        wxSize size;
        int titleWidth;
        wxSize fitted;
    } cases[] = {
        {{300, 150}, 190, {300, 150}},  // exactly W - 110: unchanged
        {{300, 150}, 191, {301, 150}},  // one more: T + 110
        {{300, 129}, 10, {300, 130}},   // never lower than 130
        {{300, 131}, 10, {300, 131}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitToTitle(c.size, c.titleWidth), c.fitted)
            << c.size.x << "x" << c.size.y << " T=" << c.titleWidth;
    }
}

TEST(MessageBox, ALongCaptionWidensTheBox)
{
    // A caption of 120 'W' characters, wide enough that the box must widen to fit it.
    wxString caption(wxT('W'), 120);
    CDlg_Msg box(caption, "x", wxOK);
    // Measures the caption with the box's own font, then adds the same 110 of room that FitToTitle
    // keeps.
    EXPECT_GE(box.GetSize().x, box.GetTextExtent(caption).x + 110);
    EXPECT_GE(box.GetSize().y, 130);
}

class ProgressTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A shown top-level frame to act as owner, so the tests can see it being disabled and
        // enabled.
        owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(400, 300));
        owner->Show();
        PumpEvents();
    }
    void TearDown() override
    {
        // Destroy on a top-level window is deferred, so the events are pumped to let the deletion
        // happen before the next test.
        owner->Destroy();
        PumpEvents();
    }
    wxFrame* owner = nullptr;
};

TEST_F(ProgressTest, ShowingLocksTheOwnerAndFinishFreesIt)
{
    wxString longMessage;
    // Twelve lines of text; the check below expects the height to stay at 130 however long the
    // message is.
    for (int i = 0; i < 12; ++i)
        longMessage += "The tool is getting new snapshot of auxiliary camera.\n";
    CDlg_Progress progress(owner, "Get New Snapshot", longMessage);
    EXPECT_EQ(progress.GetSize().y, 130);
    // The owner passed in is the window the dialog reports and locks.
    EXPECT_EQ(progress.GetOwnerWindow(), owner);
    EXPECT_FALSE(progress.IsPulsing());
    // Showing disables the owner and starts the pulse; Finish must undo both and hide the dialog.
    progress.Show();
    EXPECT_FALSE(owner->IsEnabled());
    EXPECT_TRUE(progress.IsPulsing());
    PumpEvents();
    progress.Finish();
    EXPECT_TRUE(owner->IsEnabled());
    EXPECT_FALSE(progress.IsPulsing());
    EXPECT_FALSE(progress.IsShown());
}

TEST_F(ProgressTest, FinishBeforeShowLeavesTheOwnerAlone)
{
    CDlg_Progress progress(owner, "Caption", "Message");
    // The owner is disabled from outside; a Finish with no Show before it must leave it disabled,
    // and it is enabled again after so the fixture tears down normally.
    owner->Enable(false);
    progress.Finish();
    EXPECT_FALSE(owner->IsEnabled());
    owner->Enable(true);
}

TEST_F(ProgressTest, TheUserCannotCloseIt)
{
    CDlg_Progress progress(owner, "Caption", "Message");
    progress.Show();
    PumpEvents();
    // Close(false) returns false when the close is vetoed; the dialog stays up and the owner stays
    // locked until Finish.
    EXPECT_FALSE(progress.Close(false));
    EXPECT_TRUE(progress.IsShown());
    EXPECT_FALSE(owner->IsEnabled());
    progress.Finish();
    EXPECT_TRUE(owner->IsEnabled());
}

TEST_F(ProgressTest, ChildOfAControlFindsItsFrame)
{
    // A plain child window of the frame; it is destroyed along with the frame in TearDown.
    wxWindow* inner = new wxWindow(owner, wxID_ANY);
    CDlg_Progress progress(inner, "Caption", "Message");
    // The dialog walks up from the control it was given to the frame above it and uses that as
    // owner.
    EXPECT_EQ(progress.GetOwnerWindow(), owner);
    // SetMessage replaces the text shown in the message control.
    progress.SetMessage("Uploading");
    wxStaticText* text = wxDynamicCast(progress.FindWindow(XRCID("rcStaticText_Message")), wxStaticText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), "Uploading");
}

TEST(AboutBox, ShowsTitleAndVersionAndOkClosesIt)
{
    CDlg_About about;
    EXPECT_EQ(about.GetTitle(), "Vellumark");
    wxStaticText* text = wxDynamicCast(about.FindWindow(XRCID("rcStaticText_ProductNameVer")), wxStaticText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), "Vellumark 1.0.1.401");
    // Presses the layout's OK button from inside the modal loop; the test expects that to end the
    // About box with wxID_CANCEL.
    wxTheApp->CallAfter([&about] { Click(wxDynamicCast(about.FindWindow(XRCID("rcButton_OK")), wxButton)); });
    EXPECT_EQ(about.ShowModal(), wxID_CANCEL);
}

TEST(Dialogs, SharedLayoutStaysLoadedWhileAnyDialogLives)
{
    // Made on the heap so it stays alive, keeping the shared layout in use, while the About box is
    // created and destroyed in the inner scope.
    auto* first = new CDlg_Msg("a", "b", wxOK);
    {
        CDlg_About about;
    }
    // The About box's unload must not take the file away from the next box.
    CDlg_Msg second("c", "d", wxOK);
    EXPECT_NE(second.GetOkButton(), nullptr);
    // Freed last, after the second box has loaded its controls.
    delete first;
}

}  // namespace

namespace {

TEST(Dialogs, AMissingLayoutFileIsReportedNotUsed)
{
    wxString home = wxGetCwd();
    // CreateTempFileName makes a file; it is removed and a directory of the same name made in its
    // place, giving an empty working directory with no layout file.
    wxString empty = wxFileName::CreateTempFileName("quillmap-nolayout");
    wxRemoveFile(empty);
    ASSERT_TRUE(wxFileName::Mkdir(empty));
    ASSERT_TRUE(wxSetWorkingDirectory(empty));
    // Both dialog kinds must throw CLayoutError when the layout cannot be found.
    EXPECT_THROW(CDlg_Msg("a", "b", wxOK), CLayoutError);
    EXPECT_THROW(CDlg_About(), CLayoutError);
    // The old working directory is restored before the directory is removed and before the box
    // below loads its layout.
    wxSetWorkingDirectory(home);
    wxFileName::Rmdir(empty);
    // Nothing stays counted as loaded after the failure.
    CDlg_Msg box("a", "b", wxOK);
    EXPECT_NE(box.GetOkButton(), nullptr);
}

}  // namespace
