// The whole calibration through the real window against camsim: both
// cameras read by the camera-information pool, point pairs clicked and
// dragged on the canvases at the simulator's ground truth, the Upload
// command with its dialogs, and what the cameras received: the table, its
// steering error, the remote-control values, the root password.
#include "GuiTest.h"

#include "CamInfoTestSupport.h"
#include "CamSimProcess.h"
#include "CameraTestSupport.h"
#include "DetachedWorker.h"
#include "Dlg_Progress.h"
#include "Dlg_SetRootPassword.h"
#include "Frame_Quillmap.h"
#include "MappelWrapper.h"
#include "PointTableGenerator.h"
#include "QuillmapCtrl.h"
#include "QuillmapModel.h"
#include "Scene.h"
#include "SnapshotCanvas.h"
#include "SysUtility.h"
#include "ViewPan.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The scene the simulator is started with: an 800 x 800 fisheye on the
// ceiling and the pan-tilt camera's 800 x 800 panorama disk.
const double kPi = 3.14159265358979323846;
// The controller's picture, centre and radius here must match ControllerView, because
// GroundTruthPairs and LibraryError compute pixel truth from that view. StartCameras appends each
// test's extras directly after this text, so every extra begins with a comma.
const char kControllerSettings[] =
    "role=controller,name=ctrl,https_port=-1,https_policy=0,picture=800x800,center=400x400,radius=390,"
    "resolutions=800x800";
// The 800-pixel panorama matches PanoramaView, whose radius of 400 fills the 800 x 800 picture.
const char kAuxiliarySettings[] = "role=auxiliary,name=aux,https_port=-1,https_policy=0,panorama_size=800";

// An 800 x 800 equidistant view looking straight down from `at`.
camsim::FisheyeView DownwardView(const camsim::Placement& at, double radius)
{
    camsim::FisheyeView v;
    v.at = at;
    v.width = v.height = 800;
    // The image centre is the middle of the 800 x 800 picture; the radius is the pixel distance at
    // which a ray 90 degrees off vertical lands.
    v.cx = v.cy = 400;
    v.radius = radius;
    return v;
}

camsim::FisheyeView ControllerView()
{
    // Placed at {0, 0, 3.0} with a 390-pixel radius, the same geometry as the controller's
    // settings line.
    return DownwardView({0, 0, 3.0}, 390);
}

camsim::FisheyeView PanoramaView()
{
    // Placed at {2.0, 1.0, 2.8}, off the fisheye's axis, so the same floor point lands at a
    // different pixel in each camera.
    return DownwardView({2.0, 1.0, 2.8}, 400);
}

// Where a floor point shows in an equidistant view looking down.
wxPoint Project(const camsim::FisheyeView& view, double x, double y)
{
    double dx = x - view.at.x, dy = y - view.at.y;
    // theta is the ray's angle off the downward axis. The equidistant model makes the pixel
    // distance from the centre proportional to theta, with 90 degrees at view.radius.
    double theta = std::atan2(std::hypot(dx, dy), view.at.height);
    double az = std::atan2(dx, dy);
    double d = theta / (kPi / 2) * view.radius;
    // Azimuth is measured from the floor's +y direction toward +x, and picture rows grow downward,
    // hence the minus. With ControllerView, the floor point (3, 0) gives theta = atan2(3, 3) =
    // pi/4, d = 0.5 * 390 = 195 and az = pi/2, so the pixel is (595, 400).
    return wxPoint(static_cast<int>(std::lround(view.cx + d * std::sin(az))),
                   static_cast<int>(std::lround(view.cy - d * std::cos(az))));
}

// One floor point as it shows in each picture: the fisheye pixel and the panorama pixel.
struct Pair {
    wxPoint controller;
    wxPoint auxiliary;
};

double Distance(const wxPoint& a, const wxPoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Ground-truth pairs spread over the fisheye: farthest-point picks from a
// grid, kept apart in both pictures so no two markers overlap.
std::vector<Pair> GroundTruthPairs(size_t count)
{
    camsim::FisheyeView fisheye = ControllerView();
    camsim::FisheyeView panorama = PanoramaView();
    std::vector<Pair> candidates;
    // The grid runs in 16-pixel steps from 40 to 792 in each direction.
    for (int v = 40; v < 800; v += 16) {
        for (int u = 40; u < 800; u += 16) {
            double x = 0, y = 0;
            // Grid cells beyond 85% of the fisheye radius (331.5 px) are skipped, as are cells the
            // simulator cannot map to a floor point.
            if (std::hypot(u - 400, v - 400) > 0.85 * 390 || !camsim::FloorPointAt(fisheye, u, v, x, y))
                continue;
            // Both pixels come from the floor point, so the fisheye pixel may differ from (u, v)
            // by rounding.
            Pair p{Project(fisheye, x, y), Project(panorama, x, y)};
            // A candidate is kept only if it lies inside 90% of the panorama disk (360 px from its
            // centre).
            if (Distance(p.auxiliary, wxPoint(400, 400)) < 0.9 * 400)
                candidates.push_back(p);
        }
    }
    std::vector<Pair> chosen;
    // nearest[i] is the fisheye distance from candidate i to the chosen points seen so far. It
    // starts at 1e9, so at first any candidate that is far enough apart can win.
    std::vector<double> nearest(candidates.size(), 1e9);
    size_t next = 0;
    // The first pick is the candidate closest to the fisheye centre.
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (Distance(candidates[i].controller, wxPoint(400, 400)) <
            Distance(candidates[next].controller, wxPoint(400, 400)))
            next = i;
    }
    // Each round appends the current pick. It then scans for the candidate that is at least 34 px
    // from every chosen pair in both pictures and has the largest nearest distance. A chosen pair
    // is 0 px from itself, so it is never picked twice.
    while (chosen.size() < count) {
        chosen.push_back(candidates[next]);
        double best = -1;
        for (size_t i = 0; i < candidates.size(); ++i) {
            nearest[i] =
                std::min(nearest[i], Distance(candidates[i].controller, candidates[next].controller));
            bool apart = true;
            for (const Pair& c : chosen)
                apart = apart && Distance(candidates[i].auxiliary, c.auxiliary) >= 34 &&
                        Distance(candidates[i].controller, c.controller) >= 34;
            if (apart && nearest[i] > best) {
                best = nearest[i];
                next = i;
            }
        }
        // When no candidate is far enough apart, the loop stops with fewer than count pairs; the
        // callers assert the size they need.
        if (best < 0)
            break;
    }
    return chosen;
}

// What camsim wrote for an upload line: " key=value".
double Field(const std::string& line, const std::string& key)
{
    // The leading space keeps a key from matching the tail of a longer key. The offset skips the
    // space, the key and '='. For example, in "upload 1 size=640404 ..." the key "size" is found
    // at 8, parsing starts at 14 and yields 640404. A missing key yields -1.
    size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + key.size() + 2, nullptr);
}

std::string ReadFile(const std::string& path)
{
    // The file is read whole in binary; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mean steering error of the library's own table for the same pairs in
// camera pixels, with the cameras the frame holds.
double LibraryError(const CameraEntry* controller, const CameraEntry* auxiliary,
                    const std::vector<Pair>& pairs)
{
    PointTableJob job;
    job.SetCameras(controller, auxiliary);
    // Both sizes and views cover the full 800 x 800 picture, so pair coordinates are camera
    // pixels, as the camera-side generator receives them.
    job.controllerSize = job.auxiliarySize = wxSize(800, 800);
    job.controllerView = job.auxiliaryView = ViewState{0, 0, 800, 800};
    for (const Pair& p : pairs) {
        // Pairs are numbered from 1 in marking order, the same number on both halves.
        const int32_t number = static_cast<int32_t>(job.pairs.size() + 1);
        job.pairs.push_back(PointPairCopy{{p.controller.x, p.controller.y, number, 0},
                                          {p.auxiliary.x, p.auxiliary.y, number, 1}});
    }
    PointTableBuffer table{};
    // A generator failure or any size other than the 640404 bytes the cameras take returns -1,
    // which the callers reject with ASSERT_GT.
    if (CPointTableGenerator::Generate(&job, &table) < 0 || table.size != 640404u) {
        free(table.data);
        return -1;
    }
    std::vector<uint32_t> cells(400 * 400);
    // 400 x 400 cells of 4 bytes are read from byte 144 onward. The buffer is released with free
    // right after, on success and on failure alike.
    memcpy(cells.data(), table.data + 144, cells.size() * 4);
    free(table.data);
    camsim::FisheyeView fisheye = ControllerView();
    camsim::Placement aux = PanoramaView().at;
    // The simulator measures the mean steering error in degrees, the same quantity it reports as
    // mean_deg for an uploaded table.
    return camsim::MeasureSteering(fisheye, aux, cells.data(), 400, 400, 0.9).meanDeg;
}

// Runs an action on a modal dialog once it is up, from a timer of the
// dialog's nested event loop; each action runs once, in order.
class ModalDriver : public wxTimer {
public:
    using Action = std::function<bool(wxDialog*)>;  // true: done with this one
    // Ticks every 30 ms. As a timer it keeps firing inside a modal dialog's nested event loop,
    // where the test code itself is blocked.
    ModalDriver() { Start(30); }
    ~ModalDriver() override { Stop(); }
    void Then(const Action& action) { actions.push_back(action); }
    // Counts the actions not yet finished; the tests expect 0 once the upload has ended.
    size_t Pending() const { return actions.size() - done; }
    void Notify() override
    {
        // running blocks re-entry: an action that presses OK may start another nested loop in
        // which this timer fires again, and that would rerun the same action.
        if (done == actions.size() || running)
            return;
        // Only the first modal, enabled, shown dialog found is passed to the action.
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            if (dialog != nullptr && dialog->IsModal() && dialog->IsEnabled() && dialog->IsShown()) {
                running = true;
                // An action returns false when the dialog is not the one it waits for; the same
                // action is tried again on the next tick.
                bool finished = actions[done](dialog);
                running = false;
                if (finished)
                    ++done;
                return;
            }
        }
    }

private:
    std::vector<Action> actions;
    size_t done = 0;
    bool running = false;
};

void Type(wxDialog* dialog, const char* name, const wxString& text)
{
    // Sets the text directly, as typing would leave it.
    FindControl<wxTextCtrl>(dialog, name)->SetValue(text);
}

void Press(wxButton* button)
{
    // The button event goes straight to the button's handler, so the button needs no focus and
    // need not be on screen.
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void Press(wxDialog* dialog, const char* name)
{
    Press(FindControl<wxButton>(dialog, name));
}

// No worker thread starts while one lives.
struct CThreadStartFailure {
    // The flag is cleared in the destructor, so only calls inside the object's scope see thread
    // starts fail.
    CThreadStartFailure() { SetThreadStartFailureForTesting(true); }
    ~CThreadStartFailure() { SetThreadStartFailureForTesting(false); }
};

class UploadInTheWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // The layout file stays loaded for the whole test. TearDown releases it only after the
        // frame is destroyed and pending events have run.
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        NewFrame();
    }
    void TearDown() override
    {
        // frame is a weak reference, so it is null when a test has already closed the frame.
        if (frame)
            frame->Destroy();
        // Destroy only schedules deletion; pumping lets the frame go before the layout is
        // released.
        PumpEvents();
        layout.reset();
    }
    void NewFrame()
    {
        // Tests that loop build a fresh frame each round, dropping the previous one first.
        if (frame)
            frame->Destroy();
        PumpEvents();
        frame = new CFrame_Quillmap;
        frame->Show(true);
        PumpEvents();
    }
    void StartCameras(const std::string& controllerSettings, const std::string& auxiliarySettings)
    {
        // The shared controller and auxiliary settings come first; the test's extras are appended
        // to them.
        sim = std::make_unique<CamSimProcess>(
            std::vector<std::string>{std::string(kControllerSettings) + controllerSettings,
                                     std::string(kAuxiliarySettings) + auxiliarySettings});
        // An ASSERT here leaves only this helper, so callers continue after a failed start.
        ASSERT_TRUE(sim->ok());
    }

    // Both cameras as the selection dialog leaves them: values and first
    // snapshot read by the camera-information pool.
    void ChooseCameras(const char* auxiliaryUser, const char* auxiliaryPassword)
    {
        CameraEntry* controller =
            MakeEntry(sim->Camera("ctrl").ip, sim->Camera("ctrl").http, "root", "camsim");
        CameraEntry* auxiliary =
            MakeEntry(sim->Camera("aux").ip, sim->Camera("aux").http, auxiliaryUser, auxiliaryPassword);
        RecordingHandler handler;
        {
            CCameraInfoGetter getter;
            getter.Start(&handler);
            ASSERT_EQ(getter.Request(controller), 0);
            ASSERT_EQ(getter.Request(auxiliary), 0);
            // Both cameras must finish within the limit of 120 passed to WaitUntilFinished.
            ASSERT_TRUE(WaitUntilFinished(handler, {controller, auxiliary}, 120));
            getter.Stop();
        }
        for (auto& [entry, reports] : ReportsByEntry(handler)) {
            // Each camera gives exactly three reports: the second carries the filled camera entry
            // and the third the JPEG snapshot, with its byte count in extra. On any other count,
            // the last report's value is printed in hex.
            ASSERT_EQ(reports.size(), 3u) << entry->discoveryRecord->ipAddress << " reported " << std::hex
                                          << reports.back().result->value;
            CopyCameraInfo(entry, reinterpret_cast<CameraEntry*>(reports[1].result->value));
            const CamInfoResult* shot = reports[2].result;
            ASSERT_EQ(shot->kind, INFO_RESULT_SNAPSHOT);
            wxMemoryInputStream stream(reinterpret_cast<const void*>(shot->value),
                                       static_cast<size_t>(shot->extra));
            entry->snapshot = new wxImage(stream, wxBITMAP_TYPE_JPEG);
            ASSERT_TRUE(entry->snapshot->IsOk());
        }
        // The reports are freed only after their entry has been copied and the snapshot decoded
        // into a new image.
        FreeReports(handler);
        frame->ShowCameras(controller, auxiliary);
        // The add-point tool is switched on so that clicks on the fisheye place new pairs.
        Button("rcBmpButton_AddPoint");
        PumpEvents();
    }
    void Button(const char* name)
    {
        wxWindow* button = frame->FindWindow(name);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    void Mouse(CSnapshotCanvas* canvas, wxEventType type, const wxPoint& at, bool left)
    {
        SendMouse(canvas, type, at, left);
    }
    // A click on the fisheye at the truth, then the partner the tool placed
    // dragged to its truth on the panorama (where the view need not show it:
    // the window keeps the pointer for the drag).
    void MarkPair(const Pair& p)
    {
        // c is the fisheye canvas and a the panorama canvas.
        CSnapshotCanvas* c = frame->GetControllerCanvas();
        CSnapshotCanvas* a = frame->GetAuxiliaryCanvas();
        size_t before = frame->GetCtrl()->GetPointCount();
        // Brought into sight first, from the picture's bare corner.
        const wxPoint shown = PanIntoSight(c, p.controller, wxPoint(4, 4));
        Mouse(c, wxEVT_LEFT_DOWN, shown, true);
        Mouse(c, wxEVT_LEFT_UP, shown, false);
        // One click adds exactly one pair. The tool places its auxiliary half itself, at index
        // before in the auxiliary list.
        ASSERT_EQ(frame->GetCtrl()->GetPointCount(), before + 1);
        PointRecord* partner = frame->GetCtrl()->GetAuxiliaryPoints()->Item(before);
        wxPoint from(partner->x, partner->y);
        Mouse(a, wxEVT_LEFT_DOWN, from, true);
        // A motion event with the button held drags the partner; the release then drops it at the
        // truth.
        Mouse(a, wxEVT_MOTION, p.auxiliary, true);
        Mouse(a, wxEVT_LEFT_UP, p.auxiliary, false);
        partner = frame->GetCtrl()->GetAuxiliaryPoints()->Item(before);
        // The partner must land exactly on the truth pixel; on failure, the drag's starting point
        // is reported.
        ASSERT_EQ(wxPoint(partner->x, partner->y), p.auxiliary) << "dragged from " << from.x << "," << from.y;
    }
    // The Upload command as the menu gives it; true once the run has ended.
    bool Upload()
    {
        frame->ProcessCommand(CFrame_Quillmap::ID_UPLOAD);
        // Returns PumpUntil's result, so false means the run had not ended while events were
        // pumped.
        return PumpUntil([this] { return !frame->IsUploadRunning(); });
    }
    bool UploadEnabled() { return frame->GetMenuBar()->IsEnabled(CFrame_Quillmap::ID_UPLOAD); }
    // The lines the simulator logs for the controller's uploads, one per table it received.
    std::vector<std::string> Uploads() { return sim->Lines("ctrl.uploads"); }

    std::unique_ptr<CXrcFile> layout;
    // A weak reference, so it becomes null once the window is destroyed, which lets the close test
    // check that the frame is gone.
    wxWeakRef<CFrame_Quillmap> frame;
    std::unique_ptr<CamSimProcess> sim;
};

// Checks the capture shows the fisheye with the markers on it (and keeps it as
// UploadInTheWindow.png for people to look at).
void CheckScreenshot(CFrame_Quillmap* frame, const std::vector<Pair>& pairs)
{
    // The frame is raised first so that no other window covers the capture.
    frame->Raise();
    wxRect rect = frame->GetScreenRect();
    wxImage picture;
    // Where a visible marker sits, the capture differs from the fisheye.
    CSnapshotCanvas* canvas = frame->GetControllerCanvas();
    const wxImage& fisheye = frame->GetControllerPicture();
    // Only markers inside the fisheye panel's screen area are checked; markers scrolled out of
    // sight are skipped.
    wxRect visible = frame->GetControllerPanel()->GetScreenRect();
    int checked = 0, marked = 0;
    auto look = [&] {
        frame->Update();
        picture = CaptureScreen(rect);
        checked = marked = 0;
        if (!picture.IsOk())
            return false;
        for (const Pair& p : pairs) {
            wxPoint screen = canvas->ClientToScreen(p.controller);
            if (!visible.Contains(screen))
                continue;
            ++checked;
            int differing = 0;
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    // The first coordinates index the capture, relative to the frame's screen
                    // rectangle; the second index the fisheye picture at the truth pixel.
                    int x = screen.x - rect.x + dx, y = screen.y - rect.y + dy;
                    int px = p.controller.x + dx, py = p.controller.y + dy;
                    int d = std::abs(picture.GetRed(x, y) - fisheye.GetRed(px, py)) +
                            std::abs(picture.GetGreen(x, y) - fisheye.GetGreen(px, py)) +
                            std::abs(picture.GetBlue(x, y) - fisheye.GetBlue(px, py));
                    // A pixel counts as differing when its summed red, green and blue difference
                    // exceeds 60.
                    differing += d > 60 ? 1 : 0;
                }
            }
            // A marker counts as drawn when at least 5 of the 49 pixels in its 7 x 7 window
            // differ.
            marked += differing >= 5 ? 1 : 0;
        }
        // The check passes only when more than 3 markers are in sight and every one of them is
        // drawn.
        return checked > 3 && marked == checked;
    };
    // The server may show the markers many rounds later on a loaded machine.
    PumpUntil(look);
    // The assertions below judge the last capture taken, including when the wait gave up.
    ASSERT_TRUE(picture.IsOk());
    EXPECT_TRUE(KeepForPeople(picture, "UploadInTheWindow.png"));
    EXPECT_GT(checked, 3);
    EXPECT_EQ(marked, checked);
}

}  // namespace

TEST_F(UploadInTheWindow, TheWholeCalibration)
{
    // Records every message box the frame raises, with its message, caption and style.
    CMessageBoxStandIn box;
    // The auxiliary camera has no root password yet.
    StartCameras("", ",user=root:");
    ChooseCameras("", "");
    std::vector<Pair> pairs = GroundTruthPairs(100);
    ASSERT_EQ(pairs.size(), 100u);
    // Three pairs is below the minimum of four. The upload warns once and, as the later upload
    // count of 1 shows, sends nothing.
    for (size_t k = 0; k < 3; ++k)
        MarkPair(pairs[k]);
    EXPECT_TRUE(UploadEnabled());
    ASSERT_TRUE(Upload());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message,
              "You should set at least 4 points to have more accurate point mapping.");
    EXPECT_EQ(box.Calls()[0].caption, "Upload Point Table");
    // This brings the count to 25 pairs.
    for (size_t k = 3; k < 25; ++k)
        MarkPair(pairs[k]);

    // Both fields empty are refused; then a password with the signs that
    // need escaping.
    const wxString typed = "Ab1!$%-.@^_~";
    ModalDriver driver;
    wxString refusal;
    // Other dialogs are passed over. The first OK with both fields empty must be refused and leave
    // the dialog up, so the typed password goes into the same dialog.
    driver.Then([&](wxDialog* d) {
        if (dynamic_cast<CDlg_SetRootPassword*>(d) == nullptr)
            return false;
        EXPECT_EQ(FindControl<wxTextCtrl>(d, "rcTextCtrl_Username")->GetValue(), "root");
        EXPECT_FALSE(FindControl<wxTextCtrl>(d, "rcTextCtrl_Username")->IsEditable());
        Press(d, "rcButton_OK");
        refusal = static_cast<CDlg_SetRootPassword*>(d)->GetInfoText()->GetLabel();
        Type(d, "rcTextCtrl_Password", typed);
        Type(d, "rcTextCtrl_ConfirmPassword", typed);
        Press(d, "rcButton_OK");
        return true;
    });
    bool sawDisabled = false;
    frame->ProcessCommand(CFrame_Quillmap::ID_UPLOAD);
    ASSERT_TRUE(PumpUntil([&] {
        // Records whether the Upload item was disabled at any moment while the run was going.
        sawDisabled = sawDisabled || (frame->IsUploadRunning() && !UploadEnabled());
        return !frame->IsUploadRunning();
    }));
    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(refusal, "Please enter a password for the camera.");
    ASSERT_EQ(box.Calls().size(), 2u);
    EXPECT_EQ(box.Calls()[1].message, "Upload point mapping table successfully.");
    // The password that was set becomes the auxiliary entry's credentials for later logins.
    EXPECT_STREQ(frame->GetAuxiliaryCamera()->user, "root");
    EXPECT_EQ(wxString(frame->GetAuxiliaryCamera()->password), typed);
    // The simulator received exactly one request to set the auxiliary camera's root password.
    EXPECT_EQ(sim->CountRequests("aux", "/cgi-bin/admin/setparam.cgi?security_user_i0_pass="), 1);

    // One table of the cameras' format, measured against the truth.
    std::vector<std::string> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The simulator's log line for the first table must begin with its number, the 640404-byte
    // size, valid=1 and result=0.
    EXPECT_EQ(uploads[0].find("upload 1 size=640404 valid=1 result=0"), 0u) << uploads[0];
    std::string table = ReadFile(sim->StateDir() + "/ctrl-upload-1.bin");
    ASSERT_EQ(table.size(), 640404u);
    // The first 8 and the last 4 bytes must equal these fixed byte sequences.
    EXPECT_EQ(table.compare(0, 8, "\xFF\x56\xFF\xFF\xFF\x4D\xFF\xFF", 8), 0);
    EXPECT_EQ(table.compare(table.size() - 4, 4, "\xFF\x4B\xFF\xFF", 4), 0);
    // The identities: firmware text and MAC digits of each camera.
    EXPECT_NE(table.find("FE8180-HLVN-0102"), std::string::npos);
    EXPECT_NE(table.find("SD9364-HLVN-0105"), std::string::npos);
    EXPECT_NE(table.find(sim->Camera("ctrl").mac.substr(0, 11)), std::string::npos);
    EXPECT_NE(table.find(sim->Camera("aux").mac.substr(0, 11)), std::string::npos);
    double error25 = Field(uploads[0], "mean_deg");
    double library25 = LibraryError(frame->GetControllerCamera(), frame->GetAuxiliaryCamera(),
                                    std::vector<Pair>(pairs.begin(), pairs.begin() + 25));
    ASSERT_GT(library25, 0);
    // The camera's reported error must lie within 10% of the library's own measurement for the
    // same 25 pairs.
    EXPECT_LE(std::fabs(error25 - library25), 0.1 * library25) << error25 << " vs " << library25;
    // Bounds calibrated once (3.37 and 0.61 degrees measured), with room.
    EXPECT_LT(error25, 4.5);

    // The remote camera control now names the auxiliary camera.
    const CamSimCamera& aux = sim->Camera("aux");
    // The controller received these values in this order; the simulator logs the password as ***.
    EXPECT_EQ(sim->Lines("ctrl.values"),
              (std::vector<std::string>{"remotecamctrl_c0_enable=1", "remotecamctrl_c0_client0_enable=1",
                                        "remotecamctrl_c0_client0_ip=" + aux.ip,
                                        "remotecamctrl_c0_client0_port=" + std::to_string(aux.http),
                                        "remotecamctrl_c0_client0_account=root",
                                        "remotecamctrl_c0_client0_passwd=***"}));

    // Again without an edit: the same table, not a new one.
    ASSERT_TRUE(Upload());
    // An upload with no edit in between sends a table again, with the same bytes.
    ASSERT_EQ(Uploads().size(), 2u);
    EXPECT_EQ(ReadFile(sim->StateDir() + "/ctrl-upload-2.bin"), table);
    EXPECT_EQ(box.Calls().back().message, "Upload point mapping table successfully.");

    // After edits it generates again.
    for (size_t k = 25; k < 100; ++k)
        MarkPair(pairs[k]);
    ASSERT_TRUE(Upload());
    uploads = Uploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_NE(ReadFile(sim->StateDir() + "/ctrl-upload-3.bin"), table);
    double error100 = Field(uploads[2], "mean_deg");
    double library100 = LibraryError(frame->GetControllerCamera(), frame->GetAuxiliaryCamera(), pairs);
    EXPECT_LE(std::fabs(error100 - library100), 0.1 * library100) << error100 << " vs " << library100;
    // With 100 pairs, the error must stay under 0.9 degrees.
    EXPECT_LT(error100, 0.9);
    EXPECT_EQ(box.Calls().back().message, "Upload point mapping table successfully.");
    EXPECT_EQ(box.Calls().size(), 4u);
    // Field returns -1 for an upload line without an invalid count.
    std::printf("invalid cells: 25 pairs %.0f, 100 pairs %.0f\n", Field(uploads[0], "invalid"),
                Field(uploads[2], "invalid"));
    std::printf("steering error: 25 pairs %.3f (library %.3f), 100 pairs %.3f (library %.3f) degrees\n",
                error25, library25, error100, library100);
    CheckScreenshot(frame.get(), pairs);
}

TEST_F(UploadInTheWindow, ARefusedAuxiliaryLoginAsksAndUploadsAgain)
{
    // The first round answers the login prompt with the right password; the second round cancels
    // it.
    for (bool cancel : {false, true}) {
        CMessageBoxStandIn box;
        NewFrame();
        StartCameras("", ",user=root:secret");
        ChooseCameras("root", "secret");
        // The stored password is overwritten so that the auxiliary camera refuses the login and
        // the frame has to ask for it.
        SysUtility_Strncpy(frame->GetAuxiliaryCamera()->password, "stale", CAMERA_TEXT_SIZE);
        for (const Pair& p : GroundTruthPairs(4))
            MarkPair(p);
        ModalDriver driver;
        wxString prompt;
        driver.Then([&](wxDialog* d) {
            // Only the prompt has this message text; until it shows, the action waits.
            wxWindow* message = d->FindWindow("rcStaticText_Msg");
            if (message == nullptr)
                return false;
            prompt = message->GetLabel();
            if (cancel) {
                // The prompt's Cancel carries the stock id.
                Press(wxDynamicCast(d->FindWindow(wxID_CANCEL), wxButton));
            } else {
                Type(d, "rcTextCtrl_Password", "secret");
                Press(d, "rcButton_OK");
            }
            return true;
        });
        ASSERT_TRUE(Upload());
        EXPECT_EQ(driver.Pending(), 0u) << cancel;
        EXPECT_EQ(prompt, "Please enter the password for the auxiliary camera.") << cancel;
        EXPECT_TRUE(UploadEnabled()) << cancel;
        // Cancelling ends the run quietly: no message, no upload, and the stored password is
        // unchanged.
        if (cancel) {
            EXPECT_TRUE(box.Calls().empty());
            EXPECT_TRUE(Uploads().empty());
            EXPECT_STREQ(frame->GetAuxiliaryCamera()->password, "stale");
            continue;
        }
        ASSERT_EQ(box.Calls().size(), 1u);
        EXPECT_EQ(box.Calls()[0].message, "Upload point mapping table successfully.");
        EXPECT_STREQ(frame->GetAuxiliaryCamera()->password, "secret");
        ASSERT_EQ(Uploads().size(), 1u);
        EXPECT_EQ(Uploads()[0].find("upload 1 size=640404 valid=1 result=0"), 0u);
        // The controller was again given all six remote-control values.
        EXPECT_EQ(sim->Lines("ctrl.values").size(), 6u);
    }
}

TEST_F(UploadInTheWindow, FailuresShowTheirStatusTexts)
{
    // settings is appended to the controller's settings; controllerPassword replaces the stored
    // password before the upload; message is the exact text of the one box expected.
    struct Row {
        const char* settings;
        const char* controllerPassword;
        const char* message;
    } rows[] = {
        {"", "wrong", "Upload point mapping table failed (80010112).\n401 Unauthorized"},
        {",fault=/cgi-bin/admin/upload_map.cgi:404", "camsim",
         "Upload point mapping table failed (80010115).\n404 Not found"},
        {",fault=/cgi-bin/admin/upload_map.cgi:500", "camsim",
         "Upload point mapping table failed (80010123).\n500 Internal server error"},
        {",fault=/cgi-bin/admin/upload_map.cgi:503", "camsim",
         "Upload point mapping table failed (80010126).\n503 Service unavailable"},
        // The camera answered, but not with success: no code of its own.
        {",upload_answer=3", "camsim", "Upload point mapping table failed (0)."},
        {",fault=/cgi-bin/admin/setparam.cgi:404", "camsim",
         "Upload point mapping table failed (80070083).\n404 Not found"},
    };
    for (const Row& r : rows) {
        CMessageBoxStandIn box;
        NewFrame();
        StartCameras(r.settings, "");
        ChooseCameras("root", "camsim");
        // The "wrong" row makes the controller refuse the upload login.
        SysUtility_Strncpy(frame->GetControllerCamera()->password, r.controllerPassword, CAMERA_TEXT_SIZE);
        for (const Pair& p : GroundTruthPairs(4))
            MarkPair(p);
        ASSERT_TRUE(Upload()) << r.settings;
        ASSERT_EQ(box.Calls().size(), 1u) << r.settings;
        EXPECT_EQ(box.Calls()[0].message, r.message) << r.settings;
        EXPECT_EQ(box.Calls()[0].caption, "Upload Point Table") << r.settings;
        EXPECT_TRUE(UploadEnabled()) << r.settings;
        // Every failure must remove the progress dialog and re-enable Upload.
        EXPECT_EQ(frame->GetProgress(), nullptr) << r.settings;
    }
}

TEST_F(UploadInTheWindow, OtherCamerasNeverGetTheKeptTable)
{
    CMessageBoxStandIn box;
    StartCameras("", "");
    ChooseCameras("root", "camsim");
    for (const Pair& p : GroundTruthPairs(4))
        MarkPair(p);
    ASSERT_TRUE(Upload());
    // A successful upload leaves the generated table kept in the frame.
    ASSERT_NE(frame->GetPointTable(), nullptr);
    // The same cameras chosen again, as new entries: the points stay, the
    // table named the old entries' cameras.
    ChooseCameras("root", "camsim");
    EXPECT_EQ(frame->GetPointTable(), nullptr);
    ASSERT_TRUE(Upload());
    ASSERT_EQ(Uploads().size(), 2u);
    // The table generated for the new entries must differ from the one sent first.
    EXPECT_NE(ReadFile(sim->StateDir() + "/ctrl-upload-2.bin"),
              ReadFile(sim->StateDir() + "/ctrl-upload-1.bin"));
    EXPECT_EQ(box.Calls().size(), 2u);
}

TEST_F(UploadInTheWindow, CancellingTheRootPasswordStartsNothing)
{
    CMessageBoxStandIn box;
    StartCameras("", ",user=root:");
    ChooseCameras("", "");
    for (const Pair& p : GroundTruthPairs(4))
        MarkPair(p);
    ModalDriver driver;
    driver.Then([](wxDialog* d) {
        if (dynamic_cast<CDlg_SetRootPassword*>(d) == nullptr)
            return false;
        // Cancelling the root password dialog ends the run before any table is generated or sent.
        Press(d, "rcButton_Cancel");
        return true;
    });
    ASSERT_TRUE(Upload());
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_TRUE(box.Calls().empty());
    EXPECT_EQ(frame->GetPointTable(), nullptr);
    EXPECT_EQ(sim->CountRequests("ctrl", "/cgi-bin/admin/upload_map.cgi"), 0);
    EXPECT_EQ(sim->CountRequests("aux", "/cgi-bin/admin/setparam.cgi"), 0);
    EXPECT_TRUE(UploadEnabled());
}

TEST_F(UploadInTheWindow, AGeneratorThatCannotStartSaysSoAndFreesTheWindow)
{
    // Message boxes answer wxID_NO, which the later close relies on.
    CMessageBoxStandIn box(wxID_NO);
    StartCameras("", "");
    ChooseCameras("root", "camsim");
    for (const Pair& p : GroundTruthPairs(4))
        MarkPair(p);
    {
        // Only the upload inside this scope sees thread starts fail.
        CThreadStartFailure noThreads;
        EXPECT_TRUE(Upload());
    }
    EXPECT_EQ(frame->GetProgress(), nullptr);
    EXPECT_TRUE(frame->IsEnabled());
    ASSERT_EQ(box.Calls().size(), 1u);
    // The failure is reported with a plain OK box under the generation caption.
    EXPECT_EQ(box.Calls()[0].style, wxOK);
    EXPECT_EQ(box.Calls()[0].caption, "Generate Point Table");
    EXPECT_EQ(box.Calls()[0].message, "Generate point table failed (80000002).");
    EXPECT_EQ(frame->GetPointTable(), nullptr);
    EXPECT_TRUE(UploadEnabled());
    EXPECT_TRUE(Uploads().empty());
    // The close asks about the unsaved points, then the frame goes.
    frame->Close();
    PumpEvents();
    EXPECT_FALSE(frame);
    EXPECT_EQ(box.Calls().size(), 2u);
}

TEST_F(UploadInTheWindow, ARunningUploadKeepsSelectionAndOpeningAway)
{
    CMessageBoxStandIn box(wxID_NO);
    // The camera takes the table and never answers.
    StartCameras(",fault=/cgi-bin/admin/upload_map.cgi:silent", "");
    ChooseCameras("root", "camsim");
    for (const Pair& p : GroundTruthPairs(4))
        MarkPair(p);
    frame->ProcessCommand(CFrame_Quillmap::ID_UPLOAD);
    // Waits until the controller has received the upload request.
    ASSERT_TRUE(PumpUntil([&] { return sim->CountRequests("ctrl", "/cgi-bin/admin/upload_map.cgi") > 0; }));
    ASSERT_TRUE(frame->IsUploadRunning());
    const PointTableBuffer* table = frame->GetPointTable();
    ASSERT_NE(table, nullptr);
    // The buffer's address is kept to check that nothing frees or regenerates it during the run.
    const uint8_t* data = table->data;
    CameraEntry* controller = frame->GetControllerCamera();
    CameraEntry* auxiliary = frame->GetAuxiliaryCamera();
    {
        // The progress keeps the user's hands off; the commands still come
        // as events (an accelerator, a queued click).
        CModalRefusal dialogs;
        // The menu and toolbar ids for choosing cameras and for opening; none of them may open a
        // dialog while the upload runs.
        for (int id :
             {static_cast<int>(CFrame_Quillmap::ID_SELECT_CAMERA),
              static_cast<int>(CFrame_Quillmap::TOOL_SELECT_CAMERA),
              static_cast<int>(CFrame_Quillmap::ID_OPEN), static_cast<int>(CFrame_Quillmap::TOOL_OPEN)}) {
            wxCommandEvent command(wxEVT_MENU, id);
            command.SetEventObject(frame.get());
            frame->ProcessWindowEvent(command);
            EXPECT_EQ(dialogs.Count(), 0) << id;
        }
    }
    // gtest evaluates the streamed message only on failure, so front() is read only when a box
    // exists.
    EXPECT_TRUE(box.Calls().empty()) << box.Calls().front().message;
    EXPECT_TRUE(frame->IsUploadRunning());
    EXPECT_EQ(frame->GetPointTable(), table);
    EXPECT_EQ(table->data, data);
    EXPECT_EQ(table->size, 640404u);
    EXPECT_EQ(frame->GetControllerCamera(), controller);
    EXPECT_EQ(frame->GetAuxiliaryCamera(), auxiliary);
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 4u);

    // The camera goes away: the upload ends with its failure.
    sim.reset();
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsUploadRunning(); }));
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message.find("Upload point mapping table failed ("), 0u)
        << box.Calls()[0].message;
    // The generated table stays kept in the frame after the failed upload.
    EXPECT_EQ(frame->GetPointTable(), table);
}
