// The main frame on a desktop with a window manager (openbox on the test's
// own Xvfb): the frame's borders and title bar must not push the bottom row
// of controls off the screen.
#include "GuiTest.h"

#include "Frame_Quillmap.h"
#include "SnapshotCanvas.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

// openbox on the test's display, from its start until the object goes.
class WindowManager {
public:
    // Margins keep a strip of the screen out of the work area, as a panel does.
    explicit WindowManager(int marginTop = 0, int marginBottom = 0)
    {
        char folder[] = "/tmp/vm-openbox-XXXXXX";
        if (!mkdtemp(folder))
            return;
        dir = folder;
        std::string ready = dir + "/ready";
        std::string startup = "touch " + ready;
        std::string config = dir + "/rc.xml";
        wxFile file(config, wxFile::write);
        file.Write(wxString::Format(
            "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
            "<margins><top>%d</top><bottom>%d</bottom><left>0</left><right>0</right></margins>"
            "</openbox_config>\n",
            marginTop, marginBottom));
        file.Close();
        // Everything the child needs is made before the fork: the child of
        // this threaded program may only exec, since a lock another thread
        // held at the fork (the allocator's) stays held there for good. Its
        // caches and session files go into the test's folder.
        wxPathList searchPath;
        searchPath.AddEnvList("PATH");
        const wxString program = searchPath.FindAbsoluteValidPath("openbox");
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "XDG_CACHE_HOME" && name != "XDG_CONFIG_HOME")
                env.push_back(entry);
        }
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            env.push_back(std::string(name) + "=" + dir);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string path = program.ToStdString();
        std::vector<std::string> args = {"openbox", "--sm-disable", "--config-file",
                                         config,    "--startup",    startup};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        // openbox runs the startup command once it manages the screen; the
        // cap only keeps an openbox that never gets there from hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (wxFileName::FileExists(ready)) {
                running = true;
                break;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            wxMilliSleep(10);
        }
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
    }
    bool Running() const { return running; }

private:
    pid_t pid = -1;
    bool running = false;
    std::string dir;
};

std::string Describe(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// The real places on the screen: what X says, not what the toolkit expects.
wxRect ClientOnScreen(const wxWindow* window)
{
    return wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
}

TEST(FrameOnDesktop, TheWholeFrameLiesInsideTheWorkArea)
{
    struct Row {
        int marginTop, marginBottom;
    } rows[] = {{0, 0}, {40, 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE("margins " + std::to_string(row.marginTop) + "/" + std::to_string(row.marginBottom));
        WindowManager manager(row.marginTop, row.marginBottom);
        ASSERT_TRUE(manager.Running()) << "openbox did not start (tools/install-deps installs it)";
        // The toolkit learns the new work area from a property change event.
        const int workHeight = wxGetDisplaySize().y - row.marginTop - row.marginBottom;
        PumpUntil([&] { return wxGetClientDisplayRect().height == workHeight; });
        wxRect workArea = wxGetClientDisplayRect();
        ASSERT_EQ(workArea.height, workHeight);
        CXrcFile layout("XRC_Quillmap.xrc");
        wxWeakRef<CFrame_Quillmap> frame(new CFrame_Quillmap);
        frame->Show(true);
        const char* names[] = {"rcBmpButton_AddPoint", "rcBmpButton_DeletePoint",
                               "rcBmpButton_SwitchSnapshotView"};
        auto fits = [&] {
            for (const char* name : names) {
                wxWindow* button = frame->FindWindow(name);
                if (!button || !button->IsShownOnScreen() || !workArea.Contains(ClientOnScreen(button)))
                    return false;
            }
            return workArea.Contains(ClientOnScreen(frame.get())) &&
                   frame->GetControllerCanvas()->GetSize() == frame->GetControllerPanel()->GetSize() &&
                   frame->GetAuxiliaryCanvas()->GetSize() == frame->GetControllerPanel()->GetSize();
        };
        // The window manager frames the window and tells its borders a little later.
        bool inside = PumpUntil(fits);
        std::string where =
            "work area " + Describe(workArea) + ", client " + Describe(ClientOnScreen(frame.get()));
        for (const char* name : names) {
            wxWindow* button = frame->FindWindow(name);
            ASSERT_NE(button, nullptr) << name;
            where += std::string(", ") + name + " " + Describe(ClientOnScreen(button));
        }
        EXPECT_TRUE(inside) << where;
        // The start pictures were made again for the panels the borders left.
        EXPECT_EQ(frame->GetControllerCanvas()->GetSize(), frame->GetControllerPanel()->GetSize()) << where;
        EXPECT_EQ(frame->GetAuxiliaryCanvas()->GetSize(), frame->GetControllerPanel()->GetSize()) << where;
        frame->Destroy();
        PumpEvents();
    }
}

}  // namespace
