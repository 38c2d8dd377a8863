// How the main frame gets and shows the auxiliary camera's pictures, driven with
// EVT_SNAPSHOT events as the snapshot getter posts them, over a transport
// that records each request and sends nothing: the first picture of newly
// chosen cameras, the panorama it may start, failures, new pictures at a
// picked point, the get-new-snapshot panel with its enabling rules, and the
// menus' keys pressed through the X server in the states that grey them.
#include "GuiTest.h"

#include "Dlg_Progress.h"
#include "Frame_Quillmap.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SnapshotCanvas.h"
#include "SnapshotGetter.h"
#include "SnapshotTestSupport.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_urls;
int32_t g_startResult = 0;

int32_t RecordingInitEx(TasquinAgent*, TasquinToken*, TasquinCallback, void*,
                        const TasquinHttpRequest* request, TasquinTransfer*, int32_t)
{
    g_urls.push_back(request->url);
    return g_startResult;
}

TasquinApi RecordingApi()
{
    TasquinApi api = TasquinLibraryApi();
    api.InitEx = RecordingInitEx;
    return api;
}

const char kPicturePath[] = "/cgi-bin/admin/panorama.cgi?get=fisheye";
const char kStartPath[] = "/cgi-bin/admin/panorama.cgi?action=start";

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class FrameSnapshots : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const TasquinApi api = RecordingApi();
        SetTasquinApiForTesting(&api);
    }
    static void TearDownTestSuite() { SetTasquinApiForTesting(nullptr); }

    void SetUp() override
    {
        g_urls.clear();
        g_startResult = 0;
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        frame = new CFrame_Quillmap;
        frame->Show(true);
        PumpEvents();
        controllerPicture = TexturedPicture(320, 240, 1);
        auxiliaryPicture = TexturedPicture(320, 240, 2);
        auxiliaryBytes = EncodePicture(auxiliaryPicture);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        PumpEvents();
        layout.reset();
    }

    // What the selection dialog's OK does, with the cameras it hands over.
    void Choose(bool panorama = true)
    {
        chosenController = MakeTestCamera("127.0.0.1", 8001, &controllerPicture, false);
        chosenAuxiliary = MakeTestCamera("127.0.0.1", 8002, nullptr, panorama);
        chosenAuxiliary->pan = 12.5;
        chosenAuxiliary->tilt = 45.0;
        frame->SetChosenCameras(chosenController, chosenAuxiliary);
        frame->RequestAuxiliarySnapshot(chosenAuxiliary);
    }
    void Deliver(int32_t status, const std::vector<uint8_t>* bytes)
    {
        auto* result = new SnapshotResult{status, bytes ? bytes->data() : nullptr,
                                          bytes ? static_cast<uint32_t>(bytes->size()) : 0u};
        ASSERT_TRUE(PostEventWithData(frame.get(), EVT_SNAPSHOT, result));
        PumpEvents(3);
    }
    // Cameras chosen and their first picture shown, with `pairs` point pairs.
    void StartSession(int pairs = 0, bool panorama = true)
    {
        Choose(panorama);
        Deliver(0, &auxiliaryBytes);
        ASSERT_EQ(frame->GetAuxiliaryCamera(), chosenAuxiliary);
        for (int k = 0; k < pairs; ++k) {
            frame->MarkChanged();
            frame->GetCtrl()->GetModel()->AddPointPair(30 + 40 * k, 40, 50 + 40 * k, 60);
        }
        g_urls.clear();
    }
    void Click(const char* name)
    {
        ASSERT_NE(frame->FindWindow(XRCID(name)), nullptr) << name;
        PressButton(frame.get(), name);
    }
    void Radio(const char* name)
    {
        auto* button = dynamic_cast<wxRadioButton*>(frame->FindWindow(XRCID(name)));
        ASSERT_NE(button, nullptr) << name;
        button->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    bool Shown(const char* name) { return frame->FindWindow(XRCID(name))->IsShown(); }
    wxString Label(const char* name) { return frame->FindWindow(XRCID(name))->GetLabel(); }
    bool Enabled(const char* name) { return frame->FindWindow(XRCID(name))->IsEnabled(); }
    bool ToolOn(int id) { return frame->GetToolBar()->GetToolEnabled(id); }
    bool Progressing() { return frame->GetProgress() != nullptr; }
    size_t Points() { return frame->GetCtrl()->GetPointCount(); }
    bool MarkersDraggable(CSnapshotCanvas* canvas)
    {
        for (CCalibratingPoint* marker : canvas->GetPointMarkers()) {
            if (!marker->GetDraggable())
                return false;
        }
        return true;
    }

    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
    wxImage controllerPicture;
    wxImage auxiliaryPicture;
    std::vector<uint8_t> auxiliaryBytes;
    CameraEntry* chosenController = nullptr;
    CameraEntry* chosenAuxiliary = nullptr;
};

TEST_F(FrameSnapshots, AnEmptyFirstPictureStartsOnePanoramaAndASecondOneFails)
{
    CMessageBoxStandIn box;
    Choose();
    ASSERT_EQ(g_urls.size(), 1u);
    EXPECT_TRUE(EndsWith(g_urls[0], kPicturePath)) << g_urls[0];
    EXPECT_FALSE(frame->IsPanoramaStarted());
    ASSERT_TRUE(Progressing());
    EXPECT_EQ(frame->GetProgress()->GetTitle(), "Get New Snapshot");
    Deliver(0, nullptr);
    // Identical exposure at the camera's own position.
    ASSERT_EQ(g_urls.size(), 2u);
    EXPECT_TRUE(EndsWith(g_urls[1], std::string(kStartPath) + "&panangle=12.500000&tiltangle=45.000000"))
        << g_urls[1];
    EXPECT_EQ(chosenAuxiliary->snapshotMode, 1);
    EXPECT_TRUE(frame->IsPanoramaStarted());
    EXPECT_TRUE(Progressing());
    EXPECT_TRUE(box.Calls().empty());
    Deliver(0, nullptr);
    EXPECT_EQ(g_urls.size(), 2u);
    EXPECT_FALSE(Progressing());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "Get new snapshot failed (0).");
    EXPECT_EQ(box.Calls()[0].caption, "Get New Snapshot");
    EXPECT_EQ(box.Calls()[0].style, wxOK);
    EXPECT_EQ(frame->GetChosenAuxiliaryCamera(), nullptr);
    EXPECT_EQ(frame->GetChosenControllerCamera(), nullptr);
    EXPECT_EQ(frame->GetAuxiliaryCamera(), nullptr);
}

TEST_F(FrameSnapshots, ACameraWithAModeKeepsIt)
{
    CMessageBoxStandIn box;
    Choose();
    chosenAuxiliary->snapshotMode = 2;
    Deliver(0, nullptr);
    ASSERT_EQ(g_urls.size(), 2u);
    EXPECT_TRUE(EndsWith(g_urls[1], kStartPath)) << g_urls[1];
    EXPECT_EQ(chosenAuxiliary->snapshotMode, 2);
}

struct FailureCase {
    const char* name;
    int32_t status;
    bool junk;  // bytes that are no picture
    const char* message;
};

const FailureCase failureCases[] = {
    {"path not found", static_cast<int32_t>(0x80070083), false,
     "Get new snapshot failed (80070083).\n404 Not found"},
    {"refused", static_cast<int32_t>(0x80070082), false,
     "Get new snapshot failed (80070082).\n401 Unauthorized"},
    {"HTTP 403", static_cast<int32_t>(0x80010114), false,
     "Get new snapshot failed (80010114).\n403 Forbidden"},
    {"no status text", -5, false, "Get new snapshot failed (FFFFFFFB)."},
    {"junk bytes", 0, true, "Get new snapshot failed (0)."},
};

TEST_F(FrameSnapshots, AFailedFirstPictureKeepsTheEarlierWork)
{
    StartSession(2);
    CameraEntry* earlierController = frame->GetControllerCamera();
    CameraEntry* earlierAuxiliary = frame->GetAuxiliaryCamera();
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    for (const FailureCase& c : failureCases) {
        SCOPED_TRACE(c.name);
        CMessageBoxStandIn box;
        Choose();
        Deliver(c.status, c.junk ? &junk : nullptr);
        EXPECT_FALSE(Progressing());
        ASSERT_EQ(box.Calls().size(), 1u);
        EXPECT_EQ(box.Calls()[0].message, c.message);
        EXPECT_EQ(frame->GetChosenAuxiliaryCamera(), nullptr);
        EXPECT_EQ(frame->GetControllerCamera(), earlierController);
        EXPECT_EQ(frame->GetAuxiliaryCamera(), earlierAuxiliary);
        EXPECT_EQ(Points(), 2u);
        EXPECT_EQ(frame->GetAuxiliaryCanvas()->GetPointMarkers().size(), 2u);
        EXPECT_EQ(frame->GetFileName(), "new");
        EXPECT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), auxiliaryPicture));
    }
}

TEST_F(FrameSnapshots, DecodeSnapshotTakesOnlyAGoodPicture)
{
    const std::vector<uint8_t> junk(100, 0x55);
    std::vector<uint8_t> cut(auxiliaryBytes.begin(), auxiliaryBytes.begin() + auxiliaryBytes.size() / 2);
    struct Row {
        const char* name;
        SnapshotResult result;
        bool decodes;
    } rows[] = {
        {"good", {0, auxiliaryBytes.data(), static_cast<uint32_t>(auxiliaryBytes.size())}, true},
        {"failed with bytes",
         {-1, auxiliaryBytes.data(), static_cast<uint32_t>(auxiliaryBytes.size())},
         false},
        {"no bytes", {0, nullptr, 0}, false},
        {"length 0", {0, auxiliaryBytes.data(), 0}, false},
        {"junk", {0, junk.data(), static_cast<uint32_t>(junk.size())}, false},
        {"cut short", {0, cut.data(), static_cast<uint32_t>(cut.size())}, false},
    };
    for (const Row& r : rows) {
        std::unique_ptr<wxImage> picture(CFrame_Quillmap::DecodeSnapshot(&r.result));
        EXPECT_EQ(picture != nullptr, r.decodes) << r.name;
        if (picture) {
            EXPECT_TRUE(SamePixels(*picture, auxiliaryPicture));
        }
    }
}

TEST_F(FrameSnapshots, AGoodFirstPictureStartsNewWork)
{
    CMessageBoxStandIn box;
    StartSession(2);
    // Leave traces of the earlier work everywhere ResetSession looks.
    Click("rcBmpButton_DeletePoint");
    for (const char* name : {"rcCheckBox_ControllerFlip", "rcCheckBox_AuxiliaryMirror"}) {
        dynamic_cast<wxCheckBox*>(frame->FindWindow(XRCID(name)))->SetValue(true);
    }
    Radio("rcRadioBtn_Auxiliary90Degree");
    ASSERT_EQ(frame->GetCtrl()->GetModel()->GetRotation(1), 1);
    frame->MarkSaved();
    Choose();
    CameraEntry* newController = chosenController;
    CameraEntry* newAuxiliary = chosenAuxiliary;
    wxImage next = TexturedPicture(320, 240, 3);
    std::vector<uint8_t> nextBytes = EncodePicture(next);
    Deliver(0, &nextBytes);
    EXPECT_TRUE(box.Calls().empty());
    EXPECT_FALSE(Progressing());
    EXPECT_EQ(frame->GetControllerCamera(), newController);
    EXPECT_EQ(frame->GetAuxiliaryCamera(), newAuxiliary);
    EXPECT_EQ(frame->GetChosenControllerCamera(), nullptr);
    EXPECT_EQ(frame->GetChosenAuxiliaryCamera(), nullptr);
    EXPECT_EQ(Points(), 0u);
    EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), 0u);
    EXPECT_TRUE(frame->GetAuxiliaryCanvas()->GetPointMarkers().empty());
    EXPECT_EQ(frame->GetEditMode(), EDIT_MODE_ADD);
    EXPECT_TRUE(frame->HasUnsavedChanges());
    EXPECT_FALSE(frame->IsTableCurrent());
    EXPECT_FALSE(frame->IsFullView());
    for (const char* name : {"rcCheckBox_ControllerFlip", "rcCheckBox_ControllerMirror",
                             "rcCheckBox_AuxiliaryFlip", "rcCheckBox_AuxiliaryMirror"}) {
        EXPECT_FALSE(dynamic_cast<wxCheckBox*>(frame->FindWindow(XRCID(name)))->GetValue()) << name;
    }
    for (const char* name : {"rcRadioBtn_ControllerZeroDegree", "rcRadioBtn_AuxiliaryZeroDegree"}) {
        EXPECT_TRUE(dynamic_cast<wxRadioButton*>(frame->FindWindow(XRCID(name)))->GetValue()) << name;
    }
    EXPECT_EQ(frame->GetCtrl()->GetModel()->GetRotation(1), 0);
    EXPECT_EQ(frame->GetFileName(), "new");
    EXPECT_EQ(frame->GetTitle(), "*new - Vellumark");
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(CFrame_Quillmap::ID_SAVE_AS));
    EXPECT_TRUE(Enabled("rcBmpButton_AddPoint"));
    // The views show the new pictures, not the earlier ones.
    ASSERT_NE(newAuxiliary->snapshot, nullptr);
    EXPECT_TRUE(SamePixels(*newAuxiliary->snapshot, next));
    EXPECT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), next));
    EXPECT_TRUE(SamePixels(frame->GetControllerPicture(), controllerPicture));
    EXPECT_EQ(frame->GetAuxiliaryCamera()->centerX, 160);
    EXPECT_EQ(frame->GetAuxiliaryCamera()->radius, 160);
}

TEST_F(FrameSnapshots, ARequestedPictureKeepsThePoints)
{
    CMessageBoxStandIn box;
    StartSession(2);
    Click("rcButton_GetSnapshot");
    ASSERT_TRUE(frame->IsPickingSnapshotPoint());
    frame->GetNewSnapshot(PanTiltRecord{100.0, 30.0});
    ASSERT_EQ(g_urls.size(), 1u);
    EXPECT_TRUE(EndsWith(g_urls[0], std::string(kStartPath) + "&panangle=100.000000&tiltangle=30.000000"))
        << g_urls[0];
    EXPECT_TRUE(frame->IsSnapshotRequested());
    ASSERT_TRUE(Progressing());
    wxImage next = TexturedPicture(320, 240, 4);
    std::vector<uint8_t> nextBytes = EncodePicture(next);
    Deliver(0, &nextBytes);
    EXPECT_TRUE(box.Calls().empty());
    EXPECT_FALSE(Progressing());
    EXPECT_FALSE(frame->IsSnapshotRequested());
    EXPECT_EQ(frame->GetAuxiliaryCamera(), chosenAuxiliary);
    EXPECT_EQ(Points(), 2u);
    EXPECT_EQ(frame->GetControllerCanvas()->GetPointMarkers().size(), 2u);
    EXPECT_EQ(frame->GetAuxiliaryCanvas()->GetPointMarkers().size(), 2u);
    EXPECT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), next));
    // Still waiting for a pick: the edits stay off on the new views.
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabledTop(1));
    EXPECT_FALSE(Enabled("rcBmpButton_AddPoint"));
    EXPECT_FALSE(ToolOn(CFrame_Quillmap::TOOL_UNDO));
    EXPECT_FALSE(ToolOn(CFrame_Quillmap::TOOL_DELETE_ALL_POINTS));
    EXPECT_FALSE(MarkersDraggable(frame->GetAuxiliaryCanvas()));
}

TEST_F(FrameSnapshots, AnEmptyRequestedPictureEndsWithTheMessage)
{
    CMessageBoxStandIn box;
    StartSession(1);  // the first picture came at once: no panorama was started
    ASSERT_FALSE(frame->IsPanoramaStarted());
    frame->GetNewSnapshot(PanTiltRecord{10.0, 10.0});
    Deliver(0, nullptr);
    EXPECT_FALSE(Progressing());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "Get new snapshot failed (0).");
    EXPECT_EQ(g_urls.size(), 1u);  // no panorama for a camera nobody chose
    EXPECT_FALSE(frame->IsSnapshotRequested());
    EXPECT_EQ(Points(), 1u);
}

TEST_F(FrameSnapshots, AFailedRequestDoesNotSwallowTheNextSelection)
{
    CMessageBoxStandIn box;
    StartSession(1);
    frame->GetNewSnapshot(PanTiltRecord{10.0, 10.0});
    Deliver(static_cast<int32_t>(0x80070083), nullptr);
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_FALSE(frame->IsSnapshotRequested());
    Choose();
    Deliver(0, &auxiliaryBytes);
    EXPECT_EQ(frame->GetAuxiliaryCamera(), chosenAuxiliary);
    EXPECT_EQ(frame->GetChosenAuxiliaryCamera(), nullptr);
    EXPECT_EQ(Points(), 0u);
}

TEST_F(FrameSnapshots, APictureNobodyAskedForChangesNothing)
{
    CMessageBoxStandIn box;
    StartSession(1);
    CameraEntry* controller = frame->GetControllerCamera();
    std::vector<uint8_t> other = EncodePicture(TexturedPicture(320, 240, 5));
    Deliver(0, &other);
    EXPECT_TRUE(box.Calls().empty());
    EXPECT_EQ(frame->GetControllerCamera(), controller);
    EXPECT_EQ(frame->GetAuxiliaryCamera(), chosenAuxiliary);
    EXPECT_EQ(Points(), 1u);
    EXPECT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), auxiliaryPicture));
}

TEST_F(FrameSnapshots, ARequestThatCannotStartEndsTheProgress)
{
    CMessageBoxStandIn box;
    g_startResult = -3;
    Choose();
    PumpUntil([&] { return !box.Calls().empty(); });
    EXPECT_FALSE(Progressing());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "Get new snapshot failed (FFFFFFFD).");
    EXPECT_EQ(frame->GetChosenAuxiliaryCamera(), nullptr);
    // The same for the panorama of an empty first picture.
    g_startResult = 0;
    Choose();
    g_startResult = -3;
    Deliver(0, nullptr);
    PumpUntil([&] { return box.Calls().size() == 2; });
    EXPECT_FALSE(Progressing());
    ASSERT_EQ(box.Calls().size(), 2u);
    EXPECT_EQ(box.Calls()[1].message, "Get new snapshot failed (FFFFFFFD).");
}

struct NewSnapshotCase {
    const char* name;
    bool panorama;
    bool various;  // the radio button selected
    double pan, tilt;
    bool requested;
    int32_t modeAfter;  // the camera starts with mode 0
    const char* tail;   // of the start request
    double sentPan;     // the camera's pan afterwards
};

// The camera's limits are -170..170 pan and 0..90 tilt; picks come in [0, 360).
const NewSnapshotCase newSnapshotCases[] = {
    {"identical, inside", true, false, 100.0, 30.0, true, 1, "&panangle=100.000000&tiltangle=30.000000",
     100.0},
    {"identical, on the limits", true, false, 170.0, 0.0, true, 1, "&panangle=170.000000&tiltangle=0.000000",
     170.0},
    {"identical, on the other limits", true, false, -170.0, 90.0, true, 1,
     "&panangle=-170.000000&tiltangle=90.000000", -170.0},
    {"identical, pan past the limit", true, false, 170.5, 30.0, false, 0, nullptr, 0},
    {"identical, pan on the far side", true, false, 200.0, 30.0, true, 1,
     "&panangle=-160.000000&tiltangle=30.000000", -160.0},
    {"identical, pan on the far limit", true, false, 190.0, 30.0, true, 1,
     "&panangle=-170.000000&tiltangle=30.000000", -170.0},
    {"identical, pan short of the far limit", true, false, 189.5, 30.0, false, 0, nullptr, 0},
    {"identical, tilt past the limit", true, false, 100.0, 90.5, false, 0, nullptr, 0},
    {"identical, tilt below the limit", true, false, 100.0, -1.0, false, 0, nullptr, 0},
    {"various", true, true, -1.0, -1.0, true, 2, "", -1.0},
    {"no panorama support", false, false, -1.0, -1.0, true, 0, "", -1.0},
};

TEST_F(FrameSnapshots, NewSnapshotModes)
{
    for (const NewSnapshotCase& c : newSnapshotCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        CMessageBoxStandIn box;
        StartSession(0, c.panorama);
        chosenAuxiliary->snapshotMode = 0;
        Radio(c.various ? "rcRadioBtn_VariousExposureInfo" : "rcRadioBtn_IdenticalExposureInfo");
        frame->GetNewSnapshot(PanTiltRecord{c.pan, c.tilt});
        EXPECT_EQ(chosenAuxiliary->snapshotMode, c.modeAfter);
        EXPECT_EQ(Progressing(), c.requested);
        EXPECT_EQ(frame->IsSnapshotRequested(), c.requested);
        ASSERT_EQ(g_urls.size(), c.requested ? 1u : 0u);
        if (c.requested) {
            EXPECT_TRUE(EndsWith(g_urls[0], std::string(kStartPath) + c.tail)) << g_urls[0];
            EXPECT_EQ(chosenAuxiliary->pan, c.sentPan);
            EXPECT_EQ(chosenAuxiliary->tilt, c.tilt);
            frame->HideProgress();
        }
        EXPECT_TRUE(box.Calls().empty());
    }
}

TEST_F(FrameSnapshots, ThePanelSwitchesWithTheButton)
{
    StartSession(0);
    EXPECT_TRUE(Shown("rcPanel_AuxiliaryInfoText"));
    EXPECT_FALSE(Shown("rcPanel_GetNewSnapshot"));
    Click("rcButton_GetSnapshot");
    EXPECT_FALSE(Shown("rcPanel_AuxiliaryInfoText"));
    EXPECT_TRUE(Shown("rcPanel_GetNewSnapshot"));
    EXPECT_EQ(Label("rcButton_GetSnapshot"), "Camera Info.");
    EXPECT_TRUE(frame->IsPickingSnapshotPoint());
    Radio("rcRadioBtn_VariousExposureInfo");
    EXPECT_FALSE(frame->IsPickingSnapshotPoint());
    EXPECT_TRUE(Shown("rcBtn_GetSnapshotByVariousExpInfo"));
    auto* description =
        dynamic_cast<wxTextCtrl*>(frame->FindWindow(XRCID("rcTextCtrl_GetNewSnapsghotDescription")));
    EXPECT_TRUE(description->GetValue().StartsWith(
        "Camera will use various exposure information by different angles"));
    Radio("rcRadioBtn_IdenticalExposureInfo");
    EXPECT_TRUE(frame->IsPickingSnapshotPoint());
    EXPECT_FALSE(Shown("rcBtn_GetSnapshotByVariousExpInfo"));
    EXPECT_EQ(description->GetValue(),
              "Camera will use identical exposure information of the interested point on image to create the "
              "snapshot.\nPlease click a point on the snapshot to start.");
    Click("rcButton_GetSnapshot");
    EXPECT_TRUE(Shown("rcPanel_AuxiliaryInfoText"));
    EXPECT_FALSE(Shown("rcPanel_GetNewSnapshot"));
    EXPECT_EQ(Label("rcButton_GetSnapshot"), "Get Snapshot");
    EXPECT_FALSE(frame->IsPickingSnapshotPoint());
    // A new selection brings the camera information back.
    Click("rcButton_GetSnapshot");
    frame->ShowCameraInfoPanel();
    EXPECT_TRUE(Shown("rcPanel_AuxiliaryInfoText"));
    EXPECT_FALSE(Shown("rcPanel_GetNewSnapshot"));
    EXPECT_EQ(Label("rcButton_GetSnapshot"), "Get Snapshot");
}

const char kIdenticalText[] =
    "Camera will use identical exposure information of the interested point on image to create the "
    "snapshot.\nPlease click a point on the snapshot to start.";
const char kVariousText[] =
    "Camera will use various exposure information by different angles to create the snapshot.\nThe image "
    "may not be smooth and could be high contrast between different areas.\nPlease press Start button to "
    "get snapshot.";

// Whether the control shows its whole text, unscrolled, with the last line on
// the screen: the line's band of the control is dark text on the control's
// white, not a stale picture of the screen.
bool ShowsWholeText(wxTextCtrl* text, std::string* why)
{
    wxSize client = text->GetClientSize();
    wxPoint last = text->PositionToCoords(text->GetLastPosition());
    int lineHeight = text->GetCharHeight();
    *why = "client " + std::to_string(client.x) + "x" + std::to_string(client.y) + ", last character at " +
           std::to_string(last.x) + "," + std::to_string(last.y) + ", scroll range " +
           std::to_string(text->GetScrollRange(wxVERTICAL)) + " of " +
           std::to_string(text->GetScrollThumb(wxVERTICAL));
    if (!text->IsShownOnScreen() || text->GetScrollRange(wxVERTICAL) > text->GetScrollThumb(wxVERTICAL) ||
        last.y < 0 || last.y + lineHeight > client.y) {
        return false;
    }
    wxRect band(text->ClientToScreen(wxPoint(0, last.y)), wxSize(client.x, lineHeight));
    wxImage shown = CaptureScreen(band);
    if (!shown.IsOk())
        return false;
    int ink = 0;
    int paper = 0;
    for (int y = 0; y < shown.GetHeight(); ++y) {
        for (int x = 0; x < shown.GetWidth(); ++x) {
            int sum = shown.GetRed(x, y) + shown.GetGreen(x, y) + shown.GetBlue(x, y);
            if (sum < 3 * 100)
                ++ink;
            else if (sum >= 3 * 252)
                ++paper;
        }
    }
    *why += ", on the last line " + std::to_string(ink) + " dark and " + std::to_string(paper) +
            " white pixels of " + std::to_string(shown.GetWidth() * shown.GetHeight());
    return ink >= 30 && paper >= shown.GetWidth() * shown.GetHeight() / 2;
}

TEST_F(FrameSnapshots, TheDescriptionShowsTheWholeTextOfEitherMode)
{
    const wxSize sizes[] = {{1600, 1000}, {1366, 768}};
    for (const wxSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        TearDown();
        SetUp();
        StartSession(0);
        // The right edge on the screen, where the auxiliary camera's panel is.
        const wxRect place(wxPoint(wxGetDisplaySize().x - size.x, 0), size);
        frame->SetSize(place);
        ASSERT_TRUE(PumpUntil([&] { return ServerHasWindowAt(place); }));
        auto* description =
            dynamic_cast<wxTextCtrl*>(frame->FindWindow(XRCID("rcTextCtrl_GetNewSnapsghotDescription")));
        ASSERT_NE(description, nullptr);
        Click("rcButton_GetSnapshot");
        ASSERT_TRUE(Shown("rcPanel_GetNewSnapshot"));
        // The chosen mode's text from the first opening on.
        EXPECT_EQ(description->GetValue(), kIdenticalText);
        const struct {
            const char* button;
            const char* text;
        } modes[] = {{"rcRadioBtn_IdenticalExposureInfo", kIdenticalText},
                     {"rcRadioBtn_VariousExposureInfo", kVariousText},
                     {"rcRadioBtn_IdenticalExposureInfo", kIdenticalText}};
        for (const auto& mode : modes) {
            SCOPED_TRACE(mode.button);
            Radio(mode.button);
            EXPECT_EQ(description->GetValue(), mode.text);
            std::string why;
            EXPECT_TRUE(PumpUntil([&] { return ShowsWholeText(description, &why); })) << why;
        }
    }
}

TEST_F(FrameSnapshots, StartAsksForAVariousExposurePicture)
{
    StartSession(0);
    Click("rcButton_GetSnapshot");
    Radio("rcRadioBtn_VariousExposureInfo");
    Click("rcBtn_GetSnapshotByVariousExpInfo");
    ASSERT_EQ(g_urls.size(), 1u);
    EXPECT_TRUE(EndsWith(g_urls[0], kStartPath)) << g_urls[0];
    EXPECT_EQ(chosenAuxiliary->snapshotMode, 2);
    EXPECT_EQ(chosenAuxiliary->pan, -1.0);
    EXPECT_TRUE(Progressing());
    frame->HideProgress();
}

TEST_F(FrameSnapshots, OldFirmwareAsksBeforeAPlainPanorama)
{
    for (int answer : {wxID_NO, wxID_OK}) {
        SCOPED_TRACE(answer);
        TearDown();
        SetUp();
        StartSession(0, false);
        CMessageBoxStandIn box(answer);
        Click("rcButton_GetSnapshot");
        EXPECT_TRUE(Shown("rcPanel_AuxiliaryInfoText"));
        EXPECT_FALSE(Shown("rcPanel_GetNewSnapshot"));
        ASSERT_EQ(box.Calls().size(), 1u);
        EXPECT_EQ(box.Calls()[0].style, wxOK | wxNO);
        EXPECT_EQ(box.Calls()[0].caption, "Get New Snapshot");
        EXPECT_TRUE(
            box.Calls()[0].message.StartsWith("This version of firmware does not support user to select"));
        EXPECT_TRUE(box.Calls()[0].message.EndsWith("Do you want to continue to get snapshot ?"));
        ASSERT_EQ(g_urls.size(), answer == wxID_OK ? 1u : 0u);
        if (answer == wxID_OK) {
            EXPECT_TRUE(EndsWith(g_urls[0], kStartPath)) << g_urls[0];
            EXPECT_EQ(chosenAuxiliary->pan, -1.0);
            EXPECT_EQ(chosenAuxiliary->tilt, -1.0);
            frame->HideProgress();
        }
    }
}

struct EnableCase {
    const char* name;
    bool panel;
    bool various;
    bool deleteMode;
    bool enabled;
    bool draggable;
};

const EnableCase enableCases[] = {
    {"camera information, add mode", false, false, false, true, true},
    {"identical exposure, add mode", true, false, false, false, false},
    {"identical exposure, delete mode", true, false, true, false, false},
    {"various exposure, add mode", true, true, false, true, true},
    {"various exposure, delete mode", true, true, true, true, false},
    {"camera information, delete mode", false, false, true, true, false},
};

TEST_F(FrameSnapshots, SnapshotControlsFollowThePickState)
{
    for (const EnableCase& c : enableCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        StartSession(2);
        frame->GetCtrl()->Undo();  // one pair left: undo, redo and delete all have work
        Click(c.deleteMode ? "rcBmpButton_DeletePoint" : "rcBmpButton_AddPoint");
        Radio(c.various ? "rcRadioBtn_VariousExposureInfo" : "rcRadioBtn_IdenticalExposureInfo");
        if (c.panel)
            Click("rcButton_GetSnapshot");
        frame->EnableSnapshotControls();
        EXPECT_EQ(frame->GetMenuBar()->IsEnabledTop(1), c.enabled);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_UNDO), c.enabled);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_REDO), c.enabled);
        EXPECT_EQ(ToolOn(CFrame_Quillmap::TOOL_DELETE_ALL_POINTS), c.enabled);
        EXPECT_EQ(Enabled("rcBmpButton_AddPoint"), c.enabled);
        EXPECT_EQ(Enabled("rcBmpButton_DeletePoint"), c.enabled);
        EXPECT_EQ(MarkersDraggable(frame->GetControllerCanvas()), c.draggable);
        EXPECT_EQ(MarkersDraggable(frame->GetAuxiliaryCanvas()), c.draggable);
    }
}

TEST_F(FrameSnapshots, EmptyListsEnableNoTools)
{
    StartSession(0);
    frame->EnableSnapshotControls();
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(1));
    EXPECT_FALSE(ToolOn(CFrame_Quillmap::TOOL_UNDO));
    EXPECT_FALSE(ToolOn(CFrame_Quillmap::TOOL_REDO));
    EXPECT_FALSE(ToolOn(CFrame_Quillmap::TOOL_DELETE_ALL_POINTS));
}

TEST_F(FrameSnapshots, RedrawPointsWithoutPointsStillUpdatesTheWindow)
{
    StartSession(0);
    frame->MarkSaved();
    frame->SetTitle("stale");
    frame->RedrawPoints();
    EXPECT_EQ(frame->GetTitle(), "new - Vellumark");
    EXPECT_TRUE(frame->GetAuxiliaryCanvas()->GetPointMarkers().empty());
    EXPECT_TRUE(Enabled("rcBmpButton_AddPoint"));
}

TEST_F(FrameSnapshots, APickedPointAsksForAPictureThere)
{
    CMessageBoxStandIn box;
    StartSession(1);
    Click("rcButton_GetSnapshot");
    ASSERT_TRUE(PostEventWithData(frame.get(), EVT_SNAPSHOT_POINT_PICKED, new PanTiltRecord{45.0, 60.0}));
    PumpEvents(3);
    ASSERT_EQ(g_urls.size(), 1u);
    EXPECT_TRUE(EndsWith(g_urls[0], std::string(kStartPath) + "&panangle=45.000000&tiltangle=60.000000"))
        << g_urls[0];
    EXPECT_TRUE(Progressing());
    frame->HideProgress();
}

// What a command leaves for the user to see.
struct Seen {
    size_t points, undos, redos, controllerMarkers, auxiliaryMarkers;
    bool starred;
    int dialogs;
    size_t boxes;
    bool operator==(const Seen& o) const
    {
        return points == o.points && undos == o.undos && redos == o.redos &&
               controllerMarkers == o.controllerMarkers && auxiliaryMarkers == o.auxiliaryMarkers &&
               starred == o.starred && dialogs == o.dialogs && boxes == o.boxes;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "points " << s.points << ", undos " << s.undos << ", redos " << s.redos << ", markers "
              << s.controllerMarkers << "/" << s.auxiliaryMarkers << (s.starred ? ", starred" : "")
              << ", dialogs " << s.dialogs << ", boxes " << s.boxes;
}

enum KeyState {
    NO_CAMERAS,    // a fresh window
    SAVED_EMPTY,   // cameras, no point, nothing unsaved
    EDITING,       // three pairs marked, one undone
    PICK_AWAITED,  // the same, with Get Snapshot's identical exposure waiting for a pick
};

struct KeyCase {
    KeyState state;
    const char* key;
    int code;
    int modifiers;
    bool runs;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    static const char* const states[] = {"no cameras", "saved, empty", "editing", "pick awaited"};
    *os << c.key << " with " << states[c.state];
}

const int kCtrl = wxMOD_CONTROL;
const int kCtrlShift = wxMOD_CONTROL | wxMOD_SHIFT;

const KeyCase keyCases[] = {
    {NO_CAMERAS, "Ctrl+O", 'o', kCtrl, true},
    {NO_CAMERAS, "Ctrl+S", 's', kCtrl, false},
    {NO_CAMERAS, "Ctrl+Shift+S", 's', kCtrlShift, true},
    {NO_CAMERAS, "Ctrl+Z", 'z', kCtrl, false},
    {NO_CAMERAS, "Ctrl+Y", 'y', kCtrl, false},
    {NO_CAMERAS, "Ctrl+Shift+D", 'd', kCtrlShift, false},
    {NO_CAMERAS, "Ctrl+E", 'e', kCtrl, true},
    {NO_CAMERAS, "Ctrl+U", 'u', kCtrl, false},
    {NO_CAMERAS, "F1", WXK_F1, wxMOD_NONE, true},
    {NO_CAMERAS, "Shift+F1", WXK_F1, wxMOD_SHIFT, true},
    {SAVED_EMPTY, "Ctrl+S", 's', kCtrl, false},
    {SAVED_EMPTY, "Ctrl+Z", 'z', kCtrl, false},
    {SAVED_EMPTY, "Ctrl+Y", 'y', kCtrl, false},
    {SAVED_EMPTY, "Ctrl+Shift+D", 'd', kCtrlShift, false},
    {SAVED_EMPTY, "Ctrl+U", 'u', kCtrl, false},
    {EDITING, "Ctrl+S", 's', kCtrl, true},
    {EDITING, "Ctrl+Z", 'z', kCtrl, true},
    {EDITING, "Ctrl+Y", 'y', kCtrl, true},
    {EDITING, "Ctrl+Shift+D", 'd', kCtrlShift, true},
    {EDITING, "Ctrl+U", 'u', kCtrl, true},
    {PICK_AWAITED, "Ctrl+O", 'o', kCtrl, true},
    {PICK_AWAITED, "Ctrl+S", 's', kCtrl, true},
    {PICK_AWAITED, "Ctrl+Z", 'z', kCtrl, false},
    {PICK_AWAITED, "Ctrl+Y", 'y', kCtrl, false},
    {PICK_AWAITED, "Ctrl+Shift+D", 'd', kCtrlShift, false},
    {PICK_AWAITED, "Ctrl+U", 'u', kCtrl, true},
    {PICK_AWAITED, "F1", WXK_F1, wxMOD_NONE, true},
};

class FrameKeys : public FrameSnapshots, public testing::WithParamInterface<KeyCase> {
protected:
    void SetUp() override
    {
        FrameSnapshots::SetUp();
        // No xdg-open on the path: F1 answers with a message, nothing starts.
        wxGetEnv("PATH", &savedPath);
        wxSetEnv("PATH", wxFileName::GetTempDir() + "/quillmap-no-tools");
    }
    void TearDown() override
    {
        wxSetEnv("PATH", savedPath);
        FrameSnapshots::TearDown();
    }
    void Enter(KeyState state)
    {
        if (state == NO_CAMERAS)
            return;
        StartSession(state == SAVED_EMPTY ? 0 : 3);
        if (state == SAVED_EMPTY) {
            frame->MarkSaved();
            frame->UpdateUi();
            return;
        }
        frame->MarkChanged();
        frame->GetCtrl()->Undo();
        if (state == PICK_AWAITED) {
            Radio("rcRadioBtn_IdenticalExposureInfo");
            Click("rcButton_GetSnapshot");
        }
    }
    Seen Now(const CModalRefusal& dialogs, const CMessageBoxStandIn& box)
    {
        auto markers = [](CSnapshotCanvas* canvas) {
            return canvas != nullptr ? canvas->GetPointMarkers().size() : 0u;
        };
        return Seen{Points(),
                    frame->GetCtrl()->GetUndoCount(),
                    frame->GetCtrl()->GetRedoCount(),
                    markers(frame->GetControllerCanvas()),
                    markers(frame->GetAuxiliaryCanvas()),
                    frame->GetTitle().StartsWith("*"),
                    dialogs.Count(),
                    box.Calls().size()};
    }
    // The key through the X server, with the pointer over the tool bar so
    // that it goes to the frame.
    void Press(int code, int modifiers)
    {
        wxToolBar* bar = frame->GetToolBar();
        wxSize size = bar->GetClientSize();
        wxUIActionSimulator sim;
        sim.MouseMove(bar->ClientToScreen(wxPoint(size.x - 4, size.y / 2)));
        sim.Char(code, modifiers);
    }
    wxString savedPath;
};

// A key does what its menu item or tool would do in that state: nothing
// while the command is greyed, whatever greyed it.
TEST_P(FrameKeys, AKeyRunsOnlyWhatItsMenuWould)
{
    const KeyCase& c = GetParam();
    CMessageBoxStandIn box(wxID_CANCEL);
    CModalRefusal dialogs;
    Enter(c.state);
    PumpEvents();
    Seen before = Now(dialogs, box);
    Press(c.code, c.modifiers);
    if (c.runs) {
        ASSERT_TRUE(PumpUntil([&] { return !(Now(dialogs, box) == before); })) << "the key did nothing";
        return;
    }
    // About comes after the key: once it has shown, the key has been handled.
    Press(WXK_F1, wxMOD_SHIFT);
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > before.dialogs; })) << "Shift+F1 never arrived";
    Seen after = Now(dialogs, box);
    --after.dialogs;
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Accelerators, FrameKeys, testing::ValuesIn(keyCases));

}  // namespace
