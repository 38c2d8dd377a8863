// The main frame on the display: enabling rules and title through edits,
// undo and saves; closing with and without unsaved work; the manual; the show
// handler; the progress dialog.
#include "GuiTest.h"

#include "Dlg_Progress.h"
#include "DocumentLauncher.h"
#include "Frame_Quillmap.h"
#include "QuillmapCtrl.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <sys/stat.h>

#include <memory>
#include <string>

namespace {

// Fixture that gives each test a freshly loaded XRC layout and a shown frame. The frame is held
// through a wxWeakRef, so it reads null once the frame is destroyed. That lets TearDown skip a
// frame a test has already closed, and lets close tests check !frame. The layout is made before
// the frame and released only after the frame is gone.
class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        frame = new CFrame_Quillmap;
        frame->Show(true);
        // Pumping here lets the show handler run before any test reads sizes, pictures or enabled
        // states.
        PumpEvents();
    }
    void TearDown() override
    {
        // Null when a close test already destroyed the frame.
        if (frame)
            frame->Destroy();
        // Destroy is deferred, so events are pumped to finish the deletion before the layout is
        // released.
        PumpEvents();
        layout.reset();
    }

    // Sends the id through the frame's own handler chain as a click would; tool ids work too,
    // since wxEVT_TOOL is the same event type as wxEVT_MENU.
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame.get());
        frame->ProcessWindowEvent(event);
    }
    // What the frame's point editing does for a click that adds a pair.
    void AddPair(int x)
    {
        // The order matters: the document is marked changed and redo is dropped before the pair
        // goes in. For x = 10 the pair is (10,10) and (15,20).
        frame->MarkChanged();
        frame->GetCtrl()->GetModel()->ClearRedo();
        frame->GetCtrl()->GetModel()->AddPointPair(x, 10, x + 5, 20);
    }
    bool MenuOn(int id) { return frame->GetMenuBar()->IsEnabled(id); }
    bool ToolOn(int id) { return frame->GetToolBar()->GetToolEnabled(id); }

    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
};

// One row of the state table: steps puts a fresh frame into a state, and each flag is the expected
// enabled state of both the menu item and its tool.
struct StateCase {
    const char* name;
    void (*steps)(FrameTest&);
    // editMenu is the second top-level menu, checked with IsEnabledTop(1).
    bool save, undo, redo, deleteAll, upload, editMenu;
    // Whether the title carries the unsaved-work star.
    bool starred;
};

// Friend-free access to the fixture's helpers from the table.
struct Steps : FrameTest {
    static void Fresh(FrameTest&) {}
    // The static_cast reaches the fixture's protected helpers through this derived type.
    static void OnePair(FrameTest& t) { static_cast<Steps&>(t).AddPair(10); }
    static void AfterUndo(FrameTest& t)
    {
        OnePair(t);
        static_cast<Steps&>(t).Command(CFrame_Quillmap::ID_UNDO);
    }
    static void SaveThenUndo(FrameTest& t)
    {
        // The save after the pair makes that state the clean one, so the undo moves away from it
        // and must turn Save and the star back on.
        OnePair(t);
        static_cast<Steps&>(t).frame->MarkSaved();
        static_cast<Steps&>(t).Command(CFrame_Quillmap::TOOL_UNDO);
    }
    // Undo winding a counter back to "clean" would hide this edit.
    static void SaveUndoNewEdit(FrameTest& t)
    {
        // Pair at 10, saved, undone, then a pair at 40: undo is one step deep again, redo is
        // cleared, and the document differs from the saved one.
        SaveThenUndo(t);
        static_cast<Steps&>(t).AddPair(40);
    }
    static void Saved(FrameTest& t)
    {
        OnePair(t);
        static_cast<Steps&>(t).frame->MarkSaved();
        // UpdateUi is called after MarkSaved, before the checks read the menus and tools.
        static_cast<Steps&>(t).frame->UpdateUi();
    }
    static void UndoRedo(FrameTest& t)
    {
        AfterUndo(t);
        static_cast<Steps&>(t).Command(CFrame_Quillmap::TOOL_REDO);
    }
    // An empty body makes Steps a complete type so it can stand as the holder of the static
    // helpers.
    void TestBody() override {}
};

// For "after undo", the only pair is gone, so Delete all and Upload are off and Redo is on. Save
// and the star stay on because the unsaved state is kept. For "saved", Save and the star are off
// but Undo stays on, since saving keeps the history.
const StateCase stateCases[] = {
    // name              steps                   save  undo   redo   del    upload edit   star
    {"fresh", Steps::Fresh, false, false, false, false, false, false, false},
    {"one pair", Steps::OnePair, true, true, false, true, true, true, true},
    {"after undo", Steps::AfterUndo, true, false, true, false, false, true, true},
    {"save then undo", Steps::SaveThenUndo, true, false, true, false, false, true, true},
    {"save, undo, new edit", Steps::SaveUndoNewEdit, true, true, false, true, true, true, true},
    {"saved", Steps::Saved, false, true, false, true, true, true, false},
    {"undo then redo", Steps::UndoRedo, true, true, false, true, true, true, true},
};

TEST_F(FrameTest, StatesGiveTheirCommandsAndTitle)
{
    for (const StateCase& c : stateCases) {
        SCOPED_TRACE(c.name);
        // TEST_F builds the fixture once, so each row rebuilds the frame to start from a fresh
        // state; SCOPED_TRACE labels any failure with the row name.
        TearDown();
        SetUp();
        c.steps(*this);
        EXPECT_EQ(MenuOn(CFrame_Quillmap::ID_SAVE), c.save);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_SAVE), c.save);
        EXPECT_EQ(MenuOn(CFrame_Quillmap::ID_UNDO), c.undo);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_UNDO), c.undo);
        EXPECT_EQ(MenuOn(CFrame_Quillmap::ID_REDO), c.redo);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_REDO), c.redo);
        EXPECT_EQ(MenuOn(CFrame_Quillmap::ID_DELETE_ALL_POINTS), c.deleteAll);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_DELETE_ALL_POINTS), c.deleteAll);
        EXPECT_EQ(MenuOn(CFrame_Quillmap::ID_UPLOAD), c.upload);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_UPLOAD), c.upload);
        EXPECT_EQ(frame->GetMenuBar()->IsEnabledTop(1), c.editMenu);
        // Unsaved work is expected exactly where Save is enabled.
        EXPECT_EQ(frame->HasUnsavedChanges(), c.save);
        // Never disabled.
        for (int id : {CFrame_Quillmap::ID_OPEN, CFrame_Quillmap::ID_SAVE_AS, CFrame_Quillmap::ID_EXIT,
                       CFrame_Quillmap::ID_SELECT_CAMERA, CFrame_Quillmap::ID_USER_MANUAL,
                       CFrame_Quillmap::ID_ABOUT}) {
            EXPECT_TRUE(MenuOn(id)) << id;
        }
        EXPECT_TRUE(ToolOn(CFrame_Quillmap::TOOL_OPEN));
        EXPECT_TRUE(ToolOn(CFrame_Quillmap::TOOL_SELECT_CAMERA));
        // No camera: the view fits, so there is nothing to switch.
        EXPECT_FALSE(frame->FindWindow(XRCID("rcBmpButton_SwitchSnapshotView"))->IsEnabled());
        // A fresh frame has the bare title. After any step the title gains a part before the dash,
        // which for a document with no file name is only the star or nothing.
        if (std::string(c.name) == "fresh") {
            EXPECT_EQ(frame->GetTitle(), "Vellumark");
        } else {
            EXPECT_EQ(frame->GetTitle(), wxString(c.starred ? "* - Vellumark" : " - Vellumark"));
        }
    }
}

TEST_F(FrameTest, MenusAndToolsCarryTheirLabelsAndPictures)
{
    wxMenuBar* bar = frame->GetMenuBar();
    EXPECT_EQ(bar->GetLabel(CFrame_Quillmap::ID_OPEN), "&Open...\tCtrl+O");
    EXPECT_EQ(bar->GetLabel(CFrame_Quillmap::ID_DELETE_ALL_POINTS), "&Delete all points...\tCtrl+Shift+D");
    EXPECT_EQ(bar->GetLabel(CFrame_Quillmap::ID_ABOUT), "&About...\tShift+F1");
    // Counts include separators.
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 5u);  // with the separator
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 4u);
    EXPECT_EQ(bar->GetMenu(2)->GetMenuItemCount(), 2u);
    EXPECT_EQ(bar->GetMenu(3)->GetMenuItemCount(), 2u);
    wxToolBar* tools = frame->GetToolBar();
    EXPECT_EQ(tools->GetToolsCount(), 9u);  // seven tools, two separators
    EXPECT_EQ(tools->GetToolShortHelp(CFrame_Quillmap::TOOL_UPLOAD),
              "Upload point table to controller camera...");
    // Tool ids 100 to 106 in order, with -1 at the two separator positions: nine positions for
    // seven tools.
    const int order[] = {100, 101, -1, 102, 103, 104, -1, 105, 106};
    for (size_t i = 0; i < 9; ++i) {
        const wxToolBarToolBase* tool = tools->GetToolByPos(static_cast<int>(i));
        ASSERT_NE(tool, nullptr);
        if (order[i] < 0) {
            EXPECT_TRUE(tool->IsSeparator()) << i;
        } else {
            EXPECT_EQ(tool->GetId(), order[i]) << i;
            EXPECT_TRUE(tool->GetNormalBitmap().IsOk()) << i;
        }
    }
    EXPECT_EQ(frame->FindWindow(XRCID("rcBmpButton_SwitchSnapshotView"))->GetToolTipText(),
              "Switch the snapshots to full view");
    EXPECT_TRUE(GetProgramIcon().IsOk());
    // The auxiliary view settings must point at the XRC controls and picture the frame uses;
    // rotationButtons[3] is the 270-degree button.
    const ViewSettings& view = frame->GetAuxiliaryView();
    EXPECT_EQ(view.flipBox, frame->FindWindow(XRCID("rcCheckBox_AuxiliaryFlip")));
    EXPECT_EQ(view.mirrorBox, frame->FindWindow(XRCID("rcCheckBox_AuxiliaryMirror")));
    EXPECT_EQ(view.rotationButtons[3], frame->FindWindow(XRCID("rcRadioBtn_Auxiliary270Degree")));
    EXPECT_EQ(view.panel, frame->FindWindow(XRCID("rcPanel_AuxiSnapshotCanvas")));
    EXPECT_EQ(view.picture, &frame->GetAuxiliaryPicture());
    ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
    EXPECT_TRUE(frame->GetIcons().GetIconByIndex(0).IsOk());
}

TEST_F(FrameTest, DeleteAllAsksNothingAndCanBeUndone)
{
    // The box is made before the command so that any message box the command shows is recorded in
    // Calls.
    CMessageBoxStandIn box;
    AddPair(10);
    AddPair(60);
    // Delete all runs without a question, even though the menu label ends in an ellipsis.
    Command(CFrame_Quillmap::TOOL_DELETE_ALL_POINTS);
    EXPECT_TRUE(box.Calls().empty());
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 0u);
    EXPECT_FALSE(MenuOn(CFrame_Quillmap::ID_DELETE_ALL_POINTS));
    Command(CFrame_Quillmap::ID_UNDO);
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 2u);
    EXPECT_TRUE(MenuOn(CFrame_Quillmap::ID_REDO));
    Command(CFrame_Quillmap::ID_REDO);
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 0u);
}

// answer is what the box returns, asked is whether a question is expected, and closes is whether
// the frame is gone after pumping.
struct CloseCase {
    const char* name;
    bool edit;
    int answer;
    bool asked;
    bool closes;
};

const CloseCase closeCases[] = {
    {"no changes", false, wxID_OK, false, true},
    {"No", true, wxID_NO, true, true},
    {"Cancel", true, wxID_CANCEL, true, false},
};

TEST_F(FrameTest, CloseAsksOnlyForUnsavedWorkAndFollowsTheAnswer)
{
    for (const CloseCase& c : closeCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.edit)
            AddPair(10);
        wxString title = frame->GetTitle();
        CMessageBoxStandIn box(c.answer);
        frame->Close();
        ASSERT_EQ(box.Calls().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(box.Calls()[0].style, wxOK | wxNO | wxCANCEL);
            EXPECT_EQ(box.Calls()[0].caption, "Save");
            // The quotes are empty because no file name has been set.
            EXPECT_EQ(box.Calls()[0].message, "Save file \"\" ?");
        }
        // Destruction is deferred; after pumping, the weak reference is null if the frame closed.
        PumpEvents();
        EXPECT_EQ(!frame, c.closes);
        // Cancel must leave everything as it was: one point, one undo step, the same title, still
        // shown.
        if (!c.closes) {
            EXPECT_TRUE(frame->IsShown());
            EXPECT_TRUE(frame->HasUnsavedChanges());
            EXPECT_EQ(frame->GetTitle(), title);
            EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 1u);
            EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), 1u);
        }
    }
}

TEST_F(FrameTest, CloseAfterSaveUndoAndANewEditStillAsks)
{
    // Returning Cancel keeps the frame open; only the count of questions matters here.
    CMessageBoxStandIn box(wxID_CANCEL);
    Steps::SaveUndoNewEdit(*this);
    frame->Close();
    EXPECT_EQ(box.Calls().size(), 1u);
}

// Fixture that replaces PATH with a new empty folder, so the only xdg-open found is one the test
// writes there, or none at all.
class ManualTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // CreateTempFileName makes a file with a unique name; that file is removed and a folder
        // with the same name is made in its place.
        folder = wxFileName::CreateTempFileName("quillmap-path");
        wxRemoveFile(folder);
        ASSERT_TRUE(wxFileName::Mkdir(folder));
        wxGetEnv("PATH", &savedPath);
        wxSetEnv("PATH", folder);
    }
    void TearDown() override
    {
        // PATH is restored before the folder is removed and before the frame is torn down.
        wxSetEnv("PATH", savedPath);
        wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
        FrameTest::TearDown();
    }
    // A stand-in xdg-open that writes its argument count and arguments.
    void FakeOpener(int status)
    {
        // The script writes $# and then each argument on its own line to folder/args, then exits
        // with the given status.
        wxFFile script(folder + "/xdg-open", "w");
        script.Write(wxString::Format(
            "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '%s/args'\n"
            "exit %d\n",
            folder, status));
        script.Close();
        // Without the execute bits the script would not be run as xdg-open.
        ASSERT_EQ(chmod((folder + "/xdg-open").fn_str(), 0755), 0);
    }
    wxString folder;
    wxString savedPath;
};

TEST_F(ManualTest, OpensThePdfAsOneArgument)
{
    FakeOpener(0);
    CMessageBoxStandIn box;
    Command(CFrame_Quillmap::ID_USER_MANUAL);
    // The launch is asynchronous, so events are pumped until no launch is pending. The leading "1"
    // proves that the path containing a space arrived as a single argument.
    ASSERT_TRUE(PumpUntil([] { return GetPendingDocumentLaunches() == 0; }));
    wxString args;
    ASSERT_TRUE(wxFFile(folder + "/args").ReadAll(&args));
    EXPECT_EQ(args, "1\n" + GetProgramFolder() + "/KWLD_ig_HLVN_v1.3_20140527_for CD.pdf\n");
    EXPECT_TRUE(wxFileName::FileExists(GetProgramFolder() + "/KWLD_ig_HLVN_v1.3_20140527_for CD.pdf"));
    EXPECT_TRUE(box.Calls().empty());
}

// What F1 says when the manual does not open; status is the stand-in
// opener's exit status (xdg-open's: 2 no such file, 3 a required tool is
// missing, 4 the action failed), -1 for no xdg-open on PATH.
struct ManualFailureCase {
    const char* name;
    int status;
    const char* message;
};

// Lets gtest print a case by its name.
void PrintTo(const ManualFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// A status of -1 means no script is written, so no xdg-open is found on PATH.
const ManualFailureCase kManualFailures[] = {
    {"NoOpener", -1, "Cannot open the user's manual: xdg-open is not installed."},
    {"NoViewer", 3, "Cannot open the user's manual: no program to view PDF files is set up."},
    {"NoFile", 2, "Cannot open the user's manual: the file is missing."},
    {"ActionFailed", 4, "Cannot open the user's manual."},
};

class ManualFailureTest : public ManualTest, public testing::WithParamInterface<ManualFailureCase> {
protected:
    // F1 through the X server, with the pointer over the frame's tool bar so
    // that the key goes to the frame.
    void PressF1()
    {
        wxToolBar* bar = frame->GetToolBar();
        wxSize size = bar->GetClientSize();
        wxUIActionSimulator sim;
        // The pointer goes 4 pixels inside the tool bar's right end, at half its height.
        sim.MouseMove(bar->ClientToScreen(wxPoint(size.x - 4, size.y / 2)));
        sim.Char(WXK_F1);
    }
};

TEST_P(ManualFailureTest, F1SaysWhatIsMissing)
{
    const ManualFailureCase& c = GetParam();
    if (c.status >= 0)
        FakeOpener(c.status);
    CMessageBoxStandIn box;
    PressF1();
    // The message appears only once the launch has finished, so events are pumped until the box is
    // called, then until no launch is pending.
    ASSERT_TRUE(PumpUntil([&] { return !box.Calls().empty(); })) << "F1 showed no message";
    ASSERT_TRUE(PumpUntil([] { return GetPendingDocumentLaunches() == 0; }));
    // The args file exists only when a script was written and ran.
    EXPECT_EQ(wxFileName::FileExists(folder + "/args"), c.status >= 0);
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].style, wxOK);
    EXPECT_EQ(box.Calls()[0].caption, "Open User's Manual");
    EXPECT_EQ(box.Calls()[0].message.ToStdString(), c.message);
}

// Test names come from the case name, for example Manual/ManualFailureTest.NoViewer.
INSTANTIATE_TEST_SUITE_P(Manual, ManualFailureTest, testing::ValuesIn(kManualFailures),
                         [](const testing::TestParamInfo<ManualFailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FrameTest, ShowCoversTheWorkAreaAndFillsBothPictures)
{
    // The show handler is expected to fit the frame to the display's client area. Both snapshot
    // panels are expected to be the same size, with each picture sized to match.
    wxRect area = wxGetClientDisplayRect();
    EXPECT_EQ(frame->GetPosition(), area.GetPosition());
    EXPECT_EQ(frame->GetSize(), area.GetSize());
    wxSize panel = frame->FindWindow(XRCID("rcPanel_CtrlSnapshotCanvas"))->GetSize();
    EXPECT_EQ(panel, frame->FindWindow(XRCID("rcPanel_AuxiSnapshotCanvas"))->GetSize());
    ASSERT_TRUE(frame->GetControllerPicture().IsOk());
    EXPECT_EQ(frame->GetControllerPicture().GetSize(), panel);
    EXPECT_EQ(frame->GetAuxiliaryPicture().GetSize(), panel);
}

TEST_F(FrameTest, ASecondShowDoesNotRunTheShowWorkAgain)
{
    // After the first show the frame is resized to 900 by 700. If the hide and second show ran the
    // show work again, the frame would be fitted back to the work area.
    frame->SetSize(0, 0, 900, 700);
    frame->Hide();
    PumpEvents();
    frame->Show();
    PumpEvents();
    EXPECT_EQ(frame->GetSize(), wxSize(900, 700));
}

TEST_F(FrameTest, ProgressLocksTheFrameUntilHidden)
{
    // While the progress dialog exists the frame is disabled. HideProgress clears the dialog
    // pointer and enables the frame again.
    frame->ShowProgress("Get New Snapshot", "Please wait.");
    ASSERT_NE(frame->GetProgress(), nullptr);
    EXPECT_FALSE(frame->IsEnabled());
    frame->HideProgress();
    EXPECT_EQ(frame->GetProgress(), nullptr);
    EXPECT_TRUE(frame->IsEnabled());
}

}  // namespace
