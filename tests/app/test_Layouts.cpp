// Every layout loads and holds every control the program looks up; the
// program refuses to start without its layout.
#include "GuiTest.h"

#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

// Passed to posix_spawn so the program runs with this process's environment.
extern char** environ;

namespace {

struct Control {
    const char* name;
    // Resolved with wxClassInfo::FindClass, so it must match a registered wx class name exactly.
    const char* kind;  // wx class name
};

// The frame test pins this table at 37 entries; adding or removing a control means changing that
// count too.
const Control frameControls[] = {
    {"rcBmpButton_AddPoint", "wxBitmapButton"},
    {"rcBmpButton_DeletePoint", "wxBitmapButton"},
    {"rcBmpButton_SwitchSnapshotView", "wxBitmapButton"},
    {"rcPanel_CtrlSnapshotCanvas", "wxPanel"},
    {"rcPanel_AuxiSnapshotCanvas", "wxPanel"},
    {"rcPanel_AuxiliaryInfo", "wxPanel"},
    {"rcPanel_AuxiliaryInfoText", "wxPanel"},
    {"rcPanel_GetNewSnapshot", "wxPanel"},
    {"rcStaticText_ControllerIP", "wxStaticText"},
    {"rcStaticText_ControllerMAC", "wxStaticText"},
    {"rcStaticText_ControllerModel", "wxStaticText"},
    {"rcStaticText_ControllerHostName", "wxStaticText"},
    {"rcStaticText_ControllerResolution", "wxStaticText"},
    {"rcStaticText_AuxiliaryIP", "wxStaticText"},
    {"rcStaticText_AuxiliaryMAC", "wxStaticText"},
    {"rcStaticText_AuxiliaryModel", "wxStaticText"},
    {"rcStaticText_AuxiliaryHostName", "wxStaticText"},
    {"rcStaticText_AuxiliaryResolution", "wxStaticText"},
    {"rcCheckBox_ControllerMirror", "wxCheckBox"},
    {"rcCheckBox_ControllerFlip", "wxCheckBox"},
    {"rcCheckBox_AuxiliaryMirror", "wxCheckBox"},
    {"rcCheckBox_AuxiliaryFlip", "wxCheckBox"},
    {"rcRadioBtn_ControllerZeroDegree", "wxRadioButton"},
    {"rcRadioBtn_Controller90Degree", "wxRadioButton"},
    {"rcRadioBtn_Controller180Degree", "wxRadioButton"},
    {"rcRadioBtn_Controller270Degree", "wxRadioButton"},
    {"rcRadioBtn_AuxiliaryZeroDegree", "wxRadioButton"},
    {"rcRadioBtn_Auxiliary90Degree", "wxRadioButton"},
    {"rcRadioBtn_Auxiliary180Degree", "wxRadioButton"},
    {"rcRadioBtn_Auxiliary270Degree", "wxRadioButton"},
    {"rcRadioBtn_IdenticalExposureInfo", "wxRadioButton"},
    {"rcRadioBtn_VariousExposureInfo", "wxRadioButton"},
    {"rcBmp_ControllerOverview", "wxPanel"},
    {"rcBmp_AuxiliaryOverview", "wxPanel"},
    {"rcButton_GetSnapshot", "wxButton"},
    {"rcBtn_GetSnapshotByVariousExpInfo", "wxButton"},
    {"rcTextCtrl_GetNewSnapsghotDescription", "wxTextCtrl"},
};

// The message dialog and the progress dialog both use rcStaticText_Message, and the message dialog
// and the about box both use rcButton_OK.
const Control msgControls[] = {
    {"rcStaticText_Message", "wxStaticText"},
    {"rcButton_OK", "wxButton"},
    {"rcButton_No", "wxButton"},
    {"rcButton_Cancel", "wxButton"},
};
const Control progressControls[] = {
    {"rcStaticText_Message", "wxStaticText"},
    {"rcGuage_Progress", "wxGauge"},
};
const Control aboutControls[] = {
    {"rcStaticText_ProductNameVer", "wxStaticText"},
    {"rcButton_OK", "wxButton"},
};

// The ASSERT returns only from this helper, so a missing control ends the checks of that list but
// not the test.
void ExpectControls(wxWindow* window, const Control* controls, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        wxWindow* found = window->FindWindow(XRCID(controls[i].name));
        ASSERT_NE(found, nullptr) << controls[i].name;
        EXPECT_TRUE(found->IsKindOf(wxClassInfo::FindClass(controls[i].kind)))
            << controls[i].name << " is a " << found->GetClassInfo()->GetClassName();
    }
}

TEST(Layouts, FrameHoldsEveryNamedControlMenusAndToolBar)
{
    CXrcFile layout("XRC_Quillmap.xrc");
    // A top-level frame is made on the heap and ended with Destroy, which wx defers to idle time;
    // the PumpEvents at the end lets that deletion run.
    auto* frame = new wxFrame;
    ASSERT_TRUE(wxXmlResource::Get()->LoadFrame(frame, nullptr, "rcFrame_Quillmap"));
    EXPECT_EQ(sizeof frameControls / sizeof frameControls[0], 37u);
    ExpectControls(frame, frameControls, sizeof frameControls / sizeof frameControls[0]);
    ASSERT_NE(frame->GetMenuBar(), nullptr);
    // Four menus, each loaded with no items.
    ASSERT_EQ(frame->GetMenuBar()->GetMenuCount(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(frame->GetMenuBar()->GetMenu(i)->GetMenuItemCount(), 0u) << i;
    // Those start hidden; asking for a new snapshot shows them.
    EXPECT_FALSE(frame->FindWindow(XRCID("rcPanel_GetNewSnapshot"))->IsShown());
    EXPECT_FALSE(frame->FindWindow(XRCID("rcBtn_GetSnapshotByVariousExpInfo"))->IsShown());
    frame->Destroy();
    PumpEvents();
}

TEST(Layouts, MiscDialogsHoldEveryNamedControl)
{
    CXrcFile layout("XRC_MiscDialogs.xrc");
    struct Resource {
        const char* name;
        const Control* controls;
        size_t count;
    } resources[] = {
        {"rcDlg_Msg", msgControls, sizeof msgControls / sizeof msgControls[0]},
        {"rcDlg_Progress", progressControls, sizeof progressControls / sizeof progressControls[0]},
        {"rcDlg_About", aboutControls, sizeof aboutControls / sizeof aboutControls[0]},
    };
    for (const Resource& r : resources) {
        SCOPED_TRACE(r.name);
        // A stack dialog per resource, destroyed at the end of each pass.
        wxDialog dialog;
        ASSERT_TRUE(wxXmlResource::Get()->LoadDialog(&dialog, nullptr, r.name));
        ExpectControls(&dialog, r.controls, r.count);
        // The progress dialog must load without a close box or system menu.
        if (wxString(r.name) == "rcDlg_Progress") {
            EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
            EXPECT_FALSE(dialog.HasFlag(wxSYSTEM_MENU));
        }
        if (wxString(r.name) == "rcDlg_Msg") {
            EXPECT_FALSE(dialog.FindWindow(XRCID("rcButton_No"))->IsShown());
            EXPECT_FALSE(dialog.FindWindow(XRCID("rcButton_Cancel"))->IsShown());
        }
    }
}

// Starts the program in a working folder and returns its exit code; what it
// wrote to stderr goes into errors. Spawned, not forked: a fork of this
// threaded program that runs code before exec (wxExecute sets the working
// folder and the environment there) can stop for good on an allocator lock
// another thread held at the fork.
int RunProgram(const wxString& workingFolder, wxArrayString* errors)
{
    // An absolute path from the bin folder, so the change of working folder in the child does not
    // affect where the program is found.
    const std::string program = (GetBinFolder() + "/Quillmap").ToStdString();
    const std::string folder = workingFolder.ToStdString();
    int err[2];
    // O_CLOEXEC keeps both pipe ends from passing through exec; the dup2 below gives the child a
    // copy on descriptor 2 without that flag.
    if (pipe2(err, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The non-portable chdir action runs in the child before exec, so this process keeps its own
    // working folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Standard output is discarded; only stderr is captured.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn reports failure through its return value, not errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed at once; otherwise read would never see end of file after
    // the child exits.
    close(err[1]);
    if (spawned != 0) {
        close(err[0]);
        return -1;
    }
    std::string text;
    char buffer[4096];
    // Reads until end of file, retrying reads cut short by a signal; any other error stops with
    // what was read so far.
    for (;;) {
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(err[0]);
    int status = 0;
    // Retried on EINTR so the child is always reaped before its status is read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *errors = wxSplit(wxString::FromUTF8(text), '\n', '\0');
    // A child ended by a signal gives -1, the same value as a failed pipe or spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A unique temporary file name is taken, the file removed, and a folder made under that
        // name.
        folder = wxFileName::CreateTempFileName("quillmap-start");
        wxRemoveFile(folder);
        ASSERT_TRUE(wxFileName::Mkdir(folder));
    }
    // Recursive, since one test copies the layout into the folder.
    void TearDown() override { wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE); }
    wxString folder;
};

TEST_F(StartupTest, AnotherWorkingFolderEndsTheProgramWithAMessage)
{
    wxArrayString errors;
    // The folder holds no layout file, so the program is expected to fail and say which file it
    // could not load.
    EXPECT_NE(RunProgram(folder, &errors), 0);
    wxString all = wxJoin(errors, '\n');
    EXPECT_TRUE(all.Contains("cannot load the layout file \"XRC_Quillmap.xrc\"")) << all.utf8_str();
}

TEST_F(StartupTest, AMissingControlEndsTheProgramNamingIt)
{
    wxString text;
    wxFFile source(GetBinFolder() + "/XRC_Quillmap.xrc");
    ASSERT_TRUE(source.ReadAll(&text));
    // Exactly one occurrence must be renamed, so the copy differs from the real layout by that
    // control alone.
    ASSERT_EQ(text.Replace("\"rcCheckBox_AuxiliaryFlip\"", "\"rcCheckBox_Renamed\""), 1u);
    wxFFile copy(folder + "/XRC_Quillmap.xrc", "w");
    ASSERT_TRUE(copy.Write(text));
    // Closed before the spawn so the whole copy is on disk when the program reads it.
    copy.Close();
    wxArrayString errors;
    EXPECT_NE(RunProgram(folder, &errors), 0);
    wxString all = wxJoin(errors, '\n');
    // The message must name the control the program looked for, not the renamed one.
    EXPECT_TRUE(all.Contains("\"rcCheckBox_AuxiliaryFlip\"")) << all.utf8_str();
}

}  // namespace
