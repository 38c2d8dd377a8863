// The camera selection and add-camera dialogs on the display, with a
// recorder behind their camera calls: rows from found and typed-in cameras,
// camera-information results, filters, sorting, credentials, refresh, the
// OK checks and the hand-over.
#include "GuiTest.h"

#include "CamInfoThread.h"
#include "Dlg_AddCamera.h"
#include "Dlg_Progress.h"
#include "Dlg_SelectCamera.h"
#include "QuillmapEvents.h"
#include "SelectCameraTestSupport.h"
#include "SysUtility.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Stands in for the camera-search interface the dialog calls. It only counts calls and keeps the
// handlers it is given, so tests can check which calls the dialog made and how often.
// stopperStarts decides what StopCameraSearch returns, which lets a test make the stopper fail to
// start.
class CRecordingSearch : public CCameraSearchCalls {
public:
    int32_t StartCameraSearch(wxEvtHandler* handler) override
    {
        ++starts;
        // Kept so tests can check that the dialog passed itself as the handler when the search
        // started again.
        this->handler = handler;
        return 0;
    }
    int32_t StopDiscovery() override
    {
        ++discoveryStops;
        return 0;
    }
    bool StopCameraSearch(wxEvtHandler* handler) override
    {
        ++searchStops;
        // Tests post EVT_CAMERA_SEARCH_STOPPED to this handler, as a real stopper would once the
        // search has ended.
        stopHandler = handler;
        // When this is false, the dialog shows "Search camera failed (80000002)." and starts the
        // closed discovery again instead of waiting for a stop event.
        return stopperStarts;
    }
    void StopCameraInfo() override { ++infoStops; }
    int32_t RequestCameraInfo(CameraEntry* entry) override
    {
        // Only records the entry and starts no thread; tests then deliver the results by hand with
        // SendInfo.
        requests.push_back(entry);
        return 0;
    }

    int starts = 0;
    int discoveryStops = 0;
    int searchStops = 0;
    bool stopperStarts = true;
    int infoStops = 0;
    std::vector<CameraEntry*> requests;
    wxEvtHandler* handler = nullptr;
    wxEvtHandler* stopHandler = nullptr;
};

// Builds a heap discovery record of the kind the search would report. The MAC has a fixed prefix
// with macLast as its last byte, so macLast 0x42 is listed as "00-02-D1-00-00-42". The record goes
// to the dialog with the event, and the dialog either lists it or disposes of it.
DiscoveryRecord* FoundRecord(const char* ip, uint8_t macLast, const char* firmware = "FE8180-HLVN-0102",
                             const char* model = "FE8180")
{
    auto* record = new DiscoveryRecord();
    // Each copy is bounded by the size of its destination field.
    SysUtility_Strncpy(record->firmwareVersion, firmware, sizeof(record->firmwareVersion));
    SysUtility_Strncpy(record->ipAddress, ip, sizeof(record->ipAddress));
    SysUtility_Strncpy(record->modelName, model, sizeof(record->modelName));
    const uint8_t mac[6] = {0x00, 0x02, 0xD1, 0x00, 0x00, macLast};
    std::memcpy(record->mac, mac, sizeof(mac));
    record->httpPort = 80;
    return record;
}

// Processed synchronously, so the row, and the info request for an accepted camera, already exist
// when this returns.
void SendFound(CDlg_SelectCamera& dialog, DiscoveryRecord* record)
{
    wxCommandEvent event(EVT_CAMERA_FOUND);
    event.SetClientData(record);
    dialog.ProcessWindowEvent(event);
}

// The entry in the client data tells the dialog which camera the result belongs to. The heap
// result travels as a pointer in the extra long, and the dialog takes it over, whether the entry
// is listed or not.
void SendInfo(CDlg_SelectCamera& dialog, CameraEntry* entry, int32_t kind, intptr_t value, int32_t extra = 0)
{
    auto* result = new CamInfoResult{kind, value, extra};
    wxCommandEvent event(EVT_CAMERA_INFO);
    event.SetClientData(entry);
    event.SetExtraLong(reinterpret_cast<long>(result));
    dialog.ProcessWindowEvent(event);
}

// The values a camera-information thread reads, as the new entry it posts.
CameraEntry* ReadValues(int32_t role, const char* host, DiscoveryRecord* record = nullptr)
{
    // Gives a new entry carrying only the values the dialog copies: role, host name and, for a
    // typed-in camera, a discovery record that fills in its MAC, model and firmware.
    CameraEntry* read = NewCameraEntry();
    read->role = role;
    SysUtility_Strncpy(read->hostName, host, sizeof(read->hostName));
    read->discoveryRecord = record;
    return read;
}

// A JPEG of a flat colour, as a camera's snapshot bytes on the heap.
void* JpegBytes(unsigned char red, int32_t* count)
{
    // Green and blue stay fixed at 40 and 200, and only red follows the argument, so a test can
    // check both channels after the picture has been scaled.
    wxImage picture(64, 48);
    picture.SetRGB(wxRect(0, 0, 64, 48), red, 40, 200);
    wxMemoryOutputStream out;
    // An EXPECT is used because ASSERT macros only work in functions returning void. A failed save
    // is reported and the test runs on.
    EXPECT_TRUE(picture.SaveFile(out, wxBITMAP_TYPE_JPEG));
    *count = static_cast<int32_t>(out.GetSize());
    // The bytes are on the malloc heap and are handed over with the snapshot event; *count holds
    // their length.
    void* bytes = malloc(out.GetSize());
    out.CopyTo(bytes, out.GetSize());
    return bytes;
}

void Click(wxWindow* control)
{
    // The button event carries the control's id and is processed on the control, so it reaches the
    // dialog's handler the way a real click does.
    wxCommandEvent click(wxEVT_BUTTON, control->GetId());
    click.SetEventObject(control);
    control->ProcessWindowEvent(click);
}

void Check(wxCheckBox* box, bool on)
{
    // SetValue alone sends no event, so a checkbox event with the new state in its int is built
    // and processed as well.
    box->SetValue(on);
    wxCommandEvent click(wxEVT_CHECKBOX, box->GetId());
    click.SetInt(on ? 1 : 0);
    click.SetEventObject(box);
    box->ProcessWindowEvent(click);
}

void ClickColumn(wxListCtrl* list, int column)
{
    // Sends a header click on one column, which the dialog uses to sort that list.
    wxListEvent event(wxEVT_LIST_COL_CLICK, list->GetId());
    event.SetColumn(column);
    event.SetEventObject(list);
    list->ProcessWindowEvent(event);
}

// Selects a row as a click would: the control changes its state and sends
// the selection events.
void SelectRow(wxListCtrl* list, long row)
{
    // Pumping lets the queued selection events run before the test reads the row the dialog has
    // chosen.
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    PumpEvents(2);
}

// Gives one column's texts from top to bottom, for comparing row order.
std::vector<wxString> Column(wxListCtrl* list, int column)
{
    std::vector<wxString> texts;
    for (long row = 0; row < list->GetItemCount(); ++row)
        texts.push_back(list->GetItemText(row, column));
    return texts;
}

// Builds wxString vectors so they compare with Column results using ==.
std::vector<wxString> Texts(std::initializer_list<const char*> list)
{
    std::vector<wxString> texts;
    for (const char* text : list)
        texts.emplace_back(text);
    return texts;
}

class SelectCameraTest : public testing::Test {
protected:
    // sortFlags is static and outlives each dialog, so it is cleared here to give every test the
    // same first sort direction in both lists.
    void SetUp() override
    {
        for (auto& list : CDlg_SelectCamera::sortFlags)
            std::fill(std::begin(list), std::end(list), false);
        dialog = std::make_unique<CDlg_SelectCamera>(&search);
    }
    // Destroying the dialog here runs its clean-up calls on the recorder while the recorder is
    // still alive.
    void TearDown() override { dialog.reset(); }

    // A camera read and ready: role, picture, a known MAC.
    CameraEntry* AddReadyCamera(const char* ip, uint8_t macLast, int32_t role)
    {
        // Delivers the results in the order a camera-information thread would: connected status,
        // then camera values, then a picture. The role and picture are what ValidateSelection
        // later needs.
        SendFound(*dialog, FoundRecord(ip, macLast));
        CameraEntry* entry = dialog->GetEntries().back();
        SendInfo(*dialog, entry, INFO_RESULT_STATUS, 0);
        SendInfo(*dialog, entry, INFO_RESULT_CAMERA, reinterpret_cast<intptr_t>(ReadValues(role, "cam")));
        int32_t count = 0;
        // The red value wraps in unsigned char; for example, 71 * 20 = 1420 becomes 140.
        void* bytes = JpegBytes(static_cast<unsigned char>(macLast * 20), &count);
        SendInfo(*dialog, entry, INFO_RESULT_SNAPSHOT, reinterpret_cast<intptr_t>(bytes), count);
        return entry;
    }

    // Declared before the dialog so that it is destroyed after it.
    CRecordingSearch search;
    std::unique_ptr<CDlg_SelectCamera> dialog;
};

TEST_F(SelectCameraTest, ConstructionSetsColumnsFiltersAndPicture)
{
    // Column 0 has an empty title and zero width, and it holds each row's entry key.
    const char* titles[] = {"", "MAC", "IP", "Model", "Host name", "Firmware ver.", "Status"};
    const int widths[] = {0, 130, 110, 56, 100, 92, 94};
    for (wxListCtrl* list : {dialog->GetControllerList(), dialog->GetAuxiliaryList()}) {
        ASSERT_EQ(list->GetColumnCount(), 7);
        for (int i = 0; i < 7; ++i) {
            wxListItem column;
            column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
            ASSERT_TRUE(list->GetColumn(i, column));
            EXPECT_EQ(column.GetText(), titles[i]);
            // Wider where the font needs it for the texts to show whole.
            if (i == 0)
                EXPECT_EQ(list->GetColumnWidth(i), 0);
            else
                EXPECT_GE(list->GetColumnWidth(i), widths[i]) << i;
        }
    }
    // Each filter text stays disabled until its checkbox is ticked.
    for (const CameraListState* state : {&dialog->GetControllerState(), &dialog->GetAuxiliaryState()}) {
        EXPECT_FALSE(state->ipFilterText->IsEnabled());
        EXPECT_FALSE(state->modelFilterText->IsEnabled());
        EXPECT_FALSE(state->macFilterText->IsEnabled());
    }
    // Role 1 is the controller list and role 2 the auxiliary list. Each list judges a camera's
    // role against its own.
    EXPECT_EQ(dialog->GetControllerState().role, 1);
    EXPECT_EQ(dialog->GetAuxiliaryState().role, 2);
    // The snapshot control starts at the size of the default picture.
    EXPECT_EQ(dialog->GetDefaultPicture().GetSize(), dialog->GetControllerSnapshot()->GetSize());
    // Building the dialog does not start the search; showing it does.
    EXPECT_EQ(search.starts, 0);
}

// Of these records only the first is accepted. A repeated MAC is dropped even at a new address,
// and the three records whose firmware differs from the default are refused, including one that
// differs only in letter case.
TEST_F(SelectCameraTest, FoundCamerasAreListedOnceAndOnlyWhenAccepted)
{
    SendFound(*dialog, FoundRecord("127.0.0.5", 1));
    SendFound(*dialog, FoundRecord("127.0.0.5", 1));
    SendFound(*dialog, FoundRecord("127.0.0.9", 1));  // same MAC, new address: ignored
    SendFound(*dialog, FoundRecord("127.0.0.6", 2, "FE8180-ACME-0102"));
    SendFound(*dialog, FoundRecord("127.0.0.7", 3, "NVR-HLVN-0102"));
    SendFound(*dialog, FoundRecord("127.0.0.8", 4, "FE8180-hlvn-0102"));
    ASSERT_EQ(dialog->GetEntries().size(), 1u);
    // Exactly one info request is made, for the accepted camera, when its row is added.
    ASSERT_EQ(search.requests.size(), 1u);
    EXPECT_EQ(search.requests[0], dialog->GetEntries()[0]);
    for (wxListCtrl* list : {dialog->GetControllerList(), dialog->GetAuxiliaryList()}) {
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(list->GetItemText(0, 0), GetEntryKey(dialog->GetEntries()[0]));
        EXPECT_EQ(list->GetItemText(0, 1), "00-02-D1-00-00-01");
        EXPECT_EQ(list->GetItemText(0, 2), "127.0.0.5");
        EXPECT_EQ(list->GetItemText(0, 3), "FE8180");
        // The firmware column shows the text after the last dash of "FE8180-HLVN-0102".
        EXPECT_EQ(list->GetItemText(0, 5), "0102");
        EXPECT_EQ(list->GetItemText(0, 6), "Waiting for connecting");
    }
}

// Walks one camera's row through status, camera and snapshot results, then sends results for an
// entry the dialog never listed.
TEST_F(SelectCameraTest, ResultsChangeTheRowsAndAStaleResultIsFreed)
{
    SendFound(*dialog, FoundRecord("127.0.0.5", 1));
    CameraEntry* entry = dialog->GetEntries()[0];
    wxListCtrl* ctrlList = dialog->GetControllerList();
    wxListCtrl* auxList = dialog->GetAuxiliaryList();
    // A status of 0 moves the row from waiting to "Connecting".
    SendInfo(*dialog, entry, INFO_RESULT_STATUS, 0);
    EXPECT_EQ(ctrlList->GetItemText(0, 6), "Connecting");
    // This result code sets the entry's status to 2 and is shown as an authentication failure.
    SendInfo(*dialog, entry, INFO_RESULT_STATUS, static_cast<int32_t>(0x80090009));
    EXPECT_EQ(entry->status, 2);
    EXPECT_EQ(auxList->GetItemText(0, 6), "Authentication failed");
    // Another failure code is shown in hex inside the message.
    SendInfo(*dialog, entry, INFO_RESULT_STATUS, static_cast<int32_t>(0x80090008));
    EXPECT_EQ(ctrlList->GetItemText(0, 6), "Cannot connect to the camera. (80090008)");
    // The camera values set the status to 4 and keep the last failure code. The same role-2 camera
    // reads "Not controller" in one list and "Auxiliary" in the other.
    SendInfo(*dialog, entry, INFO_RESULT_CAMERA, reinterpret_cast<intptr_t>(ReadValues(2, "ptz-1")));
    EXPECT_EQ(entry->status, 4);
    EXPECT_EQ(entry->lastResult, static_cast<int32_t>(0x80090008));
    EXPECT_EQ(ctrlList->GetItemText(0, 6), "Not controller");
    EXPECT_EQ(auxList->GetItemText(0, 6), "Auxiliary");
    EXPECT_EQ(auxList->GetItemText(0, 4), "ptz-1");
    int32_t count = 0;
    void* bytes = JpegBytes(200, &count);
    // The JPEG is decoded into entry->snapshot, 64 pixels wide.
    SendInfo(*dialog, entry, INFO_RESULT_SNAPSHOT, reinterpret_cast<intptr_t>(bytes), count);
    ASSERT_NE(entry->snapshot, nullptr);
    EXPECT_TRUE(entry->snapshot->IsOk());
    EXPECT_EQ(entry->snapshot->GetWidth(), 64);
    // Junk bytes leave an empty picture; no bytes change nothing.
    void* junk = malloc(16);
    std::memset(junk, 0x5A, 16);
    // Undecodable bytes still replace the picture, leaving an image that is not OK.
    SendInfo(*dialog, entry, INFO_RESULT_SNAPSHOT, reinterpret_cast<intptr_t>(junk), 16);
    ASSERT_NE(entry->snapshot, nullptr);
    EXPECT_FALSE(entry->snapshot->IsOk());
    wxImage* kept = entry->snapshot;
    // Zero bytes keep the same picture object.
    SendInfo(*dialog, entry, INFO_RESULT_SNAPSHOT, 0, 0);
    EXPECT_EQ(entry->snapshot, kept);

    // Results for an entry that is not (or no longer) listed: freed, nothing
    // touched. The sanitizers' leak check sees the payloads go.
    CameraEntry gone;
    // The camera result for an unknown entry also carries a discovery record, which must be freed
    // together with the values.
    SendInfo(*dialog, &gone, INFO_RESULT_CAMERA,
             reinterpret_cast<intptr_t>(ReadValues(1, "x", FoundRecord("127.0.0.9", 9))));
    bytes = JpegBytes(10, &count);
    SendInfo(*dialog, &gone, INFO_RESULT_SNAPSHOT, reinterpret_cast<intptr_t>(bytes), count);
    SendInfo(*dialog, &gone, INFO_RESULT_STATUS, 0);
    // Nothing is written into the unknown entry, and no row is added for it.
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(gone.snapshot, nullptr);
    EXPECT_EQ(ctrlList->GetItemCount(), 1);
}

// A typed-in camera gets a row at once. Its MAC and model stay blank until the camera's values
// arrive.
TEST_F(SelectCameraTest, AManualCameraFillsItsMacInPlace)
{
    ASSERT_TRUE(dialog->AddManualCamera("127.000.000.010", 8080, "pw", false));
    CameraEntry* entry = dialog->GetEntries()[0];
    wxListCtrl* list = dialog->GetControllerList();
    EXPECT_EQ(list->GetItemText(0, 1), "");
    EXPECT_EQ(list->GetItemText(0, 2), "127.0.0.10");
    EXPECT_EQ(list->GetItemText(0, 3), "");
    SendInfo(*dialog, entry, INFO_RESULT_STATUS, static_cast<int32_t>(0x80090008));
    // For a typed-in camera, the same failure code reads "Cannot find" instead of the "Cannot
    // connect" a discovered camera gets.
    EXPECT_EQ(list->GetItemText(0, 6), "Cannot find the camera. (80090008)");
    SendInfo(*dialog, entry, INFO_RESULT_CAMERA,
             reinterpret_cast<intptr_t>(ReadValues(1, "fish", FoundRecord("127.0.0.10", 0x42))));
    // The discovery record in the values fills the existing row and adds no new one.
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 1), "00-02-D1-00-00-42");
    EXPECT_EQ(list->GetItemText(0, 3), "FE8180");
    EXPECT_EQ(list->GetItemText(0, 5), "0102");
    EXPECT_EQ(list->GetItemText(0, 6), "Controller");
}

// For HTTPS, the record keeps HTTP port 80 and the typed port becomes the HTTPS port. For HTTP,
// the typed port is the HTTP port. The user name is "root" in every case.
TEST_F(SelectCameraTest, ManualCamerasOverHttpAndHttps)
{
    struct Case {
        const char* ip;
        int port;
        bool https;
        const char* storedIp;
        uint16_t httpPort;
        int32_t httpsEnabled;
        int32_t httpsPort;
    };
    const Case cases[] = {
        {"127.0.0.2", 8080, false, "127.0.0.2", 8080, 0, 0},
        {"127.0.0.3", 8443, true, "127.0.0.3", 80, 1, 8443},
        {"010.001.002.003", 80, false, "10.1.2.3", 80, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dialog->AddManualCamera(c.ip, c.port, "secret", c.https));
        CameraEntry* entry = dialog->GetEntries().back();
        EXPECT_STREQ(entry->discoveryRecord->ipAddress, c.storedIp);
        EXPECT_EQ(entry->discoveryRecord->httpPort, c.httpPort) << c.ip;
        EXPECT_EQ(entry->httpsEnabled, c.httpsEnabled);
        EXPECT_EQ(entry->httpsPort, c.httpsPort);
        EXPECT_STREQ(entry->user, "root");
        EXPECT_STREQ(entry->password, "secret");
        EXPECT_EQ(search.requests.back(), entry);
    }
    // A part above 255 is refused, and no entry is added, so the count stays 3.
    EXPECT_FALSE(dialog->AddManualCamera("1.2.3.256", 80, "x", false));
    EXPECT_EQ(dialog->GetEntries().size(), 3u);
}

// Each case passes every earlier check and fails only its own. This shows the order:
// authentication for both cameras, then validity for both, then the same-camera check, then roles,
// then the auxiliary picture.
TEST_F(SelectCameraTest, OkChecksInOrder)
{
    CMessageBoxStandIn box;
    const int32_t refused = static_cast<int32_t>(0x80090009);
    struct Case {
        const char* name;
        int32_t controllerResult, auxiliaryResult;
        int32_t controllerRole, auxiliaryRole;
        bool sameCamera;
        bool pictures;
        const char* message;  // null: passes
    };
    const Case cases[] = {
        {"controller refused", refused, refused, 1, 2, false, true,
         "Authentication for connecting to the camera (127.0.0.11) is failed."},
        {"auxiliary refused", 5, refused, 1, 2, false, true,
         "Authentication for connecting to the camera (127.0.0.12) is failed."},
        {"controller invalid", 5, 6, 1, 2, false, true, "The camera (127.0.0.11) is invalid."},
        {"auxiliary invalid", 0, 6, 1, 2, false, true, "The camera (127.0.0.12) is invalid."},
        {"same camera", 0, 0, 1, 1, true, true, "You should select different cameras."},
        {"not controller", 0, 0, 2, 2, false, true, "The camera (127.0.0.11) is not a controller camera."},
        {"not auxiliary", 0, 0, 1, 1, false, true, "The camera (127.0.0.12) is not an auxiliary camera."},
        {"no picture", 0, 0, 1, 2, false, false, "The snapshot is stilling retrieving, please wait."},
        {"good", 0, 0, 1, 2, false, true, nullptr},
    };
    // These land in rows 0 and 1 of both lists.
    CameraEntry* controller = AddReadyCamera("127.0.0.11", 11, 1);
    CameraEntry* auxiliary = AddReadyCamera("127.0.0.12", 12, 2);
    // With nothing chosen, the message box shows the two-camera message with an OK button and the
    // caption "Select Camera".
    EXPECT_FALSE(dialog->ValidateSelection());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "You should select one controller camera and one auxiliary camera.");
    EXPECT_EQ(box.Calls()[0].caption, "Select Camera");
    EXPECT_EQ(box.Calls()[0].style, wxOK);
    // Choosing only the controller row still gives the same message.
    SelectRow(dialog->GetControllerList(), 0);
    EXPECT_FALSE(dialog->ValidateSelection());
    EXPECT_EQ(box.Calls().back().message,
              "You should select one controller camera and one auxiliary camera.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t calls = box.Calls().size();
        // The same-camera case selects row 0 in the auxiliary list, so both lists point at one
        // entry.
        SelectRow(dialog->GetAuxiliaryList(), c.sameCamera ? 0 : 1);
        ASSERT_EQ(dialog->GetAuxiliaryRow(), c.sameCamera ? 0 : 1);
        controller->lastResult = c.controllerResult;
        auxiliary->lastResult = c.auxiliaryResult;
        controller->role = c.controllerRole;
        auxiliary->role = c.auxiliaryRole;
        // While the picture is detached, the unique_ptr owns it. It is freed if an ASSERT ends the
        // test early, and handed back otherwise.
        std::unique_ptr<wxImage> saved(c.pictures ? nullptr : auxiliary->snapshot);
        if (!c.pictures)
            auxiliary->snapshot = nullptr;
        EXPECT_EQ(dialog->ValidateSelection(), c.message == nullptr);
        if (c.message != nullptr) {
            ASSERT_EQ(box.Calls().size(), calls + 1);
            EXPECT_EQ(box.Calls().back().message, c.message);
        } else {
            EXPECT_EQ(box.Calls().size(), calls);
        }
        // The chosen entries are kept whatever the checks after them say.
        EXPECT_EQ(dialog->GetChosenController(), controller);
        EXPECT_EQ(dialog->GetChosenAuxiliary(), c.sameCamera ? controller : auxiliary);
        if (!c.pictures)
            auxiliary->snapshot = saved.release();
    }
    CameraEntry* takenController = nullptr;
    CameraEntry* takenAuxiliary = nullptr;
    // The hand-over gives the test both entries and empties the dialog's list of entries.
    dialog->GetSelectedCameras(&takenController, &takenAuxiliary);
    EXPECT_EQ(takenController, controller);
    EXPECT_EQ(takenAuxiliary, auxiliary);
    EXPECT_TRUE(dialog->GetEntries().empty());
    // Ours now; the dialog frees only what it still lists.
    AddReadyCamera("127.0.0.13", 13, 1);
    dialog.reset();
    EXPECT_EQ(search.infoStops, 1);
    EXPECT_EQ(takenController->role, 1);
    FreeCameraEntry(takenController);
    FreeCameraEntry(takenAuxiliary);
}

// Two typed-in cameras at one address get two entries and two rows. Choosing one in each list
// still fails the same-camera check.
TEST_F(SelectCameraTest, TheSameAddressTwiceGivesTwoRowsThatCannotBothBeChosen)
{
    CMessageBoxStandIn box;
    ASSERT_TRUE(dialog->AddManualCamera("127.0.0.20", 80, "pw", false));
    ASSERT_TRUE(dialog->AddManualCamera("127.0.0.20", 80, "pw", false));
    ASSERT_EQ(dialog->GetControllerList()->GetItemCount(), 2);
    SelectRow(dialog->GetControllerList(), 0);
    SelectRow(dialog->GetAuxiliaryList(), 1);
    EXPECT_FALSE(dialog->ValidateSelection());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "You should select different cameras.");
}

// Each list keeps its own sort direction per column, and a first click sorts the two lists in
// opposite directions.
TEST_F(SelectCameraTest, FirstColumnClicksSortTheListsInOppositeDirections)
{
    for (const char* ip : {"192.168.0.1", "10.0.0.10", "10.0.0.2"})
        ASSERT_TRUE(dialog->AddManualCamera(ip, 80, "", false));
    wxListCtrl* ctrlList = dialog->GetControllerList();
    wxListCtrl* auxList = dialog->GetAuxiliaryList();
    // In arrival order, row 1 holds 10.0.0.10.
    SelectRow(ctrlList, 1);  // 10.0.0.10
    ClickColumn(ctrlList, 2);
    EXPECT_EQ(Column(ctrlList, 2), Texts({"10.0.0.2", "10.0.0.10", "192.168.0.1"}));
    // The selection follows its camera.
    EXPECT_EQ(dialog->GetControllerRow(), 1);
    EXPECT_EQ(ctrlList->GetItemText(dialog->GetControllerRow(), 2), "10.0.0.10");
    // The first click on the auxiliary list sorts its IP column in descending order.
    ClickColumn(auxList, 2);
    EXPECT_EQ(Column(auxList, 2), Texts({"192.168.0.1", "10.0.0.10", "10.0.0.2"}));
    // A second click on the same column reverses that list's order.
    ClickColumn(ctrlList, 2);
    EXPECT_EQ(Column(ctrlList, 2), Texts({"192.168.0.1", "10.0.0.10", "10.0.0.2"}));
    // Texts compare by character codes.
    ClickColumn(ctrlList, 0);
    std::vector<wxString> keys = Column(ctrlList, 0);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    // The next direction outlives the dialog.
    dialog.reset();
    // The flags were cleared only at SetUp. Both IP columns have already been clicked (the
    // controller's twice, the auxiliary's once), so the next click on each sorts in ascending
    // order.
    dialog = std::make_unique<CDlg_SelectCamera>(&search);
    for (const char* ip : {"192.168.0.1", "10.0.0.10", "10.0.0.2"})
        ASSERT_TRUE(dialog->AddManualCamera(ip, 80, "", false));
    ClickColumn(dialog->GetControllerList(), 2);
    EXPECT_EQ(Column(dialog->GetControllerList(), 2), Texts({"10.0.0.2", "10.0.0.10", "192.168.0.1"}));
    ClickColumn(dialog->GetAuxiliaryList(), 2);
    EXPECT_EQ(Column(dialog->GetAuxiliaryList(), 2), Texts({"10.0.0.2", "10.0.0.10", "192.168.0.1"}));
}

// Two ready cameras, with MACs ending 0x1F and 0x20, and one typed-in camera that has no MAC and
// no role.
TEST_F(SelectCameraTest, FiltersRebuildTheirListOnly)
{
    AddReadyCamera("127.0.0.31", 31, 1);
    AddReadyCamera("127.0.0.32", 32, 2);
    ASSERT_TRUE(dialog->AddManualCamera("127.1.0.33", 80, "", false));
    const CameraListState& ctrl = dialog->GetControllerState();
    const CameraListState& aux = dialog->GetAuxiliaryState();
    ClickColumn(ctrl.list, 2);
    ClickColumn(ctrl.list, 2);  // descending: 127.1.0.33 first
    SelectRow(ctrl.list, 0);
    // The role filter keeps only role-1 cameras. Rebuilding the list clears the controller
    // selection to -1 and leaves the auxiliary list whole.
    Check(ctrl.roleFilterBox, true);
    EXPECT_EQ(Column(ctrl.list, 2), Texts({"127.0.0.31"}));
    EXPECT_EQ(dialog->GetControllerRow(), -1);
    EXPECT_EQ(aux.list->GetItemCount(), 3);
    Check(ctrl.roleFilterBox, false);
    // Rebuilt in the order the cameras came: the sort is gone.
    EXPECT_EQ(Column(ctrl.list, 2), Texts({"127.0.0.31", "127.0.0.32", "127.1.0.33"}));

    Check(aux.ipFilterBox, true);
    EXPECT_TRUE(aux.ipFilterText->IsEnabled());
    // SetValue sends a text event, so the filter applies at once. "127.0" keeps two addresses,
    // while "0.0" keeps none even though it occurs inside them, so only a match at the start of
    // the address counts.
    aux.ipFilterText->SetValue("127.0");
    EXPECT_EQ(Column(aux.list, 2), Texts({"127.0.0.31", "127.0.0.32"}));
    aux.ipFilterText->SetValue("0.0");
    EXPECT_EQ(aux.list->GetItemCount(), 0);
    Check(aux.ipFilterBox, false);
    EXPECT_FALSE(aux.ipFilterText->IsEnabled());
    EXPECT_EQ(aux.list->GetItemCount(), 3);
    Check(aux.macFilterBox, true);
    // The lower-case prefix matches only "00-02-D1-00-00-20", the camera with MAC ending 0x20.
    // "...1F" and the blank MAC of the typed-in camera drop out.
    aux.macFilterText->SetValue("00-02-d1-00-00-2");
    EXPECT_EQ(Column(aux.list, 2), Texts({"127.0.0.32"}));
    EXPECT_EQ(ctrl.list->GetItemCount(), 3);
}

// Dragging the edge of column 0 is vetoed, so the hidden key column keeps its zero width. The
// other columns allow it.
TEST_F(SelectCameraTest, TheKeyColumnCannotBeResized)
{
    for (wxListCtrl* list : {dialog->GetControllerList(), dialog->GetAuxiliaryList()}) {
        for (int column : {0, 1, 6}) {
            wxListEvent drag(wxEVT_LIST_COL_BEGIN_DRAG, list->GetId());
            drag.SetColumn(column);
            drag.SetEventObject(list);
            list->ProcessWindowEvent(drag);
            // IsAllowed reads the veto the dialog's drag handler left on the event.
            EXPECT_EQ(drag.IsAllowed(), column != 0) << column;
        }
    }
}

// Apply uses the list selected last and needs both a user name and a password. Apply to all
// reaches every entry.
TEST_F(SelectCameraTest, ApplyUsesTheListClickedLast)
{
    CameraEntry* first = AddReadyCamera("127.0.0.41", 41, 1);
    CameraEntry* second = AddReadyCamera("127.0.0.42", 42, 2);
    wxTextCtrl* user = wxDynamicCast(dialog->FindWindow(XRCID("rcTextCtrl_Username")), wxTextCtrl);
    wxTextCtrl* password = wxDynamicCast(dialog->FindWindow(XRCID("rcTextCtrl_Password")), wxTextCtrl);
    wxWindow* apply = dialog->FindWindow(XRCID("rcButton_Apply"));
    wxWindow* applyToAll = dialog->FindWindow(XRCID("rcButton_ApplyToAll"));
    ASSERT_TRUE(user && password && apply && applyToAll);
    size_t requests = search.requests.size();
    // With no row selected and nothing typed, Apply sends no request.
    Click(apply);  // nothing selected, nothing typed
    EXPECT_EQ(search.requests.size(), requests);
    // The controller list is clicked last, so Apply uses its row 0, which is the first camera.
    SelectRow(dialog->GetAuxiliaryList(), 1);
    SelectRow(dialog->GetControllerList(), 0);
    user->SetValue("admin");
    // A user name without a password sends no request, for Apply or for Apply to all.
    Click(apply);  // no password
    Click(applyToAll);
    EXPECT_EQ(search.requests.size(), requests);
    // The password is stored as UTF-8 bytes.
    password->SetValue(wxString::FromUTF8("p\xC3\xA4ss"));
    Click(apply);
    ASSERT_EQ(search.requests.size(), requests + 1);
    EXPECT_EQ(search.requests.back(), first);
    EXPECT_STREQ(first->user, "admin");
    EXPECT_STREQ(first->password, "p\xC3\xA4ss");
    EXPECT_STREQ(second->password, "");
    // The first camera's row reads waiting in both lists, while its entry status stays 4.
    EXPECT_EQ(dialog->GetControllerList()->GetItemText(0, 6), "Waiting for connecting");
    EXPECT_EQ(dialog->GetAuxiliaryList()->GetItemText(0, 6), "Waiting for connecting");
    EXPECT_EQ(dialog->GetAuxiliaryList()->GetItemText(1, 6), "Auxiliary");
    EXPECT_EQ(first->status, 4);  // only the cell says waiting

    // Apply to all reaches hidden rows too.
    Check(dialog->GetControllerState().roleFilterBox, true);
    ASSERT_EQ(dialog->GetControllerList()->GetItemCount(), 1);
    password->SetValue("other");
    Click(applyToAll);
    ASSERT_EQ(search.requests.size(), requests + 3);
    EXPECT_STREQ(second->password, "other");
    EXPECT_EQ(dialog->GetAuxiliaryList()->GetItemText(1, 6), "Waiting for connecting");
}

// Refresh stops discovery and the search, then waits for the stop event before clearing everything
// and searching again.
TEST_F(SelectCameraTest, RefreshStopsRefusesToEndAndStartsAgain)
{
    CMessageBoxStandIn box;
    AddReadyCamera("127.0.0.51", 51, 1);
    AddReadyCamera("127.0.0.52", 52, 2);
    SelectRow(dialog->GetControllerList(), 0);
    SelectRow(dialog->GetAuxiliaryList(), 1);
    wxWindow* refresh = dialog->FindWindow(XRCID("rcBmpBtn_Refresh"));
    ASSERT_NE(refresh, nullptr);
    // A result already queued is handled before the stopper starts.
    SendFound(*dialog, FoundRecord("127.0.0.53", 53));
    // This status result is queued before the click. The refresh handles it first, so the new
    // entry's status becomes 1.
    auto* queued = new CamInfoResult{INFO_RESULT_STATUS, 0, 0};
    ASSERT_TRUE(PostEventWithValue(dialog.get(), EVT_CAMERA_INFO, dialog->GetEntries().back(),
                                   reinterpret_cast<long>(queued)));
    // The dialog passes itself as the stop handler, shows progress and disables itself until the
    // stop event arrives.
    Click(refresh);
    EXPECT_EQ(search.discoveryStops, 1);
    EXPECT_EQ(search.searchStops, 1);
    EXPECT_EQ(search.stopHandler, dialog.get());
    EXPECT_EQ(dialog->GetEntries().back()->status, 1);
    ASSERT_TRUE(dialog->IsStopping());
    EXPECT_TRUE(dialog->GetSearchProgress()->IsShown());
    EXPECT_FALSE(dialog->IsEnabled());
    // A click while stopping is ignored, so no second stop call is made.
    Click(refresh);  // does nothing until the search runs again
    EXPECT_EQ(search.searchStops, 1);
    // OK, Cancel and the close box wait for the stopper.
    Click(dialog->FindWindow(XRCID("rcButton_OK")));
    Click(dialog->FindWindow(XRCID("rcButton_Cancel")));
    EXPECT_FALSE(dialog->Close());
    EXPECT_TRUE(box.Calls().empty());

    // The stop event clears entries, rows and both selections, then starts the search again with
    // the dialog as handler.
    ASSERT_TRUE(PostEvent(search.stopHandler, EVT_CAMERA_SEARCH_STOPPED));
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsStopping(); }));
    EXPECT_TRUE(dialog->IsEnabled());
    EXPECT_TRUE(dialog->GetEntries().empty());
    EXPECT_EQ(dialog->GetControllerList()->GetItemCount(), 0);
    EXPECT_EQ(dialog->GetAuxiliaryList()->GetItemCount(), 0);
    EXPECT_EQ(dialog->GetControllerRow(), -1);
    EXPECT_EQ(dialog->GetAuxiliaryRow(), -1);
    EXPECT_EQ(search.starts, 1);
    EXPECT_EQ(search.handler, dialog.get());
    // A second refresh works the same way once the search is running again.
    Click(refresh);
    EXPECT_EQ(search.searchStops, 2);
    ASSERT_TRUE(PostEvent(search.stopHandler, EVT_CAMERA_SEARCH_STOPPED));
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsStopping(); }));
    EXPECT_EQ(search.starts, 2);
}

// A refusal to stop leaves the dialog enabled and keeps its rows.
TEST_F(SelectCameraTest, AStopperThatCannotStartSaysSoAndTheSearchGoesOn)
{
    CMessageBoxStandIn box;
    AddReadyCamera("127.0.0.51", 51, 1);
    wxWindow* refresh = dialog->FindWindow(XRCID("rcBmpBtn_Refresh"));
    ASSERT_NE(refresh, nullptr);
    CEndStopping unstuck{dialog.get()};
    search.stopperStarts = false;
    // The refusal shows one message box with caption "Search Camera" and an OK button.
    Click(refresh);
    EXPECT_EQ(search.searchStops, 1);
    EXPECT_FALSE(dialog->IsStopping());
    EXPECT_TRUE(dialog->IsEnabled());
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].style, wxOK);
    EXPECT_EQ(box.Calls()[0].caption, "Search Camera");
    EXPECT_EQ(box.Calls()[0].message, "Search camera failed (80000002).");
    // The closed discovery starts again; the rows stay.
    EXPECT_EQ(search.discoveryStops, 1);
    EXPECT_EQ(search.starts, 1);
    EXPECT_EQ(search.handler, dialog.get());
    EXPECT_EQ(dialog->GetEntries().size(), 1u);
    EXPECT_EQ(dialog->GetControllerList()->GetItemCount(), 1);
    // Refresh can be tried again.
    search.stopperStarts = true;
    Click(refresh);
    EXPECT_EQ(search.searchStops, 2);
    ASSERT_TRUE(dialog->IsStopping());
    ASSERT_TRUE(PostEvent(search.stopHandler, EVT_CAMERA_SEARCH_STOPPED));
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsStopping(); }));
    EXPECT_EQ(search.starts, 2);
}

// A repeated show must not start a second search. Events still queued when the dialog closes must
// be freed by its destructor.
TEST_F(SelectCameraTest, TheSearchStartsOnceAndQueuedPayloadsAreFreedAtTheEnd)
{
    // CallAfter runs once ShowModal's event loop is running.
    wxTheApp->CallAfter([this] {
        // GTK may show the dialog again (a hide and show by the window manager).
        wxShowEvent again(dialog->GetId(), true);
        again.SetEventObject(dialog.get());
        dialog->ProcessWindowEvent(again);
        PumpEvents(3);
        // Posted after the last flush would have run: the destructor handles it.
        SendFound(*dialog, FoundRecord("127.0.0.61", 61));
        auto* late =
            new CamInfoResult{INFO_RESULT_CAMERA, reinterpret_cast<intptr_t>(ReadValues(1, "late")), 0};
        PostEventWithValue(dialog.get(), EVT_CAMERA_INFO, dialog->GetEntries().back(),
                           reinterpret_cast<long>(late));
        PostEventWithData(dialog.get(), EVT_CAMERA_FOUND, FoundRecord("127.0.0.62", 62));
        Click(dialog->FindWindow(XRCID("rcButton_Cancel")));
    });
    // Cancel ends ShowModal with wxID_CANCEL.
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    EXPECT_EQ(search.starts, 1);
    dialog.reset();
    // The destructor stops discovery and camera information once each.
    EXPECT_EQ(search.discoveryStops, 1);
    EXPECT_EQ(search.infoStops, 1);
}

// A selected camera's picture is scaled to the default picture's size. A camera without a picture
// shows the default picture.
TEST_F(SelectCameraTest, SelectingARowShowsItsSnapshotAtTheDefaultSize)
{
    AddReadyCamera("127.0.0.71", 71, 1);
    ASSERT_TRUE(dialog->AddManualCamera("127.0.0.72", 80, "", false));
    SelectRow(dialog->GetAuxiliaryList(), 0);
    wxBitmap shown = dialog->GetAuxiliarySnapshot()->GetBitmap();
    ASSERT_TRUE(shown.IsOk());
    EXPECT_EQ(shown.GetSize(), dialog->GetDefaultPicture().GetSize());
    wxImage pixels = shown.ConvertToImage();
    int red = pixels.GetRed(shown.GetWidth() / 2, shown.GetHeight() / 2);
    // The red value is 71 * 20 % 256 = 140. JPEG is lossy, so a tolerance of 12 is allowed.
    EXPECT_NEAR(red, 71 * 20 % 256, 12);
    EXPECT_NEAR(pixels.GetBlue(10, 10), 200, 12);
    // A camera without a picture shows the default one.
    SelectRow(dialog->GetAuxiliaryList(), 1);
    // Row 1 is the typed-in camera, which has no picture yet.
    wxImage empty = dialog->GetAuxiliarySnapshot()->GetBitmap().ConvertToImage();
    const wxImage& expected = dialog->GetDefaultPicture();
    EXPECT_EQ(empty.GetRed(5, 5), expected.GetRed(5, 5));
    EXPECT_EQ(empty.GetGreen(100, 100), expected.GetGreen(100, 100));
}

// On a screen too narrow for both lists with every column the dialog stays on
// the screen, and the lists scroll sideways instead.
TEST_F(SelectCameraTest, OnAScreenTooNarrowForTheColumnsTheDialogStaysOnTheScreen)
{
    // The display size, taken as a rectangle at the origin, is the area the dialog must stay
    // inside.
    wxRect screen(wxGetDisplaySize());
    int columns = 0;
    for (int column = 0; column < CDlg_SelectCamera::COLUMN_COUNT; ++column)
        columns += dialog->GetControllerList()->GetColumnWidth(column);
    // The test only means something if the two lists together, with every column at full width,
    // are wider than the screen.
    ASSERT_LT(screen.width, 2 * columns) << "the screen has room for both lists";
    dialog->Show();
    // The dialog's position is only read once the window server has placed the window.
    ASSERT_TRUE(PumpUntil([&] { return ServerHasWindowAt(dialog->GetScreenRect()); }));
    EXPECT_TRUE(screen.Contains(dialog->GetScreenRect()))
        << "the dialog at " << dialog->GetScreenRect().x << "," << dialog->GetScreenRect().y << " "
        << dialog->GetSize().x << "x" << dialog->GetSize().y << " leaves the screen";
    for (wxListCtrl* list : {dialog->GetControllerList(), dialog->GetAuxiliaryList()}) {
        // Each list shows less than the width of its columns and can still scroll sideways to
        // reach the rest.
        EXPECT_LT(list->GetTargetWindow()->GetClientSize().x, columns);
        EXPECT_GT(list->GetScrollRange(wxHORIZONTAL), list->GetScrollThumb(wxHORIZONTAL))
            << "the list cannot scroll to its last columns";
    }
    dialog->Hide();
}

// ---- The add-camera dialog.

class AddCameraTest : public SelectCameraTest {};

// The add dialog checks the typed address before each Add and keeps its fields afterwards.
TEST_F(AddCameraTest, AddValidatesTheAddressAndHandsEachCameraOver)
{
    CDlg_AddCamera add(dialog.get());
    // The close button carries wxID_CANCEL, and Add is the default button.
    EXPECT_EQ(add.GetCloseButton()->GetId(), wxID_CANCEL);
    EXPECT_EQ(add.GetDefaultItem(), add.GetAddButton());
    EXPECT_FALSE(add.GetInfoText()->IsShown());
    struct Case {
        const char* ip;
        const char* info;  // null: added
    };
    // Empty input, a part above 255, three parts, and leading or trailing spaces are refused. The
    // same address added twice gives two entries.
    const Case cases[] = {
        {"", "The \"IP\" field cannot be empty."},
        {"256.1.1.1", "The IP is invalid."},
        {"1.2.3", "The IP is invalid."},
        {" 127.0.0.1", "The IP is invalid."},
        {"127.0.0.1 ", "The IP is invalid."},
        {"127.0.0.81", nullptr},
        {"127.0.0.81", nullptr},
    };
    size_t added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        add.GetIpField()->SetValue(c.ip);
        // Focus is moved away first, so the later check shows that a refusal puts focus back in
        // the IP field.
        add.GetPasswordField()->SetFocus();
        Click(add.GetAddButton());
        if (c.info != nullptr) {
            EXPECT_TRUE(add.GetInfoText()->IsShown());
            EXPECT_TRUE(add.GetInfoBitmap()->IsShown());
            EXPECT_EQ(add.GetInfoText()->GetLabel(), c.info);
            // The toolkit moves the focus when it gets to it.
            EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == add.GetIpField(); }));
        } else {
            ++added;
            EXPECT_FALSE(add.GetInfoText()->IsShown());
            EXPECT_FALSE(add.GetInfoBitmap()->IsShown());
            EXPECT_EQ(add.GetIpField()->GetValue(), c.ip);  // the fields stay
        }
        // The entry count grows only on a successful Add.
        EXPECT_EQ(dialog->GetEntries().size(), added);
    }
}

// Choosing a protocol sets the matching default port. A port typed after that is kept.
TEST_F(AddCameraTest, TheProtocolSetsItsPortAndATypedPortStays)
{
    CDlg_AddCamera add(dialog.get());
    wxComboBox* protocol = add.GetProtocolBox();
    // SetSelection alone sends no event, so the combobox event is sent by hand.
    auto choose = [&](int item) {
        protocol->SetSelection(item);
        wxCommandEvent selected(wxEVT_COMBOBOX, protocol->GetId());
        selected.SetInt(item);
        selected.SetEventObject(protocol);
        protocol->ProcessWindowEvent(selected);
    };
    ASSERT_EQ(protocol->FindString("HTTPS", true), 1);
    choose(1);
    EXPECT_TRUE(add.IsHttps());
    // HTTPS sets the port field to 443, and HTTP sets it to 80.
    EXPECT_EQ(add.GetPortField()->GetValue(), 443);
    choose(0);
    EXPECT_FALSE(add.IsHttps());
    EXPECT_EQ(add.GetPortField()->GetValue(), 80);
    choose(1);
    // With HTTPS chosen, the typed 8443 becomes the HTTPS port while the record keeps HTTP port
    // 80.
    add.GetPortField()->SetValue(8443);
    add.GetIpField()->SetValue("127.0.0.91");
    add.GetPasswordField()->SetValue("pw");
    Click(add.GetAddButton());
    ASSERT_EQ(dialog->GetEntries().size(), 1u);
    CameraEntry* entry = dialog->GetEntries()[0];
    EXPECT_EQ(entry->httpsEnabled, 1);
    EXPECT_EQ(entry->httpsPort, 8443);
    EXPECT_EQ(entry->discoveryRecord->httpPort, 80);
    EXPECT_STREQ(entry->password, "pw");
    // No item chosen: a plain HTTP camera.
    protocol->SetSelection(wxNOT_FOUND);
    EXPECT_FALSE(add.IsHttps());
    add.GetPortField()->SetValue(8081);
    Click(add.GetAddButton());
    ASSERT_EQ(dialog->GetEntries().size(), 2u);
    EXPECT_EQ(dialog->GetEntries()[1]->httpsEnabled, 0);
    EXPECT_EQ(dialog->GetEntries()[1]->discoveryRecord->httpPort, 8081);
}

TEST_F(AddCameraTest, TheAddButtonOfTheSelectionOpensItAndCloseEndsIt)
{
    // The add dialog may not be the active window, so the top-level windows are also searched for
    // it.
    wxTheApp->CallAfter([] {
        auto* add = dynamic_cast<CDlg_AddCamera*>(wxGetActiveWindow());
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* candidate = dynamic_cast<CDlg_AddCamera*>(w))
                add = candidate;
        }
        ASSERT_NE(add, nullptr);
        // No password is typed, and the camera is still added.
        add->GetIpField()->SetValue("127.0.0.95");
        Click(add->GetAddButton());
        // The close button carries wxID_CANCEL: the toolkit's cancel ends it.
        Click(add->GetCloseButton());
    });
    // The button opens the add dialog modally. The click returns only after the close button ends
    // that dialog, so the new entry is already listed.
    Click(dialog->FindWindow(XRCID("rcBmpBtn_AddCameras")));
    ASSERT_EQ(dialog->GetEntries().size(), 1u);
    EXPECT_STREQ(dialog->GetEntries()[0]->discoveryRecord->ipAddress, "127.0.0.95");
}

}  // namespace
