// Choosing the cameras through the real windows against camsim on loopback:
// the Select-camera command opens the dialog, discovery fills the lists,
// the user clicks rows, types a password, applies it, adds cameras by
// address, refreshes and presses OK; the frame then shows both snapshots.
// Pixels are compared with the pictures camsim serves.
#include "GuiTest.h"

#include "CamSimProcess.h"
#include "CameraSelection.h"
#include "DetachedWorker.h"
#include "Dlg_AddCamera.h"
#include "Dlg_Progress.h"
#include "Dlg_SelectCamera.h"
#include "Frame_Quillmap.h"
#include "HttpClient.h"
#include "QuillmapEvents.h"
#include "SelectCameraTestSupport.h"
#include "SnapshotCanvas.h"
#include "SnapshotTestSupport.h"
#include "SysUtility.h"
#include "XrcLayout.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" int32_t ScoutelStandIn_SetTargets(const char* targets);

namespace {

CamSimProcess* g_sim = nullptr;

// The picture a camera serves, fetched here as an independent oracle.
wxImage FetchPicture(const CamSimCamera& camera)
{
    HttpClientHandle* client = nullptr;
    if (HttpClient_Create(&client, HTTP_CLIENT_VERSION) != 0)
        return wxImage();
    auto request = std::make_unique<HttpRequest>();
    std::vector<char> body(8 << 20);
    SysUtility_Strncpy(request->server.hostName, camera.ip.c_str(), sizeof(request->server.hostName));
    inet_pton(AF_INET, camera.ip.c_str(), &request->server.address);
    request->server.port = static_cast<uint16_t>(camera.http);
    SysUtility_Strncpy(request->server.user, "root", sizeof(request->server.user));
    SysUtility_Strncpy(request->server.password, "camsim", sizeof(request->server.password));
    SysUtility_Strncpy(request->path, "/cgi-bin/viewer/video.jpg?streamid=0", sizeof(request->path));
    request->timeoutUs = 30000000u;
    request->responseBuffer = body.data();
    request->responseSize = static_cast<uint32_t>(body.size());
    int32_t r = HttpClient_RunRequest(client, request.get(), HTTP_METHOD_GET);
    HttpClient_Destroy(&client);
    wxImage picture;
    if (r >= 0) {
        wxMemoryInputStream in(body.data(), request->responseSize);
        picture.LoadFile(in, wxBITMAP_TYPE_JPEG);
    }
    return picture;
}

wxImage GrabScreen(const wxRect& rect)
{
    wxBitmap shot(rect.width, rect.height);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    return shot.ConvertToImage();
}

// Sees the button's release reach the window the pointer is over.
class CReleaseWatch : public wxEvtHandler {
public:
    bool released = false;
    void OnUp(wxMouseEvent& event)
    {
        released = true;
        event.Skip();
    }
};

// A real click through the X server, which hands it back to the toolkit
// when it gets to it; returns once the window under the pointer has handled
// the release (and with it whatever the click does).
void MoveAndClick(wxWindow* window, const wxPoint& client)
{
    wxPoint screen = window->ClientToScreen(client);
    wxWeakRef<wxWindow> target = wxFindWindowAtPoint(screen);
    ASSERT_TRUE(target) << "no window at the click";
    CReleaseWatch watch;
    target->Bind(wxEVT_LEFT_UP, &CReleaseWatch::OnUp, &watch);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    sim.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return watch.released; })) << "the click did not arrive";
    if (target)
        target->Unbind(wxEVT_LEFT_UP, &CReleaseWatch::OnUp, &watch);
}

void ClickCentre(wxWindow* window)
{
    wxSize size = window->GetClientSize();
    MoveAndClick(window, wxPoint(size.x / 2, size.y / 2));
}

void ClickRow(wxListCtrl* list, long row)
{
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect));
    MoveAndClick(list, wxPoint(rect.x + 60, rect.y + rect.height / 2));
}

// Replaces a text field's content by typing, as the user does.
void TypeInto(wxTextCtrl* field, const char* text)
{
    ClickCentre(field);
    field->SelectAll();
    wxUIActionSimulator sim;
    sim.Char(WXK_DELETE);
    sim.Text(text);
    EXPECT_TRUE(PumpUntil([&] { return field->GetValue() == text; }))
        << "typed \"" << text << "\", the field holds \"" << field->GetValue() << "\"";
}

// A button event on the real control, for a control the pointer cannot reach
// (its dialog is disabled).
void PostClick(wxWindow* control)
{
    wxCommandEvent click(wxEVT_BUTTON, control->GetId());
    click.SetEventObject(control);
    control->ProcessWindowEvent(click);
}

template <typename T>
T* Find(wxWindow* dialog, const char* name)
{
    return wxDynamicCast(dialog->FindWindow(XRCID(name)), T);
}

template <typename T>
T* FindTopLevel()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* found = dynamic_cast<T*>(window)) {
            if (found->IsShown())
                return found;
        }
    }
    return nullptr;
}

// Runs action once a modal top-level window of kind T shows, polling on a
// timer so that the loop about to open it keeps running meanwhile.
template <typename T>
class CWhenShown : public wxTimer {
public:
    explicit CWhenShown(std::function<void(T*)> action)
        : action(std::move(action)), end(std::chrono::steady_clock::now() + std::chrono::seconds(60))
    {
        Start(20);
    }
    void Notify() override
    {
        T* window = FindTopLevel<T>();
        if (window != nullptr && window->IsModal()) {
            Stop();
            action(window);
            delete this;
        } else if (std::chrono::steady_clock::now() > end) {
            Stop();
            ADD_FAILURE() << "the window did not open";
            delete this;
        }
    }

private:
    std::function<void(T*)> action;
    std::chrono::steady_clock::time_point end;
};

template <typename T>
void WhenShown(std::function<void(T*)> action)
{
    new CWhenShown<T>(std::move(action));
}

long RowOfIp(wxListCtrl* list, const std::string& ip, const wxString& mac)
{
    for (long row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, 2) == ip && list->GetItemText(row, 1) == mac)
            return row;
    }
    return -1;
}

wxString DashedMac(const std::string& bare)
{
    wxString text;
    for (size_t i = 0; i < bare.size(); i += 2) {
        if (i > 0)
            text += "-";
        text += wxString(bare.substr(i, 2)).Upper();
    }
    return text;
}

wxString Status(wxListCtrl* list, const CamSimCamera& camera)
{
    long row = RowOfIp(list, camera.ip, DashedMac(camera.mac));
    return row < 0 ? wxString() : list->GetItemText(row, 6);
}

CameraEntry* EntryOf(CDlg_SelectCamera* dialog, const CamSimCamera& camera)
{
    for (CameraEntry* entry : dialog->GetEntries()) {
        if (entry->discoveryRecord != nullptr &&
            FormatMac(entry->discoveryRecord->mac, 0) == wxString(camera.mac).Upper())
            return entry;
    }
    return nullptr;
}

// A loopback port that refuses connections: bound, never listening, so no
// other process can take it meanwhile.
class CRefusingPort {
public:
    CRefusingPort()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~CRefusingPort()
    {
        if (fd >= 0)
            close(fd);
    }
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;
    int Port() const { return port; }

private:
    int fd = -1;
    int port = 0;
};

// Every cell and title of the list fits its column: the generic list control
// draws a cell's text 8 pixels narrower than its column and pads a title by 6
// pixels on each side.
void ExpectTextsFit(wxListCtrl* list, const char* name)
{
    for (int column = 1; column < CDlg_SelectCamera::COLUMN_COUNT; ++column) {
        int width = list->GetColumnWidth(column);
        wxListItem title;
        title.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(column, title));
        EXPECT_GE(width, list->GetTextExtent(title.GetText()).x + 12)
            << name << " list, title \"" << title.GetText() << "\"";
        for (long row = 0; row < list->GetItemCount(); ++row) {
            wxString text = list->GetItemText(row, column);
            EXPECT_GE(width, list->GetTextExtent(text).x + 8) << name << " list, cell \"" << text << "\"";
        }
    }
}

// Every column stands whole inside the rows' window, with no sideways scroll.
void ExpectColumnsShow(wxListCtrl* list, const char* name)
{
    int right = 0;
    for (int column = 0; column < CDlg_SelectCamera::COLUMN_COUNT; ++column)
        right += list->GetColumnWidth(column);
    EXPECT_EQ(list->GetScrollPos(wxHORIZONTAL), 0) << name << " list";
    EXPECT_GE(list->GetTargetWindow()->GetClientSize().x, right)
        << name << " list: its columns end past the rows' window";
}

// The list's column titles: the child window beside the rows.
wxWindow* HeaderOf(wxListCtrl* list)
{
    for (wxWindow* child : list->GetChildren()) {
        if (child != list->GetTargetWindow() && child->IsShown())
            return child;
    }
    return nullptr;
}

wxImage CaptureClient(wxWindow* window)
{
    return CaptureScreen(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
}

// How far a window's content stands left of where it stood in reference, in
// steps of unit: the step whose overlap matches best, -1 when none matches.
int ContentShift(const wxImage& reference, const wxImage& now, int unit)
{
    if (!reference.IsOk() || !now.IsOk() || reference.GetSize() != now.GetSize())
        return -1;
    int best = -1;
    double bestMismatch = 0.01;
    for (int shift = 0; shift < reference.GetWidth() / 2; shift += unit) {
        long differing = 0;
        long compared = 0;
        for (int y = 0; y < reference.GetHeight(); ++y) {
            for (int x = shift; x < reference.GetWidth(); ++x) {
                int d = std::abs(reference.GetRed(x, y) - now.GetRed(x - shift, y)) +
                        std::abs(reference.GetGreen(x, y) - now.GetGreen(x - shift, y)) +
                        std::abs(reference.GetBlue(x, y) - now.GetBlue(x - shift, y));
                differing += d > 48 ? 1 : 0;
                ++compared;
            }
        }
        double mismatch = static_cast<double>(differing) / static_cast<double>(compared);
        if (mismatch < bestMismatch) {
            best = shift;
            bestMismatch = mismatch;
        }
    }
    return best;
}

class SelectCameraCamsim : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One picture size for both cameras, so the frame shows them unscaled.
        g_sim = new CamSimProcess({"role=controller,name=ctrl,picture=480x480",
                                   "role=auxiliary,name=aux,panorama_size=480",
                                   "role=auxiliary,name=locked,user=root:other",
                                   "role=controller,name=recorder,firmware=NV9000-NVR-0100"});
        ASSERT_TRUE(g_sim->ok());
        ASSERT_EQ(ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(g_sim->DiscoveryPort())).c_str()),
                  0);
    }
    static void TearDownTestSuite()
    {
        ScoutelStandIn_SetTargets(nullptr);
        delete g_sim;
        g_sim = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(g_sim, nullptr);
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        frame = new CFrame_Quillmap;
        frame->Show(true);
        PumpEvents(10);
    }
    void TearDown() override
    {
        frame->Destroy();
        PumpEvents();
        layout.reset();
    }

    // Runs the Select-camera command; drive runs inside the dialog's modal
    // loop. Whatever drive leaves, the dialog is ended so the test goes on.
    void RunSelection(int command, const std::function<void(CDlg_SelectCamera*)>& drive)
    {
        wxTheApp->CallAfter([this, drive] {
            CDlg_SelectCamera* dialog = nullptr;
            PumpUntil([&] { return (dialog = FindTopLevel<CDlg_SelectCamera>()) != nullptr; });
            opened = dialog != nullptr;
            if (dialog == nullptr)
                return;
            drive(dialog);
            if (dialog->IsModal()) {
                PumpUntil([&] { return !dialog->IsStopping(); });
                dialog->EndModal(wxID_CANCEL);
            }
        });
        wxCommandEvent menu(wxEVT_MENU, command);
        frame->ProcessWindowEvent(menu);
    }

    std::unique_ptr<CXrcFile> layout;
    CFrame_Quillmap* frame = nullptr;
    bool opened = false;
};

TEST_F(SelectCameraCamsim, ChoosingBothCamerasShowsTheirSnapshots)
{
    const CamSimCamera& ctrlCam = g_sim->Camera("ctrl");
    const CamSimCamera& auxCam = g_sim->Camera("aux");
    const CamSimCamera& locked = g_sim->Camera("locked");
    wxImage servedController = FetchPicture(ctrlCam);
    wxImage servedAuxiliary = FetchPicture(auxCam);
    ASSERT_TRUE(servedController.IsOk());
    ASSERT_TRUE(servedAuxiliary.IsOk());
    CMessageBoxStandIn box;

    RunSelection(CFrame_Quillmap::ID_SELECT_CAMERA, [&](CDlg_SelectCamera* dialog) {
        wxListCtrl* ctrlList = dialog->GetControllerList();
        wxListCtrl* auxList = dialog->GetAuxiliaryList();
        auto loggedIn = [&] {
            return Status(ctrlList, ctrlCam) == "Controller" && Status(auxList, auxCam) == "Auxiliary" &&
                   Status(auxList, locked) == "Authentication failed";
        };
        // Rows appear as cameras answer; without credentials every login is
        // refused. The recorder's firmware is excluded.
        auto refused = [&] {
            return Status(ctrlList, ctrlCam) == "Authentication failed" &&
                   Status(auxList, auxCam) == "Authentication failed" &&
                   Status(auxList, locked) == "Authentication failed";
        };
        ASSERT_TRUE(PumpUntil(refused)) << Status(ctrlList, ctrlCam) << "/" << Status(auxList, auxCam);
        EXPECT_EQ(ctrlList->GetItemCount(), 3);

        // Log in to all with the password of two of them.
        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Username"), "root");
        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Password"), "camsim");
        ClickCentre(Find<wxWindow>(dialog, "rcButton_ApplyToAll"));
        EXPECT_STREQ(EntryOf(dialog, ctrlCam)->password, "camsim");
        ASSERT_TRUE(PumpUntil(loggedIn)) << Status(ctrlList, ctrlCam) << "/" << Status(auxList, auxCam);
        EXPECT_EQ(Status(auxList, ctrlCam), "Not auxiliary");
        EXPECT_EQ(Status(ctrlList, locked), "Authentication failed");

        // The locked camera: select its row, type its password, Apply.
        ClickRow(auxList, RowOfIp(auxList, locked.ip, DashedMac(locked.mac)));
        EXPECT_EQ(dialog->GetAuxiliaryRow(), RowOfIp(auxList, locked.ip, DashedMac(locked.mac)));
        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Password"), "other");
        ClickRow(auxList, RowOfIp(auxList, locked.ip, DashedMac(locked.mac)));
        ClickCentre(Find<wxWindow>(dialog, "rcButton_Apply"));
        EXPECT_STREQ(EntryOf(dialog, locked)->password, "other");
        EXPECT_STREQ(EntryOf(dialog, ctrlCam)->password, "camsim");
        EXPECT_TRUE(PumpUntil([&] { return Status(auxList, locked) == "Auxiliary"; }));
        EXPECT_EQ(Status(auxList, auxCam), "Auxiliary");
        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Password"), "camsim");

        // Add the controller camera again by address, over HTTP and HTTPS.
        size_t before = dialog->GetEntries().size();
        WhenShown<CDlg_AddCamera>([&](CDlg_AddCamera* add) {
            TypeInto(add->GetIpField(), ctrlCam.ip.c_str());
            TypeInto(add->GetPasswordField(), "camsim");
            EXPECT_EQ(add->GetIpField()->GetValue(), ctrlCam.ip);
            add->GetPortField()->SetValue(ctrlCam.http);
            ClickCentre(add->GetAddButton());
            EXPECT_EQ(add->GetInfoText()->GetLabel(), "");
            add->GetProtocolBox()->SetSelection(1);
            wxCommandEvent chosen(wxEVT_COMBOBOX, add->GetProtocolBox()->GetId());
            chosen.SetInt(1);
            add->GetProtocolBox()->ProcessWindowEvent(chosen);
            EXPECT_EQ(add->GetPortField()->GetValue(), 443);
            add->GetPortField()->SetValue(ctrlCam.https);
            ClickCentre(add->GetAddButton());
            ClickCentre(add->GetCloseButton());
            if (add->IsModal())
                add->EndModal(wxID_CANCEL);
        });
        wxWindow* addButton = Find<wxWindow>(dialog, "rcBmpBtn_AddCameras");
        ClickCentre(addButton);
        ASSERT_EQ(dialog->GetEntries().size(), before + 2);
        CameraEntry* byHttp = dialog->GetEntries()[before];
        CameraEntry* byHttps = dialog->GetEntries()[before + 1];
        EXPECT_EQ(byHttp->discoveryRecord->httpPort, ctrlCam.http);
        EXPECT_EQ(byHttps->httpsEnabled, 1);
        EXPECT_EQ(byHttps->httpsPort, ctrlCam.https);
        EXPECT_EQ(byHttps->discoveryRecord->httpPort, 80);
        // Read like the others; the MAC cell fills in once known.
        EXPECT_TRUE(PumpUntil([&] { return byHttp->status == 4 && byHttp->role == 1; }));
        // The camera added over HTTPS is read on the port the user typed.
        EXPECT_TRUE(PumpUntil([&] { return byHttps->status == 4 && byHttps->role == 1; }))
            << "status " << byHttps->status << ", last result " << std::hex << byHttps->lastResult;
        EXPECT_EQ(byHttps->httpsPort, ctrlCam.https);
        EXPECT_EQ(ctrlList->GetItemText(dialog->FindRow(ctrlList, byHttp), 1), DashedMac(ctrlCam.mac));

        // Refresh: a second click while it stops does nothing; the lists empty
        // after at least a second and fill again.
        auto clicked = std::chrono::steady_clock::now();
        ClickCentre(Find<wxWindow>(dialog, "rcBmpBtn_Refresh"));
        ASSERT_TRUE(dialog->IsStopping());
        CDlg_Progress* progress = dialog->GetSearchProgress();
        EXPECT_FALSE(dialog->IsEnabled());
        PostClick(Find<wxWindow>(dialog, "rcBmpBtn_Refresh"));
        EXPECT_EQ(dialog->GetSearchProgress(), progress);
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsStopping(); }));
        EXPECT_GE(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(1));
        EXPECT_TRUE(dialog->IsEnabled());
        // Found and read anew: the typed credentials stay for the next Apply.
        ASSERT_TRUE(PumpUntil(refused));
        EXPECT_EQ(ctrlList->GetItemCount(), 3);
        ClickCentre(Find<wxWindow>(dialog, "rcButton_ApplyToAll"));
        ASSERT_TRUE(PumpUntil(loggedIn));

        // Choose, wait for both first snapshots, keep a screenshot, OK.
        ClickRow(ctrlList, RowOfIp(ctrlList, ctrlCam.ip, DashedMac(ctrlCam.mac)));
        ClickRow(auxList, RowOfIp(auxList, auxCam.ip, DashedMac(auxCam.mac)));
        ASSERT_TRUE(PumpUntil([&] {
            CameraEntry* c = EntryOf(dialog, ctrlCam);
            CameraEntry* a = EntryOf(dialog, auxCam);
            return c && a && c->snapshot && a->snapshot;
        }));
        // Clicked again, the row keeps showing its picture.
        ClickRow(ctrlList, RowOfIp(ctrlList, ctrlCam.ip, DashedMac(ctrlCam.mac)));
        dialog->Update();
        PumpEvents(10);
        wxStaticBitmap* shown = dialog->GetControllerSnapshot();
        wxImage screen = GrabScreen(dialog->GetScreenRect());
        EXPECT_TRUE(KeepForPeople(screen, "SelectCamera.png"));
        wxPoint at = shown->GetScreenPosition() - dialog->GetScreenPosition();
        wxImage expected = servedController.Scale(dialog->GetDefaultPicture().GetWidth(),
                                                  dialog->GetDefaultPicture().GetHeight());
        wxImage bitmapArea = screen.GetSubImage(wxRect(at, expected.GetSize()));
        EXPECT_TRUE(SameRegion(bitmapArea, expected,
                               wxRect(20, 20, expected.GetWidth() - 40, expected.GetHeight() - 40), 8));

        ClickCentre(Find<wxWindow>(dialog, "rcButton_OK"));
        EXPECT_TRUE(box.Calls().empty()) << box.Calls().front().message;
        EXPECT_FALSE(dialog->IsModal());
    });
    ASSERT_TRUE(opened);

    // The frame adopts both cameras when the auxiliary picture arrives.
    ASSERT_TRUE(PumpUntil([&] {
        return frame->GetAuxiliaryCamera() != nullptr && frame->GetControllerCamera() != nullptr &&
               frame->GetProgress() == nullptr;
    }));
    CameraEntry* controller = frame->GetControllerCamera();
    CameraEntry* auxiliary = frame->GetAuxiliaryCamera();
    EXPECT_STREQ(controller->discoveryRecord->ipAddress, ctrlCam.ip.c_str());
    EXPECT_EQ(FormatMac(auxiliary->discoveryRecord->mac, 0), wxString(auxCam.mac).Upper());
    ASSERT_TRUE(controller->snapshot && controller->snapshot->IsOk());
    ASSERT_TRUE(auxiliary->snapshot && auxiliary->snapshot->IsOk());
    EXPECT_TRUE(SamePixels(*controller->snapshot, servedController));
    EXPECT_TRUE(SamePixels(*auxiliary->snapshot, servedAuxiliary));
    // Each view shows the camera's picture as the view settings turn it, not a
    // blank or a stale one.
    wxImage expected;
    frame->TransformPicture(&expected, servedController, 0);
    EXPECT_TRUE(SamePixels(frame->GetControllerPicture(), expected));
    frame->TransformPicture(&expected, servedAuxiliary, 1);
    EXPECT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), expected));
    ASSERT_NE(frame->GetControllerCanvas(), nullptr);
    ASSERT_NE(frame->GetAuxiliaryCanvas(), nullptr);
}

// At the default size every column shows whole on a screen with room for
// both lists: the titles and the longest texts but the failures', with no
// sideways scroll. A failure text widens its column and shows whole too.
TEST_F(SelectCameraCamsim, EveryColumnShowsWholeAtTheDefaultSize)
{
    const CamSimCamera& ctrlCam = g_sim->Camera("ctrl");
    const CamSimCamera& auxCam = g_sim->Camera("aux");
    const CamSimCamera& locked = g_sim->Camera("locked");
    CRefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    RunSelection(CFrame_Quillmap::ID_SELECT_CAMERA, [&](CDlg_SelectCamera* dialog) {
        wxListCtrl* ctrlList = dialog->GetControllerList();
        wxListCtrl* auxList = dialog->GetAuxiliaryList();
        ASSERT_EQ(wxGetDisplaySize(), wxSize(1600, 1000));
        EXPECT_TRUE(wxRect(wxGetDisplaySize()).Contains(dialog->GetScreenRect()))
            << "the dialog leaves the screen";
        ASSERT_TRUE(PumpUntil([&] {
            return Status(ctrlList, ctrlCam) == "Authentication failed" &&
                   Status(auxList, auxCam) == "Authentication failed" &&
                   Status(auxList, locked) == "Authentication failed";
        }));
        ExpectTextsFit(ctrlList, "controller");
        ExpectTextsFit(auxList, "auxiliary");
        ExpectColumnsShow(ctrlList, "controller");
        ExpectColumnsShow(auxList, "auxiliary");

        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Username"), "root");
        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Password"), "camsim");
        ClickCentre(Find<wxWindow>(dialog, "rcButton_ApplyToAll"));
        ASSERT_TRUE(PumpUntil([&] {
            return Status(ctrlList, ctrlCam) == "Controller" &&
                   Status(ctrlList, auxCam) == "Not controller" && Status(auxList, auxCam) == "Auxiliary" &&
                   Status(auxList, ctrlCam) == "Not auxiliary";
        }));
        ExpectTextsFit(ctrlList, "controller");
        ExpectTextsFit(auxList, "auxiliary");
        ExpectColumnsShow(ctrlList, "controller");
        ExpectColumnsShow(auxList, "auxiliary");

        // A camera at an address where nothing answers shows the longer
        // failure text with its code.
        WhenShown<CDlg_AddCamera>([&](CDlg_AddCamera* add) {
            TypeInto(add->GetIpField(), "127.0.0.1");
            add->GetPortField()->SetValue(refusing.Port());
            TypeInto(add->GetPasswordField(), "camsim");
            ClickCentre(add->GetAddButton());
            ClickCentre(add->GetCloseButton());
            if (add->IsModal())
                add->EndModal(wxID_CANCEL);
        });
        ClickCentre(Find<wxWindow>(dialog, "rcBmpBtn_AddCameras"));
        auto unreachable = [](wxListCtrl* list) {
            for (long row = 0; row < list->GetItemCount(); ++row) {
                if (list->GetItemText(row, 6).StartsWith("Cannot find the camera. ("))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(PumpUntil([&] { return unreachable(ctrlList) && unreachable(auxList); }));
        ExpectTextsFit(ctrlList, "controller");
        ExpectTextsFit(auxList, "auxiliary");
    });
    ASSERT_TRUE(opened);
}

// Wheel steps sideways over the rows move the titles with them, step by
// step, and back to the start.
TEST_F(SelectCameraCamsim, TheTitlesStayOverTheirColumnsWhenTheWheelScrollsSideways)
{
    RunSelection(CFrame_Quillmap::ID_SELECT_CAMERA, [&](CDlg_SelectCamera* dialog) {
        wxListCtrl* list = dialog->GetControllerList();
        ASSERT_TRUE(PumpUntil([&] {
            return Status(list, g_sim->Camera("ctrl")) == "Authentication failed" &&
                   Status(list, g_sim->Camera("aux")) == "Authentication failed" &&
                   Status(list, g_sim->Camera("locked")) == "Authentication failed";
        }));
        // The user narrows the dialog until the lists scroll sideways.
        wxRect narrow(dialog->GetPosition(), wxSize(900, dialog->GetSize().y));
        dialog->SetSize(narrow);
        wxWindow* rows = list->GetTargetWindow();
        wxWindow* header = HeaderOf(list);
        ASSERT_NE(header, nullptr);
        int unit = 0;
        list->GetScrollPixelsPerUnit(&unit, nullptr);
        ASSERT_GT(unit, 0);
        int columns = 0;
        for (int column = 0; column < CDlg_SelectCamera::COLUMN_COUNT; ++column)
            columns += list->GetColumnWidth(column);
        ASSERT_TRUE(PumpUntil([&] {
            return ServerHasWindowAt(dialog->GetScreenRect()) && rows->GetClientSize().x < columns;
        })) << "the lists do not scroll sideways";
        PumpUntil([&] { return !rows->IsFrozen() && !dialog->IsFrozen(); });
        // What a step scrolls: a wheel step is three lines.
        const int step = 3 * unit;
        wxImage rowsAtStart;
        wxImage headerAtStart;
        // The first paint after the resize may still be on its way.
        ASSERT_TRUE(PumpUntil([&] {
            wxImage r = CaptureClient(rows);
            wxImage h = CaptureClient(header);
            bool same = rowsAtStart.IsOk() && ContentShift(rowsAtStart, r, unit) == 0 &&
                        ContentShift(headerAtStart, h, unit) == 0;
            rowsAtStart = r;
            headerAtStart = h;
            return same;
        }));
        wxRect rowsRect(rows->ClientToScreen(wxPoint(0, 0)), rows->GetClientSize());
        wxPoint over(rowsRect.x + rowsRect.width / 2, rowsRect.y + rowsRect.height / 2);
        auto expectAligned = [&](int pixels, const char* when) {
            int rowsShift = -1;
            int headerShift = -1;
            bool aligned = PumpUntil(
                [&] {
                    rowsShift = ContentShift(rowsAtStart, CaptureClient(rows), unit);
                    headerShift = ContentShift(headerAtStart, CaptureClient(header), unit);
                    return rowsShift == pixels && headerShift == pixels;
                },
                std::chrono::seconds(20));
            EXPECT_TRUE(aligned) << when << ": scrolled " << pixels << " px, the rows stand " << rowsShift
                                 << " px and the titles " << headerShift << " px to the left";
        };
        // Three steps right, the last may stop at the end, and back.
        const int end = (list->GetScrollRange(wxHORIZONTAL) - list->GetScrollThumb(wxHORIZONTAL)) * unit;
        ASSERT_GE(end, 2 * step);
        int pixels = 0;
        for (int button : {7, 7, 7, 6, 6, 6}) {
            pixels = button == 7 ? std::min(end, pixels + step) : std::max(0, pixels - step);
            ASSERT_TRUE(SendWheelSteps(over, button, 1));
            ASSERT_TRUE(PumpUntil([&] { return list->GetScrollPos(wxHORIZONTAL) * unit == pixels; }))
                << "the wheel step did not scroll the rows to " << pixels << " px";
            expectAligned(pixels, button == 7 ? "right" : "left");
        }
    });
    ASSERT_TRUE(opened);
}

// A row selected while its camera still refuses the login shows the picture
// as soon as the login brings it, without another click on the row.
TEST_F(SelectCameraCamsim, TheSelectedRowShowsThePictureALoginBrings)
{
    const CamSimCamera& ctrlCam = g_sim->Camera("ctrl");
    const CamSimCamera& auxCam = g_sim->Camera("aux");
    wxImage servedController = FetchPicture(ctrlCam);
    wxImage servedAuxiliary = FetchPicture(auxCam);
    ASSERT_TRUE(servedController.IsOk());
    ASSERT_TRUE(servedAuxiliary.IsOk());
    RunSelection(CFrame_Quillmap::ID_SELECT_CAMERA, [&](CDlg_SelectCamera* dialog) {
        wxListCtrl* ctrlList = dialog->GetControllerList();
        wxListCtrl* auxList = dialog->GetAuxiliaryList();
        ASSERT_TRUE(PumpUntil([&] {
            return Status(ctrlList, ctrlCam) == "Authentication failed" &&
                   Status(auxList, auxCam) == "Authentication failed";
        }));
        const wxSize size = dialog->GetDefaultPicture().GetSize();
        const wxRect inner(20, 20, size.x - 40, size.y - 40);
        auto shows = [&](wxStaticBitmap* bitmap, const wxImage& served) {
            wxImage shown = DisplayPicture(bitmap);
            return shown.IsOk() && shown.GetWidth() >= size.x && shown.GetHeight() >= size.y &&
                   SameRegion(shown, served.Scale(size.x, size.y), inner, 8);
        };

        // Apply, with the row selected before the login.
        ClickRow(ctrlList, RowOfIp(ctrlList, ctrlCam.ip, DashedMac(ctrlCam.mac)));
        ASSERT_EQ(dialog->GetControllerRow(), RowOfIp(ctrlList, ctrlCam.ip, DashedMac(ctrlCam.mac)));
        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Username"), "root");
        TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Password"), "camsim");
        ClickCentre(Find<wxWindow>(dialog, "rcButton_Apply"));
        ASSERT_TRUE(PumpUntil([&] { return EntryOf(dialog, ctrlCam)->snapshot != nullptr; }));
        EXPECT_TRUE(PumpUntil([&] { return shows(dialog->GetControllerSnapshot(), servedController); }))
            << "the controller preview does not show the camera's picture";

        // Apply to all, with the auxiliary row selected before the login.
        EXPECT_EQ(EntryOf(dialog, auxCam)->snapshot, nullptr);
        ClickRow(auxList, RowOfIp(auxList, auxCam.ip, DashedMac(auxCam.mac)));
        ASSERT_EQ(dialog->GetAuxiliaryRow(), RowOfIp(auxList, auxCam.ip, DashedMac(auxCam.mac)));
        ClickCentre(Find<wxWindow>(dialog, "rcButton_ApplyToAll"));
        ASSERT_TRUE(PumpUntil([&] { return EntryOf(dialog, auxCam)->snapshot != nullptr; }));
        EXPECT_TRUE(PumpUntil([&] { return shows(dialog->GetAuxiliarySnapshot(), servedAuxiliary); }))
            << "the auxiliary preview does not show the camera's picture";
    });
    ASSERT_TRUE(opened);
}

TEST_F(SelectCameraCamsim, TheToolButtonOpensTheDialogAndCancelLeavesNoCameras)
{
    bool again = false;
    RunSelection(CFrame_Quillmap::TOOL_SELECT_CAMERA, [&](CDlg_SelectCamera* dialog) {
        const CamSimCamera& ctrlCam = g_sim->Camera("ctrl");
        ASSERT_TRUE(PumpUntil(
            [&] { return Status(dialog->GetControllerList(), ctrlCam) == "Authentication failed"; }));
        // While the dialog is open the command does nothing.
        wxCommandEvent menu(wxEVT_MENU, CFrame_Quillmap::ID_SELECT_CAMERA);
        frame->ProcessWindowEvent(menu);
        again = FindTopLevel<CDlg_SelectCamera>() != dialog;
        ClickCentre(Find<wxWindow>(dialog, "rcButton_Cancel"));
    });
    ASSERT_TRUE(opened);
    EXPECT_FALSE(again);
    EXPECT_EQ(FindTopLevel<CDlg_SelectCamera>(), nullptr);
    EXPECT_EQ(frame->GetChosenControllerCamera(), nullptr);
    EXPECT_EQ(frame->GetChosenAuxiliaryCamera(), nullptr);
    EXPECT_EQ(frame->GetProgress(), nullptr);
}

TEST_F(SelectCameraCamsim, ARefreshWhoseStopperCannotStartLeavesTheDialogUsable)
{
    CMessageBoxStandIn box;
    bool closed = false;
    RunSelection(CFrame_Quillmap::ID_SELECT_CAMERA, [&](CDlg_SelectCamera* dialog) {
        wxListCtrl* ctrlList = dialog->GetControllerList();
        wxListCtrl* auxList = dialog->GetAuxiliaryList();
        auto listed = [&] {
            return Status(ctrlList, g_sim->Camera("ctrl")) == "Authentication failed" &&
                   Status(auxList, g_sim->Camera("aux")) == "Authentication failed" &&
                   Status(auxList, g_sim->Camera("locked")) == "Authentication failed";
        };
        ASSERT_TRUE(PumpUntil(listed));
        CEndStopping unstuck{dialog};
        SetThreadStartFailureForTesting(true);
        ClickCentre(Find<wxWindow>(dialog, "rcBmpBtn_Refresh"));
        SetThreadStartFailureForTesting(false);
        EXPECT_FALSE(dialog->IsStopping());
        EXPECT_EQ(dialog->GetSearchProgress(), nullptr);
        EXPECT_TRUE(dialog->IsEnabled());
        ASSERT_EQ(box.Calls().size(), 1u);
        EXPECT_EQ(box.Calls()[0].caption, "Search Camera");
        EXPECT_EQ(box.Calls()[0].message, "Search camera failed (80000002).");
        // Nothing was stopped: the rows stay.
        EXPECT_EQ(ctrlList->GetItemCount(), 3);
        // Refresh works again.
        ClickCentre(Find<wxWindow>(dialog, "rcBmpBtn_Refresh"));
        EXPECT_TRUE(dialog->IsStopping());
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsStopping(); }));
        ASSERT_TRUE(PumpUntil(listed));
        // The close box ends the dialog.
        dialog->Close();
        closed = PumpUntil([&] { return !dialog->IsModal(); });
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_EQ(FindTopLevel<CDlg_SelectCamera>(), nullptr);
    EXPECT_EQ(box.Calls().size(), 1u);
}

// The system refuses one thread of the controller's camera-information pool
// as the dialog opens. The three cameras found go to threads 0, 1 and 2, and
// Apply to all sends them to 3, 4 and 0: a camera whose thread is missing
// fails at once, the search says so once, and Cancel ends the dialog without
// joining the thread that never ran.
TEST_F(SelectCameraCamsim, ACameraWhosePoolThreadDidNotStartFailsAndTheDialogStaysUsable)
{
    struct Case {
        const char* name;
        int refused;
        int failedFirst;
        int failedAfterApply;
    } cases[] = {{"thread 0", 0, 1, 1}, {"thread 1", 1, 1, 0}, {"thread 3", 3, 0, 1}};
    const wxString failed = "Cannot connect to the camera. (80000002)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        CMessageBoxStandIn box;
        bool closed = false;
        RefuseThreadStartForTesting(c.refused);
        RunSelection(CFrame_Quillmap::ID_SELECT_CAMERA, [&](CDlg_SelectCamera* dialog) {
            RefuseThreadStartForTesting(-1);
            wxListCtrl* list = dialog->GetControllerList();
            std::vector<wxString> statuses;
            auto settled = [&] {
                statuses.clear();
                for (const char* name : {"ctrl", "aux", "locked"})
                    statuses.push_back(Status(list, g_sim->Camera(name)));
                for (const wxString& status : statuses) {
                    if (status.empty() || status == "Waiting for connecting" || status == "Connecting")
                        return false;
                }
                return true;
            };
            auto count = [&](const wxString& text) {
                return std::count(statuses.begin(), statuses.end(), text);
            };
            ASSERT_TRUE(PumpUntil(settled));
            EXPECT_EQ(count(failed), c.failedFirst);
            EXPECT_EQ(count("Authentication failed"), 3 - c.failedFirst);
            if (c.failedFirst > 0) {
                EXPECT_TRUE(PumpUntil([&] { return box.Calls().size() == 1u; }));
            }
            EXPECT_EQ(box.Calls().size(), c.failedFirst > 0 ? 1u : 0u);

            TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Username"), "root");
            TypeInto(Find<wxTextCtrl>(dialog, "rcTextCtrl_Password"), "camsim");
            ClickCentre(Find<wxWindow>(dialog, "rcButton_ApplyToAll"));
            ASSERT_TRUE(PumpUntil(settled));
            EXPECT_EQ(count(failed), c.failedAfterApply);
            // The others are read; the locked camera refuses the password.
            const char* read[] = {"Controller", "Not controller", "Authentication failed"};
            for (size_t i = 0; i < statuses.size(); ++i) {
                if (statuses[i] != failed) {
                    EXPECT_EQ(statuses[i], read[i]) << i;
                }
            }
            EXPECT_TRUE(PumpUntil([&] { return box.Calls().size() == 1u; }));
            ASSERT_EQ(box.Calls().size(), 1u);
            EXPECT_EQ(box.Calls()[0].caption, "Search Camera");
            EXPECT_EQ(box.Calls()[0].message, "Search camera failed (80000002).");
            EXPECT_TRUE(dialog->IsEnabled());
            ClickCentre(Find<wxWindow>(dialog, "rcButton_Cancel"));
            closed = PumpUntil([&] { return !dialog->IsModal(); });
        });
        RefuseThreadStartForTesting(-1);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(closed);
        EXPECT_EQ(FindTopLevel<CDlg_SelectCamera>(), nullptr);
        EXPECT_TRUE(frame->IsEnabled());
        EXPECT_EQ(box.Calls().size(), 1u);
    }
}

}  // namespace
