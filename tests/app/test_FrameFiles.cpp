// Calibration files through the real main window: Save, Save as and the
// close question with the real file dialog, and Open against camsim cameras
// found again by MAC, switched off, or holding a broken file.
#include "CamSimProcess.h"
#include "GuiTest.h"
#include "Loopback.h"
#include "RecordingHandler.h"

#include "CalibrationFile.h"
#include "DetachedWorker.h"
#include "Dlg_Authentication.h"
#include "FileDialogDriver.h"
#include "FileOpener.h"
#include "Frame_Quillmap.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SupportHeap.h"
#include "SysUtility.h"
#include "ViewPixels.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" int32_t ScoutelStandIn_SetTargets(const char* targets);

namespace {

std::string ReadAll(const wxString& path)
{
    // Binary mode keeps the files' \r\n line ends, which the byte comparisons below look for. A
    // file that cannot be opened reads as an empty string, which is what the
    // ASSERT_FALSE(before.empty()) checks rely on.
    std::ifstream in(path.ToStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const wxString& path, const std::string& bytes)
{
    // Binary mode writes the bytes exactly as given, and an existing file is truncated first. The
    // tests use this to plant files in front of the dialog and the opener.
    std::ofstream out(path.ToStdString(), std::ios::binary);
    out << bytes;
}

// The controller's MAC (kMacA) and the auxiliary's (kMacB). SelectCameras pairs them in that
// order, and the Save As test looks for their text forms in the written file.
const uint8_t kMacA[6] = {0x00, 0x02, 0xD1, 0x10, 0x20, 0x30};
const uint8_t kMacB[6] = {0x00, 0x02, 0xD1, 0x10, 0x20, 0x31};

// A camera as a selection leaves it: record, picture with some texture.
CameraEntry* MakeCamera(const char* ip, uint16_t port, const uint8_t (&mac)[6], int width, int height)
{
    // The entry gets a discovery record for the given address, the six MAC bytes and a picture.
    // Each channel is a function of x and y, truncated to a byte by the cast. For example, x = 40
    // gives red 280, which is stored as 24.
    CameraEntry* entry = NewCameraEntry();
    entry->discoveryRecord = NewDiscoveryRecordForAddress(ip, port);
    memcpy(entry->discoveryRecord->mac, mac, 6);
    entry->snapshot = new wxImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            entry->snapshot->SetRGB(x, y, static_cast<unsigned char>(x * 7),
                                    static_cast<unsigned char>(y * 5),
                                    static_cast<unsigned char>((x ^ y) & 0xff));
        }
    }
    return entry;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced. When `from` is absent, the text comes back unchanged,
    // so a file whose address was not found is written as it was.
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string PointsText(const std::vector<std::pair<int, int>>& points)
{
    // IDs count from 1 in list order. For example, {(10, 12)} gives "<Point
    // ID='1'>\r\n<X>10</X>\r\n<Y>12</Y>\r\n</Point>\r\n", and an empty list gives an empty string.
    std::string s;
    for (size_t i = 0; i < points.size(); ++i) {
        s += "<Point ID='" + std::to_string(i + 1) + "'>\r\n<X>" + std::to_string(points[i].first) +
             "</X>\r\n<Y>" + std::to_string(points[i].second) + "</Y>\r\n</Point>\r\n";
    }
    return s;
}

std::string CameraText(int type, const std::string& ip, int port, const std::string& mac,
                       const std::vector<std::pair<int, int>>& points)
{
    // Builds one Camera element with its IP, Port, MAC and Points, each line ending in \r\n. Type
    // 0 is used for the controller and 1 for the auxiliary throughout these tests.
    return "<Camera Type='" + std::to_string(type) + "'>\r\n<IP>" + ip + "</IP>\r\n<Port>" +
           std::to_string(port) + "</Port>\r\n<MAC>" + mac + "</MAC>\r\n<Points>\r\n" + PointsText(points) +
           "</Points>\r\n</Camera>\r\n";
}

// Every test gets a fresh temporary folder, the loaded layout and a shown main window.
// Table-driven tests call TearDown and then SetUp to start each case anew. The frame is held
// through a wxWeakRef, so it reads as null once the window is destroyed, and the close checks rely
// on that.
class FrameFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        // CreateTempFileName makes a file with a unique name. That file is removed and a folder is
        // made in its place, and the trailing "/" lets file names be appended directly.
        folder = wxFileName::CreateTempFileName("quillmap-files");
        wxRemoveFile(folder);
        ASSERT_TRUE(wxFileName::Mkdir(folder));
        folder += "/";
        NewFrame();
    }
    void TearDown() override
    {
        // Destroy only schedules the deletion. The pump waits both for the weak reference to clear
        // and for every opener to end, before the layout, search targets, simulator and folder are
        // let go in that order.
        if (frame)
            frame->Destroy();
        // An opener ends on the GUI thread some time after its report, or
        // after its frame abandoned it.
        EXPECT_TRUE(PumpUntil([this] { return !frame && CFileOpener::GetLiveCount() == 0; }))
            << CFileOpener::GetLiveCount() << " opener(s) left";
        layout.reset();
        ScoutelStandIn_SetTargets(nullptr);
        sim.reset();
        wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    }
    // Cameras on loopback that the search, and so the opener, finds.
    void StartCamsim(std::vector<std::string> cameras)
    {
        // Each string describes one simulated camera. Once the simulator runs, the search is aimed
        // at its loopback discovery port, so the opener finds these cameras and no others.
        sim = std::make_unique<CamSimProcess>(std::move(cameras));
        ASSERT_TRUE(sim->ok());
        ASSERT_EQ(ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(sim->DiscoveryPort())).c_str()),
                  0);
    }
    void NewFrame()
    {
        frame = new CFrame_Quillmap;
        // Pumping after Show lets the window's first layout and paint events run before a test
        // acts on it.
        frame->Show(true);
        PumpEvents();
    }
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame.get());
        frame->ProcessWindowEvent(event);
    }
    void SelectCameras()
    {
        frame->ShowCameras(MakeCamera("127.0.0.1", 80, kMacA, 64, 48),
                           MakeCamera("127.0.0.1", 81, kMacB, 64, 48));
        PumpEvents();
    }
    void AddPair(int x, int y)
    {
        // Reproduces a user edit: the work is marked changed, the redo history is dropped and one
        // pair is added. The auxiliary point sits (3, 4) from the controller's, so AddPair(800,
        // 600) writes 800,600 and 803,604, as the reopen test checks.
        frame->MarkChanged();
        frame->GetCtrl()->GetModel()->ClearRedo();
        frame->GetCtrl()->GetModel()->AddPointPair(x, y, x + 3, y + 4);
        frame->UpdateUi();
    }
    std::vector<std::pair<int, int>> Points(int camera)
    {
        std::vector<std::pair<int, int>> out;
        // Camera 0 reads the controller's list and any other value the auxiliary's, in list order.
        CPointList* list =
            camera == 0 ? frame->GetCtrl()->GetControllerPoints() : frame->GetCtrl()->GetAuxiliaryPoints();
        for (const PointRecord* p : *list)
            out.emplace_back(p->x, p->y);
        return out;
    }
    // Open through the menu or tool and the dialog; true once it has ended.
    bool OpenThroughDialog(const wxString& path, int command = CFrame_Quillmap::ID_OPEN)
    {
        // The driver answers the next file dialog with this path. A false result means either that
        // no dialog was shown, or that the opening had not ended when PumpUntil gave up.
        CFileDialogDriver driver(path);
        Command(command);
        if (!driver.Answered())
            return false;
        return PumpUntil([this] { return !frame->IsOpeningFile(); });
    }

    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
    std::unique_ptr<CamSimProcess> sim;
    wxString folder;
};

// Save of unnamed work falls through to Save As. The chosen name "first" gets ".clf" added on
// disk, while the frame keeps the name without it. No message box appears, and Save is disabled
// once nothing is unsaved.
TEST_F(FrameFilesTest, SaveAsWritesTheFileTheDialogNamedAndMarksItSaved)
{
    SelectCameras();
    AddPair(10, 12);
    AddPair(30, 20);
    ASSERT_TRUE(frame->HasUnsavedChanges());
    CMessageBoxStandIn box;
    {
        CFileDialogDriver driver(folder + "first");
        Command(CFrame_Quillmap::ID_SAVE);  // the work has no name yet: Save asks
        ASSERT_TRUE(driver.Answered());
        EXPECT_EQ(driver.Title(), "Save As");
        EXPECT_TRUE(driver.Style() & wxFD_OVERWRITE_PROMPT);
    }
    EXPECT_TRUE(box.Calls().empty());
    std::string bytes = ReadAll(folder + "first.clf");
    // The document starts at the root element with a CR LF, and no XML declaration comes before
    // it.
    EXPECT_EQ(bytes.compare(0, 19, "<CalibrationFile>\r\n"), 0);
    EXPECT_NE(bytes.find("<MAC>0002D1102030</MAC>\r\n<Points>\r\n<Point ID='1'>\r\n<X>10</X>\r\n<Y>12</Y>"),
              std::string::npos);
    EXPECT_NE(bytes.find("<Port>81</Port>\r\n<MAC>0002D1102031</MAC>"), std::string::npos);
    EXPECT_FALSE(frame->HasUnsavedChanges());
    EXPECT_TRUE(frame->IsFileNamed());
    EXPECT_EQ(frame->GetFileName(), "first");
    EXPECT_EQ(frame->GetTitle(), "first - Vellumark");
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(CFrame_Quillmap::ID_SAVE));

    // Save as starts where the file is, with its name; only a trailing ".clf"
    // comes off, so "a.clf.clf" is the file written.
    {
        CFileDialogDriver driver(folder + "a.clf.clf");
        Command(CFrame_Quillmap::ID_SAVE_AS);
        ASSERT_TRUE(driver.Answered());
        EXPECT_EQ(driver.ShownName(), "first.clf");
        EXPECT_EQ(driver.ShownFolder(), folder);
    }
    EXPECT_TRUE(wxFileName::FileExists(folder + "a.clf.clf"));
    EXPECT_FALSE(wxFileName::FileExists(folder + "a.clf"));
    EXPECT_EQ(frame->GetFileName(), "a.clf");
}

TEST_F(FrameFilesTest, SplitFilePathRemovesOnlyATrailingClf)
{
    struct Case {
        const char* chosen;
        const char* name;
    } cases[] = {{"A.CLF", "A.CLF"}, {"a.clf.clf", "a.clf"}, {"x.clfy.clf", "x.clfy"},
                 {"plain", "plain"}, {"b.clf", "b"},         {".clf", ""}};
    for (const Case& c : cases) {
        wxString folder, name;
        CFrame_Quillmap::SplitFilePath("/tmp/work", c.chosen, &folder, &name);
        EXPECT_EQ(name, c.name) << c.chosen;
        // The folder always ends in one separator. The root folder "/" stays "/" rather than
        // becoming "//".
        EXPECT_EQ(folder, "/tmp/work/");
    }
    wxString folder, name;
    CFrame_Quillmap::SplitFilePath("/", "x.clf", &folder, &name);
    EXPECT_EQ(folder, "/");
}

// One row of the close question's decision table. `edit` makes an unsaved change; `named` first
// saves the work as "named.clf"; `answer` is given to the question box. `result` is what
// AskSaveChanges must return, `asked` whether the question appears, and `savedAfter` whether the
// work is saved afterwards.
struct AskCase {
    const char* name;
    bool edit;
    bool named;
    int answer;
    const char* dialogPath;  // null: no dialog expected; "": cancel it
    int result;
    bool asked;
    bool savedAfter;
};

TEST_F(FrameFilesTest, AskSaveChangesDecisionTable)
{
    // The box style is wxOK|wxNO|wxCANCEL, so wxID_OK stands for Yes. With no changes nothing is
    // asked and the result is wxID_OK. Yes on unnamed work goes through the Save As dialog, and
    // cancelling that dialog turns the result into wxID_CANCEL.
    const AskCase cases[] = {
        {"no changes", false, false, wxID_OK, nullptr, wxID_OK, false, true},
        {"No", true, false, wxID_NO, nullptr, wxID_NO, true, false},
        {"Cancel", true, false, wxID_CANCEL, nullptr, wxID_CANCEL, true, false},
        {"Yes, unnamed, dialog cancelled", true, false, wxID_OK, "", wxID_CANCEL, true, false},
        {"Yes, unnamed, saved as", true, false, wxID_OK, "asked", wxID_OK, true, true},
        {"Yes, named", true, true, wxID_OK, nullptr, wxID_OK, true, true},
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SelectCameras();
        if (c.named) {
            AddPair(5, 5);
            CFileDialogDriver driver(folder + "named");
            Command(CFrame_Quillmap::ID_SAVE_AS);
            ASSERT_FALSE(frame->HasUnsavedChanges());
        }
        if (c.edit)
            AddPair(20, 20);
        CMessageBoxStandIn box(c.answer);
        std::unique_ptr<CFileDialogDriver> driver;
        if (c.dialogPath != nullptr)
            driver = std::make_unique<CFileDialogDriver>(*c.dialogPath ? folder + c.dialogPath : "");
        EXPECT_EQ(frame->AskSaveChanges(), c.result);
        ASSERT_EQ(box.Calls().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(box.Calls()[0].style, wxOK | wxNO | wxCANCEL);
            EXPECT_EQ(box.Calls()[0].caption, "Save");
            // Named work quotes its full path with ".clf"; unnamed work quotes an empty name.
            EXPECT_EQ(box.Calls()[0].message,
                      c.named ? "Save file \"" + folder + "named.clf\" ?" : wxString("Save file \"\" ?"));
        }
        if (driver) {
            EXPECT_TRUE(driver->Answered());
        }
        // Work is left unsaved only when an edit was made and the answer did not save it.
        EXPECT_EQ(frame->HasUnsavedChanges(), !c.savedAfter && c.edit);
        if (std::string(c.name) == "Yes, unnamed, saved as") {
            EXPECT_TRUE(wxFileName::FileExists(folder + "asked.clf"));
        }
        if (std::string(c.name) == "No") {
            wxArrayString files;
            // No writes nothing: the folder holds no file at all.
            EXPECT_EQ(wxDir::GetAllFiles(folder, &files), 0u);
        }
    }
}

// A name typed without ".clf" whose ".clf" file exists: Save As, Save of
// unnamed work and Yes to the close's question each ask about that file
// before it is replaced. No keeps it and the work as they were; Yes
// replaces it.
TEST_F(FrameFilesTest, ANameWithoutClfIsAskedAboutTheFileItWritesOnEveryRoad)
{
    // Command 0 means the window's own close, which asks about unsaved work before Save As runs.
    // The other two roads go straight to the dialog.
    struct Road {
        const char* name;
        int command;  // 0: the window's close
    } roads[] = {{"Save As", CFrame_Quillmap::ID_SAVE_AS},
                 {"Save of unnamed work", CFrame_Quillmap::TOOL_SAVE},
                 {"Yes to the close's question", 0}};
    for (const Road& road : roads) {
        for (bool replace : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (replace ? ", Yes" : ", No"));
            TearDown();
            SetUp();
            SelectCameras();
            AddPair(10, 12);
            const wxString over = folder + "over.clf";
            WriteAll(over, "the file before");
            const wxString title = frame->GetTitle();
            CMessageBoxStandIn box;
            // Answers are given in order: on the close road, the first wxID_OK says Yes to saving,
            // and the last answer goes to the question about replacing the existing file.
            std::vector<int> answers;
            if (road.command == 0)
                answers.push_back(wxID_OK);  // Save the changes
            answers.push_back(replace ? wxID_OK : wxID_NO);
            box.SetAnswers(answers);
            {
                CFileDialogDriver driver(folder + "over");
                if (road.command == 0)
                    frame->Close();
                else
                    Command(road.command);
                EXPECT_TRUE(driver.Answered());
            }
            PumpEvents();
            // One box per queued answer. The last box is the replace question, with only OK and
            // No.
            ASSERT_EQ(box.Calls().size(), answers.size());
            const CMessageBoxStandIn::Call& asked = box.Calls().back();
            EXPECT_EQ(asked.caption, "Save As");
            EXPECT_EQ(asked.style, wxOK | wxNO);
            // The folder is quoted without its trailing "/", so the "/" added in SetUp is cut off
            // here.
            EXPECT_EQ(asked.message,
                      "A file named \"over.clf\" already exists. Do you want to replace it?\n"
                      "The file already exists in \"" +
                          folder.substr(0, folder.size() - 1) +
                          "\". Replacing it will overwrite its contents.");
            wxArrayString files;
            wxDir::GetAllFiles(folder, &files);
            // Either way, over.clf is the only file in the folder: neither the name without ".clf"
            // nor any temporary file is left.
            EXPECT_EQ(files.size(), 1u);
            if (!replace) {
                EXPECT_EQ(ReadAll(over), "the file before");
                ASSERT_TRUE(frame);
                EXPECT_TRUE(frame->HasUnsavedChanges());
                EXPECT_FALSE(frame->IsFileNamed());
                EXPECT_EQ(frame->GetTitle(), title);
                continue;
            }
            EXPECT_NE(ReadAll(over).find("<X>10</X>\r\n<Y>12</Y>"), std::string::npos);
            if (road.command == 0) {
                // After Yes on the close road, the save succeeded and the window is gone.
                EXPECT_FALSE(frame);
            } else {
                EXPECT_FALSE(frame->HasUnsavedChanges());
                EXPECT_EQ(frame->GetFileName(), "over");
            }
        }
    }
}

TEST_F(FrameFilesTest, CloseQuestionYesSavesThroughSaveAsThenCloses)
{
    SelectCameras();
    // Unnamed work closed with Yes: the Save As dialog names the file, the work is written there,
    // and only then is the window destroyed.
    AddPair(11, 13);
    CMessageBoxStandIn box(wxID_OK);
    {
        CFileDialogDriver driver(folder + "closing");
        frame->Close();
        EXPECT_TRUE(driver.Answered());
    }
    PumpEvents();
    EXPECT_FALSE(frame);
    EXPECT_NE(ReadAll(folder + "closing.clf").find("<X>11</X>\r\n<Y>13</Y>"), std::string::npos);
}

TEST_F(FrameFilesTest, AFailedSaveSaysSoAndKeepsTheWorkUnsavedAndOpen)
{
    SelectCameras();
    AddPair(10, 10);
    {
        CFileDialogDriver driver(folder + "kept");
        Command(CFrame_Quillmap::ID_SAVE_AS);
    }
    // A good save comes first, so there is a known file whose bytes and name must survive the
    // failed save below.
    std::string before = ReadAll(folder + "kept.clf");
    ASSERT_FALSE(before.empty());
    AddPair(40, 40);
    // x.clf is a folder, so the finished temporary file cannot take its place.
    ASSERT_TRUE(wxFileName::Mkdir(folder + "x.clf"));
    WriteAll(folder + "x.clf/inside", "keep");
    {
        CFileDialogDriver driver(folder + "x");
        CMessageBoxStandIn box;
        Command(CFrame_Quillmap::ID_SAVE_AS);
        ASSERT_TRUE(driver.Answered());
        // One box, captioned "Save", names the full path with ".clf" added. The folder in the way
        // is untouched, and the frame keeps the name of the file it really wrote.
        ASSERT_EQ(box.Calls().size(), 1u);
        EXPECT_EQ(box.Calls()[0].caption, "Save");
        EXPECT_EQ(box.Calls()[0].message, "Cannot save the file \"" + folder + "x.clf\".");
    }
    EXPECT_EQ(ReadAll(folder + "x.clf/inside"), "keep");
    wxArrayString files;
    // wxDIR_FILES lists only files and does not go into x.clf, so its "inside" file is not
    // counted.
    wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES);
    EXPECT_EQ(files.size(), 1u);  // kept.clf only: no temporary file stays
    EXPECT_TRUE(frame->HasUnsavedChanges());
    EXPECT_EQ(frame->GetFileName(), "kept");  // the name of the file that was really written
    EXPECT_EQ(ReadAll(folder + "kept.clf"), before);

    // The close question's Yes with a failed save keeps the window open.
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    CMessageBoxStandIn box(wxID_OK);
    frame->Close();
    PumpEvents();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->HasUnsavedChanges());
    EXPECT_EQ(box.Calls().size(), 2u);  // the question, then the failure
    ASSERT_TRUE(wxFileName::Mkdir(folder));
}

// Work whose file could not be opened again is not saved over the good one.
TEST_F(FrameFilesTest, SaveRefusesWorkItsFileCouldNotOpenAgain)
{
    // good.clf is saved with the real address. Each case then corrupts only the controller's
    // record, expects Save to refuse with a "Cannot save" box, and expects good.clf's bytes to be
    // left as they were.
    SelectCameras();
    AddPair(10, 10);
    {
        CFileDialogDriver driver(folder + "good");
        Command(CFrame_Quillmap::ID_SAVE_AS);
        ASSERT_TRUE(driver.Answered());
    }
    const std::string before = ReadAll(folder + "good.clf");
    ASSERT_FALSE(before.empty());
    DiscoveryRecord* record = frame->GetControllerCamera()->discoveryRecord;
    // A copy of the whole record by value, written back after each case, so every case starts from
    // the real address.
    const DiscoveryRecord kept = *record;
    struct Case {
        const char* name;
        const char* ip;
        uint16_t port;
    } cases[] = {{"port 0", "127.0.0.1", 0}, {"empty IP", "", 80}, {"leading zeros", "192.168.000.010", 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is bounded by the size of the record's IP field.
        SysUtility_Strncpy(record->ipAddress, c.ip, sizeof(record->ipAddress));
        record->httpPort = c.port;
        // A new edit makes the work unsaved, so TOOL_SAVE really tries to write.
        AddPair(40, 40);
        CMessageBoxStandIn box;
        Command(CFrame_Quillmap::TOOL_SAVE);
        ASSERT_EQ(box.Calls().size(), 1u);
        EXPECT_EQ(box.Calls()[0].caption, "Save");
        EXPECT_EQ(box.Calls()[0].message, "Cannot save the file \"" + folder + "good.clf\".");
        EXPECT_EQ(ReadAll(folder + "good.clf"), before);
        EXPECT_TRUE(frame->HasUnsavedChanges());
        *record = kept;
    }
    wxArrayString files;
    wxDir::GetAllFiles(folder, &files);
    EXPECT_EQ(files.size(), 1u);  // good.clf only
}

// The cameras of the open tests: no login, so the opening needs no prompt.
class OpenTest : public FrameFilesTest {
protected:
    // The base SetUp runs first, for the folder and the frame. Then the two no-login cameras
    // start, and the auxiliary one gives a panorama.
    void SetUp() override
    {
        FrameFilesTest::SetUp();
        StartCamsim(std::vector<std::string>{"role=controller,name=ctrl,auth=none",
                                             "role=auxiliary,name=aux,auth=none,panorama=1"});
    }
    std::string FileFor(const std::vector<std::pair<int, int>>& c, const std::vector<std::pair<int, int>>& a,
                        const std::string& controllerMac = "")
    {
        // Builds a complete file for the running simulator's two cameras, with snapshot pan and
        // tilt and a snapshot mode. A non-empty controllerMac replaces the controller's real MAC,
        // so the search by MAC fails for it.
        const CamSimCamera& ctrl = sim->Camera("ctrl");
        const CamSimCamera& aux = sim->Camera("aux");
        return "<CalibrationFile>\r\n" +
               CameraText(0, ctrl.ip, ctrl.http, controllerMac.empty() ? ctrl.mac : controllerMac, c) +
               CameraText(1, aux.ip, aux.http, aux.mac, a) +
               "<PointForGetSnapshot>\r\n<PanAngle>10.000000</PanAngle>\r\n<TiltAngle>-20.000000</"
               "TiltAngle>\r\n"
               "</PointForGetSnapshot>\r\n<GetSnapshotMode>1</GetSnapshotMode>\r\n</CalibrationFile>\r\n";
    }
};

TEST_F(OpenTest, SaveCloseAndReopenBringsBackTheCamerasAndPoints)
{
    const std::vector<std::pair<int, int>> c = {{100, 120}, {400, 300}};
    const std::vector<std::pair<int, int>> a = {{50, 60}, {200, 150}};
    WriteAll(folder + "work.clf", FileFor(c, a));
    CMessageBoxStandIn box;
    // The file is opened with nothing unsaved, so no question comes first, and no failure box may
    // appear either.
    ASSERT_TRUE(OpenThroughDialog(folder + "work.clf"));
    ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    ASSERT_NE(frame->GetControllerCamera(), nullptr);
    // Found by MAC: the discovery's record, with the camera's firmware text.
    EXPECT_EQ(FormatMac(frame->GetControllerCamera()->discoveryRecord->mac, 0), sim->Camera("ctrl").mac);
    EXPECT_EQ(FormatMac(frame->GetAuxiliaryCamera()->discoveryRecord->mac, 0), sim->Camera("aux").mac);
    // A non-zero first character shows the firmware text was filled in from the found camera.
    EXPECT_NE(frame->GetControllerCamera()->discoveryRecord->firmwareVersion[0], 0);
    ASSERT_NE(frame->GetControllerCamera()->snapshot, nullptr);
    ASSERT_NE(frame->GetAuxiliaryCamera()->snapshot, nullptr);
    EXPECT_EQ(Points(0), c);
    EXPECT_EQ(Points(1), a);
    EXPECT_FALSE(frame->HasUnsavedChanges());
    EXPECT_EQ(frame->GetTitle(), "work - Vellumark");
    EXPECT_EQ(frame->GetEditMode(), EDIT_MODE_ADD);

    // Ctrl+S on the named work, then a close whose question saves.
    AddPair(700, 500);
    Command(CFrame_Quillmap::TOOL_SAVE);
    EXPECT_FALSE(frame->HasUnsavedChanges());
    AddPair(800, 600);
    std::vector<std::pair<int, int>> saved0 = Points(0);
    std::vector<std::pair<int, int>> saved1 = Points(1);
    box.SetAnswer(wxID_OK);
    frame->Close();
    PumpEvents();
    ASSERT_FALSE(frame);
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "Save file \"" + folder + "work.clf\" ?");
    std::string bytes = ReadAll(folder + "work.clf");
    EXPECT_NE(bytes.find("<Point ID='4'>\r\n<X>800</X>\r\n<Y>600</Y>"), std::string::npos);
    EXPECT_NE(bytes.find("<Point ID='4'>\r\n<X>803</X>\r\n<Y>604</Y>"), std::string::npos);

    NewFrame();
    // The new frame opens through the tool button this time. The box count stays at 1, so the
    // reopening showed no message.
    ASSERT_TRUE(OpenThroughDialog(folder + "work.clf", CFrame_Quillmap::TOOL_OPEN));
    ASSERT_EQ(box.Calls().size(), 1u);
    ASSERT_NE(frame->GetControllerCamera(), nullptr);
    EXPECT_EQ(FormatMac(frame->GetControllerCamera()->discoveryRecord->mac, 0), sim->Camera("ctrl").mac);
    EXPECT_EQ(Points(0), saved0);
    EXPECT_EQ(Points(1), saved1);
}

TEST_F(OpenTest, BrokenOrForeignFilesLeaveTheOpenWorkAsItWas)
{
    SelectCameras();
    AddPair(10, 10);
    CameraEntry* controller = frame->GetControllerCamera();
    std::string tooMany = "<CalibrationFile>\r\n";
    // 257 pairs per camera, a count this file is expected to be refused for.
    std::vector<std::pair<int, int>> many(257, {1, 1});
    tooMany += CameraText(0, "127.0.0.1", 80, "0002D1102030", many) +
               CameraText(1, "127.0.0.1", 81, "0002D1102031", many) + "</CalibrationFile>\r\n";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"foreign.clf", "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>\n"},
        {"truncated.clf", FileFor({{1, 2}}, {{3, 4}}).substr(0, 200)},
        {"many.clf", tooMany},
        {"types.clf",
         FileFor({{1, 2}}, {{3, 4}}).replace(FileFor({{1, 2}}, {{3, 4}}).find("Type='1'"), 8, "Type='0'")},
        // Cut to its 15 characters it would read as 127.100.100.100.
        {"longip.clf", Replaced(FileFor({{1, 2}}, {{3, 4}}), "<IP>" + sim->Camera("ctrl").ip + "</IP>",
                                "<IP>127.100.100.1001</IP>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(folder + c.name, c.text);
        // No to the unsaved-work question lets the open go ahead while the work stays unsaved. The
        // failure must then leave the old cameras, points, changed state and absence of a progress
        // window untouched.
        CMessageBoxStandIn box(wxID_NO);  // keep the work unsaved, open the file
        ASSERT_TRUE(OpenThroughDialog(folder + c.name));
        ASSERT_EQ(box.Calls().size(), 2u);  // the unsaved work's question, then the failure
        EXPECT_EQ(box.Calls()[1].caption, "Open Calibration File");
        EXPECT_TRUE(box.Calls()[1].message.StartsWith(
            "The file is not a valid calibration file.\nReturn code : 8035"))
            << box.Calls()[1].message;
        EXPECT_EQ(frame->GetControllerCamera(), controller);
        EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{10, 10}}));
        EXPECT_TRUE(frame->HasUnsavedChanges());
        EXPECT_EQ(frame->GetProgress(), nullptr);
    }
}

// A chosen file whose name does not end in ".clf" would be read as one file
// and saved as another: it is refused by its name, and the file beside it
// with ".clf" added is not read in its place.
TEST_F(OpenTest, AChosenFileNotEndingInClfIsRefusedByItsOwnName)
{
    SelectCameras();
    AddPair(10, 10);
    CameraEntry* controller = frame->GetControllerCamera();
    // The two files hold different points, so reading either one would show. The request counts
    // taken next prove that no camera was contacted.
    WriteAll(folder + "notes.txt", FileFor({{1, 2}}, {{3, 4}}));
    WriteAll(folder + "notes.txt.clf", FileFor({{5, 6}}, {{7, 8}}));
    const int requests = sim->CountRequests("ctrl", "/") + sim->CountRequests("aux", "/");
    CMessageBoxStandIn box(wxID_NO);  // keep the work unsaved, open the file
    ASSERT_TRUE(OpenThroughDialog(folder + "notes.txt"));
    ASSERT_EQ(box.Calls().size(), 2u);  // the unsaved work's question, then the refusal
    EXPECT_EQ(box.Calls()[1].caption, "Open Calibration File");
    EXPECT_EQ(box.Calls()[1].message, "Cannot open the file \"" + folder +
                                          "notes.txt\".\nThe name of a calibration file ends in \".clf\".");
    EXPECT_EQ(frame->GetControllerCamera(), controller);
    EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{10, 10}}));
    EXPECT_TRUE(frame->HasUnsavedChanges());
    EXPECT_FALSE(frame->IsFileNamed());
    EXPECT_EQ(frame->GetProgress(), nullptr);
    EXPECT_EQ(sim->CountRequests("ctrl", "/") + sim->CountRequests("aux", "/"), requests);
}

TEST_F(OpenTest, ASwitchedOffCameraGivesTheFallbackAddressThenTheMessage)
{
    const std::string ip = "127.0.0.1";
    // The controller's MAC answers nowhere, and its address is a port nobody serves. The opener
    // searches for at least FILE_OPENER_FIND_WAIT_MS, then tries the address and reports the
    // failed connection with the file's IP.
    int port = UnusedPort();
    std::string text = FileFor({{1, 2}}, {{3, 4}});
    // The controller: a MAC no camera answers to, at an address nobody serves.
    std::string ctrl =
        CameraText(0, sim->Camera("ctrl").ip, sim->Camera("ctrl").http, sim->Camera("ctrl").mac, {{1, 2}});
    text.replace(text.find(ctrl), ctrl.size(), CameraText(0, ip, port, "0002D1FFFFFF", {{1, 2}}));
    WriteAll(folder + "off.clf", text);
    CMessageBoxStandIn box;
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(OpenThroughDialog(folder + "off.clf"));
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(FILE_OPENER_FIND_WAIT_MS));
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_TRUE(box.Calls()[0].message.StartsWith("Cannot connect to the camera. (127.0.0.1)\n"))
        << box.Calls()[0].message;
    EXPECT_TRUE(box.Calls()[0].message.Contains("Return code : 8")) << box.Calls()[0].message;
    EXPECT_EQ(frame->GetControllerCamera(), nullptr);
}

TEST_F(OpenTest, AnotherCameraAtTheFileAddressIsReported)
{
    // The controller's MAC in the file is nobody's; its address now answers
    // with another camera.
    std::string text = FileFor({{1, 2}}, {{3, 4}}, "0002D1EEEEEE");
    WriteAll(folder + "moved.clf", text);
    CMessageBoxStandIn box;
    ASSERT_TRUE(OpenThroughDialog(folder + "moved.clf"));
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_TRUE(box.Calls()[0].message.StartsWith("Another camera answers at the file's address. (" +
                                                  sim->Camera("ctrl").ip + ")\n"))
        << box.Calls()[0].message;
    EXPECT_EQ(frame->GetControllerCamera(), nullptr);
}

// Stands in for the login dialog: records each prompt, answers with the
// given user and password.
struct LoginStandIn {
    // Static members let a plain function pointer be installed as the credentials function. Each
    // call records its prompt, fills in user "root" and the current password, and answers OK.
    static std::vector<wxString> prompts;
    static const char* password;
    static int Answer(const wxString& message, const wxString&, ::CameraText& user, ::CameraText& typed)
    {
        prompts.push_back(message);
        // Both copies are bounded by the size of the ::CameraText buffer.
        SysUtility_Strncpy(user, "root", sizeof(::CameraText));
        SysUtility_Strncpy(typed, password, sizeof(::CameraText));
        return wxID_OK;
    }
};
std::vector<wxString> LoginStandIn::prompts;
const char* LoginStandIn::password = "camsim";

class LoginTest : public FrameFilesTest {
protected:
    void SetUp() override
    {
        FrameFilesTest::SetUp();
        StartCamsim(
            std::vector<std::string>{"role=controller,name=ctrl", "role=auxiliary,name=aux,panorama=1"});
        if (HasFatalFailure())
            return;
        LoginStandIn::prompts.clear();
        previous = SetCredentialsFunction(&LoginStandIn::Answer);
        const CamSimCamera& ctrl = sim->Camera("ctrl");
        const CamSimCamera& aux = sim->Camera("aux");
        WriteAll(folder + "login.clf",
                 "<CalibrationFile>\r\n" + CameraText(0, ctrl.ip, ctrl.http, ctrl.mac, {{5, 6}}) +
                     CameraText(1, aux.ip, aux.http, aux.mac, {{7, 8}}) + "</CalibrationFile>\r\n");
    }
    void TearDown() override
    {
        SetCredentialsFunction(previous);
        FrameFilesTest::TearDown();
    }
    CredentialsFunction previous = nullptr;
};

TEST_F(LoginTest, ARefusedLoginGivesThePromptAndTheFileIsReadAgain)
{
    LoginStandIn::password = "camsim";
    CMessageBoxStandIn box;
    ASSERT_TRUE(OpenThroughDialog(folder + "login.clf"));
    ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    // Even with the right password, each camera prompts once, controller first, and no message box
    // appears. The auxiliary entry keeps the typed password.
    ASSERT_EQ(LoginStandIn::prompts.size(), 2u);
    EXPECT_EQ(LoginStandIn::prompts[0], "Please enter the password for the controller camera.");
    EXPECT_EQ(LoginStandIn::prompts[1], "Please enter the password for the auxiliary camera.");
    ASSERT_NE(frame->GetAuxiliaryCamera(), nullptr);
    EXPECT_STREQ(frame->GetAuxiliaryCamera()->password, "camsim");
    EXPECT_EQ(FormatMac(frame->GetAuxiliaryCamera()->discoveryRecord->mac, 0), sim->Camera("aux").mac);
    EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{5, 6}}));
    EXPECT_EQ(Points(1), (std::vector<std::pair<int, int>>{{7, 8}}));
}

TEST_F(LoginTest, ThreeRefusedPasswordsEndTheOpening)
{
    LoginStandIn::password = "wrong";
    CMessageBoxStandIn box;
    ASSERT_TRUE(OpenThroughDialog(folder + "login.clf"));
    // Three wrong passwords for the controller end the opening: one box names the controller's
    // authentication, no controller is set, and the auxiliary is never asked.
    EXPECT_EQ(LoginStandIn::prompts.size(), 3u);
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_TRUE(box.Calls()[0].message.StartsWith("Authentication for controller camera"))
        << box.Calls()[0].message;
    EXPECT_EQ(frame->GetControllerCamera(), nullptr);
    EXPECT_FALSE(frame->IsOpeningFile());
}

// A close that cannot be refused (the session ends) while the opening runs:
// the opener lets go of the frame, which frees what it loaded so far. ASan
// sees any write to the gone frame or event posted to it, and any leak.
TEST_F(OpenTest, AForcedCloseWhileOpeningLeavesNothingBehind)
{
    // Only pumping lets the opening report, so it still runs at the close.
    struct Case {
        const char* name;
        // With controllerFound false, the controller's MAC is nobody's, so the close comes during
        // its search. With true, the test waits until the controller's slot has a discovery
        // record, and the auxiliary's unknown MAC keeps the search going.
        bool controllerFound;  // wait until found; the auxiliary's MAC is nobody's
    } cases[] = {{"while searching the controller", false}, {"while searching the auxiliary", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::string text = FileFor({{1, 2}}, {{3, 4}}, c.controllerFound ? "" : "0002D1FFFFFF");
        if (c.controllerFound) {
            const std::string& mac = sim->Camera("aux").mac;
            // 5 is the length of "<MAC>", so the tag and the whole old MAC are replaced together.
            text.replace(text.find("<MAC>" + mac), 5 + mac.size(), "<MAC>0002D1FFFFFF");
        }
        WriteAll(folder + "running.clf", text);
        CMessageBoxStandIn box;
        {
            CFileDialogDriver driver(folder + "running.clf");
            Command(CFrame_Quillmap::ID_OPEN);
            ASSERT_TRUE(driver.Answered());
        }
        ASSERT_TRUE(frame->IsOpeningFile());
        if (c.controllerFound) {
            ASSERT_TRUE(PumpUntil([this] {
                const CameraEntry* entry = frame->GetControllerLoadSlot().entry;
                return entry != nullptr && entry->discoveryRecord != nullptr;
            }));
        }
        ASSERT_TRUE(frame->IsOpeningFile());
        // An ordinary close is refused while the opening runs. Close(true) cannot be refused. Both
        // the window and the opener must then go, and no message box may have appeared.
        EXPECT_FALSE(frame->Close());  // the opening keeps an ordinary close off
        frame->Close(true);
        ASSERT_TRUE(PumpUntil([this] { return !frame; }));
        ASSERT_TRUE(PumpUntil([] { return CFileOpener::GetLiveCount() == 0; }));
        EXPECT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    }
}

// The system refuses one thread of an opening: one of the opener's five
// pool threads (the controller is read on thread 0, the auxiliary on 1), or
// the opener's own, started after them. The opening ends, with the message
// when it needs the missing thread; ASan sees a join of a thread that never
// ran when the opener goes.
TEST_F(OpenTest, AThreadTheSystemRefusesEndsTheOpeningWithAMessageOrNotAtAll)
{
    struct Case {
        const char* name;
        // RefuseThreadStartForTesting(n) lets n thread starts through and refuses the next one; -1
        // turns the refusal off.
        int refused;  // thread starts let through before the refused one
        bool opens;
    } cases[] = {
        {"the controller's pool thread", 0, false},
        {"the auxiliary's pool thread", 1, false},
        {"another pool thread", 3, true},
        {"the opener's own thread", 5, false},
    };
    struct CRefusalOff {
        // The destructor turns the refusal off even when an assertion returns from the test early.
        ~CRefusalOff() { RefuseThreadStartForTesting(-1); }
    } off;
    const std::vector<std::pair<int, int>> c = {{100, 120}};
    const std::vector<std::pair<int, int>> a = {{50, 60}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        WriteAll(folder + "work.clf", FileFor(c, a));
        SelectCameras();
        AddPair(10, 10);
        CameraEntry* before = frame->GetControllerCamera();
        CMessageBoxStandIn box(wxID_NO);  // keep the work unsaved, open the file
        RefuseThreadStartForTesting(test.refused);
        ASSERT_TRUE(OpenThroughDialog(folder + "work.clf"));
        RefuseThreadStartForTesting(-1);
        EXPECT_EQ(frame->GetProgress(), nullptr);
        EXPECT_TRUE(frame->IsEnabled());
        // When a thread the opening does not need is refused, only the unsaved-work question
        // appears and the file opens fully. Otherwise the out-of-memory box follows and the old
        // work stays.
        if (test.opens) {
            ASSERT_EQ(box.Calls().size(), 1u) << box.Calls().back().message;
            ASSERT_NE(frame->GetControllerCamera(), nullptr);
            EXPECT_EQ(FormatMac(frame->GetControllerCamera()->discoveryRecord->mac, 0),
                      sim->Camera("ctrl").mac);
            EXPECT_EQ(Points(0), c);
            EXPECT_EQ(Points(1), a);
        } else {
            ASSERT_EQ(box.Calls().size(), 2u);  // the unsaved work's question, then the failure
            EXPECT_EQ(box.Calls()[1].caption, "Open Calibration File");
            EXPECT_EQ(box.Calls()[1].message, "Not enough memory to open the file.\nReturn code : 80000002.");
            EXPECT_EQ(frame->GetControllerCamera(), before);
            EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{10, 10}}));
            EXPECT_TRUE(frame->HasUnsavedChanges());
        }
        ASSERT_TRUE(PumpUntil([] { return CFileOpener::GetLiveCount() == 0; }));
        // The window is still usable: the same file opens with every thread.
        box.SetAnswer(wxID_NO);
        ASSERT_TRUE(OpenThroughDialog(folder + "work.clf"));
        ASSERT_NE(frame->GetControllerCamera(), nullptr);
        EXPECT_EQ(Points(0), c);
    }
}

TEST_F(OpenTest, AMissingFileGivesTheNotFoundCodeAndContactsNoCamera)
{
    RecordingHandler handler;
    // The test builds and owns the entries and point lists the opener fills, and frees them once
    // the opener has gone.
    CameraPoints controller{NewCameraEntry(), new CPointList};
    CameraPoints auxiliary{NewCameraEntry(), new CPointList};
    auto* opener = new CFileOpener(&handler, &controller, &auxiliary, folder + "none.clf");
    ASSERT_TRUE(opener->Start());
    ASSERT_TRUE(handler.WaitForCount(1, 30));
    PostedEvent opened = handler.Events()[0];
    EXPECT_EQ(opened.type, EVT_FILE_OPENED);
    // The one event carries code 2 and extra 0. GetErrorText turns code 2 into the not-found text,
    // and neither camera is asked anything.
    EXPECT_EQ(ClientDataToCode(opened.clientData), 2);
    EXPECT_EQ(opened.extra, 0);
    EXPECT_EQ(CFileOpener::GetErrorText(2, controller.entry),
              "Cannot find the file.\nPlease check the file name and then try again.");
    // The opener goes on the GUI thread, after its one event.
    ASSERT_TRUE(PumpUntil([] { return CFileOpener::GetLiveCount() == 0; }));
    EXPECT_EQ(handler.Events().size(), 1u);
    EXPECT_EQ(sim->CountRequests("ctrl", "/"), 0);
    EXPECT_EQ(sim->CountRequests("aux", "/"), 0);
    FreeCameraEntry(controller.entry);
    FreeCameraEntry(auxiliary.entry);
    delete controller.points;
    delete auxiliary.points;
}

// A controller that answers everything but the picture: the opened work is
// shown whole, on a dark cell, never on the pictures of the work before.
class PicturelessOpenTest : public FrameFilesTest {
protected:
    void SetUp() override
    {
        FrameFilesTest::SetUp();
        // Both picture paths of the controller answer 404, while the auxiliary works normally.
        StartCamsim(std::vector<std::string>{
            "role=controller,name=ctrl,auth=none,fault=/cgi-bin/viewer/video.jpg:404,"
            "fault=/cgi-bin/video.jpg:404",
            "role=auxiliary,name=aux,auth=none,panorama=1"});
    }
    // Reads the label of a child window found by its layout name.
    wxString Label(const char* name) { return frame->FindWindow(name)->GetLabel(); }
};

TEST_F(PicturelessOpenTest, TheOpenedCamerasReplaceTheWorkOnScreen)
{
    // Work A: its own cameras, pictures and a point.
    frame->ShowCameras(MakeCamera("127.0.0.77", 80, kMacA, 64, 48),
                       MakeCamera("127.0.0.78", 81, kMacB, 64, 48));
    PumpEvents();
    AddPair(10, 12);
    const wxImage pictureA = frame->GetControllerPicture().Copy();
    ASSERT_EQ(Label("rcStaticText_ControllerIP"), "127.0.0.77");

    const CamSimCamera& ctrl = sim->Camera("ctrl");
    const CamSimCamera& aux = sim->Camera("aux");
    const std::vector<std::pair<int, int>> c = {{20, 30}, {40, 25}};
    const std::vector<std::pair<int, int>> a = {{50, 60}, {70, 35}};
    WriteAll(folder + "B.clf", "<CalibrationFile>\r\n" + CameraText(0, ctrl.ip, ctrl.http, ctrl.mac, c) +
                                   CameraText(1, aux.ip, aux.http, aux.mac, a) + "</CalibrationFile>\r\n");
    CMessageBoxStandIn box(wxID_NO);  // drop A's change
    ASSERT_TRUE(OpenThroughDialog(folder + "B.clf"));
    // No to the question about A is the only box: the missing picture is not reported as a
    // failure.
    ASSERT_EQ(box.Calls().size(), 1u) << box.Calls().back().message;  // only the question about A
    EXPECT_GT(sim->CountRequests("ctrl", "/cgi-bin/video.jpg"), 0);

    ASSERT_NE(frame->GetControllerCamera(), nullptr);
    EXPECT_EQ(FormatMac(frame->GetControllerCamera()->discoveryRecord->mac, 0), ctrl.mac);
    EXPECT_EQ(Label("rcStaticText_ControllerIP"), wxString(ctrl.ip));
    EXPECT_EQ(Label("rcStaticText_ControllerMAC"),
              FormatMac(frame->GetControllerCamera()->discoveryRecord->mac, 1));
    EXPECT_EQ(Label("rcStaticText_AuxiliaryIP"), wxString(aux.ip));
    EXPECT_EQ(Label("rcStaticText_AuxiliaryMAC"),
              FormatMac(frame->GetAuxiliaryCamera()->discoveryRecord->mac, 1));

    // The controller view shows a dark cell the size its picture would have
    // had, the auxiliary picture matched to it, and the file's points on it.
    const wxImage* panorama = frame->GetAuxiliaryCamera()->snapshot;
    ASSERT_NE(panorama, nullptr);
    // The controller cell is filled with the dark colour 38,42,50, at the auxiliary panorama's
    // size, and must differ from A's picture.
    wxImage dark(panorama->GetSize());
    dark.SetRGB(wxRect(panorama->GetSize()), 38, 42, 50);
    EXPECT_EQ(frame->GetControllerPicture().GetSize(), panorama->GetSize());
    CSnapshotCanvas* view = frame->GetControllerCanvas();
    ViewCheck shown = CompareView(view, dark);
    EXPECT_TRUE(shown.Good()) << shown;
    EXPECT_FALSE(CompareViewOnce(*view, pictureA).Good());
    ASSERT_EQ(view->GetPointMarkers().size(), 2u);
    for (CCalibratingPoint* marker : view->GetPointMarkers())
        EXPECT_TRUE(frame->GetCtrl()->GetControllerPoints()->Contains(marker->GetPoint()));
    shown = CompareView(frame->GetAuxiliaryCanvas(), frame->GetAuxiliaryPicture());
    EXPECT_TRUE(shown.Good()) << shown;
    EXPECT_EQ(Points(0), c);
    EXPECT_EQ(Points(1), a);

    // The work is whole: it saves to its file, naming the opened cameras.
    AddPair(90, 40);
    // Save writes to B.clf without a dialog and adds no box; the file names B's controller MAC and
    // holds the new pair.
    Command(CFrame_Quillmap::TOOL_SAVE);
    EXPECT_EQ(box.Calls().size(), 1u);
    EXPECT_FALSE(frame->HasUnsavedChanges());
    std::string bytes = ReadAll(folder + "B.clf");
    EXPECT_NE(bytes.find("<MAC>" + ctrl.mac + "</MAC>"), std::string::npos);
    EXPECT_NE(bytes.find("<X>90</X>\r\n<Y>40</Y>"), std::string::npos);
}

// Work saved against the cameras as they were, then reopened with a
// controller that answers everything but its picture: at 127.0.0.2 it still
// tells its resolutions, at 127.0.0.3 it does not.
class PicturelessScaleTest : public FrameFilesTest {
protected:
    void SetUp() override
    {
        FrameFilesTest::SetUp();
        // Both fault options make the two picture paths answer 500. "blind" keeps its resolution
        // list; "sizeless" is given the resolutions=CIF option, for which the test expects no size
        // to be known.
        const std::string noPicture = ",fault=/cgi-bin/viewer/video.jpg:500,fault=/cgi-bin/video.jpg:500";
        StartCamsim(std::vector<std::string>{
            "role=controller,name=ctrl,auth=none",
            "role=controller,name=blind,ip=127.0.0.2,auth=none" + noPicture,
            "role=controller,name=sizeless,ip=127.0.0.3,auth=none,resolutions=CIF" + noPicture,
            "role=auxiliary,name=aux,auth=none,panorama=1"});
    }
    // What the file says of one camera, to be moved to another.
    static std::string Address(const CamSimCamera& camera)
    {
        // The file's IP, Port and MAC lines for one camera. Replacing one camera's block with
        // another's moves the file's controller to that camera and leaves the rest of the file
        // unchanged.
        return "<IP>" + camera.ip + "</IP>\r\n<Port>" + std::to_string(camera.http) + "</Port>\r\n<MAC>" +
               camera.mac + "</MAC>";
    }
    // The Points elements of a file, in their order.
    static std::string PointElements(const std::string& bytes)
    {
        std::string out;
        // Each "<Points>" up to, but not including, its "</Points>" is appended with a "|" after
        // it, and the search goes on from that end. An unclosed element stops the loop. The
        // two-camera files here give two pieces.
        for (size_t at = bytes.find("<Points>"); at != std::string::npos; at = bytes.find("<Points>", at)) {
            size_t end = bytes.find("</Points>", at);
            if (end == std::string::npos)
                break;
            out += bytes.substr(at, end - at) + "|";
            at = end;
        }
        return out;
    }
    CSnapshotCanvas* CanvasOf(int camera)
    {
        return camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
    }
    const wxImage& PictureOf(int camera)
    {
        return camera == 0 ? frame->GetControllerPicture() : frame->GetAuxiliaryPicture();
    }
    wxString Label(const char* name) { return frame->FindWindow(name)->GetLabel(); }
    // Each marker of the view stands at its saved point times the view's
    // scale, inside the picture, and those in sight are drawn there.
    void ExpectMarkersAt(int camera, const std::vector<std::pair<int, int>>& saved, double scale)
    {
        CSnapshotCanvas* canvas = CanvasOf(camera);
        const wxImage& picture = PictureOf(camera);
        ASSERT_EQ(canvas->GetPointMarkers().size(), saved.size());
        std::vector<wxPoint> inSight;
        for (size_t i = 0; i < saved.size(); ++i) {
            const CCalibratingPoint* marker = canvas->GetPointMarkers()[i];
            // Positions are truncated to ints. The expected place is the saved point times the
            // scale, so with a scale of 1.0 the point 1500,1300 stands at 1500,1300.
            wxPoint at(static_cast<int>(marker->GetPosX()), static_cast<int>(marker->GetPosY()));
            wxPoint want(static_cast<int>(saved[i].first * scale), static_cast<int>(saved[i].second * scale));
            EXPECT_EQ(at, want) << "marker " << i + 1;
            EXPECT_TRUE(wxRect(picture.GetSize()).Contains(at)) << "marker " << i + 1 << " off the picture";
            // Window coordinates are picture coordinates minus the canvas origin. Only markers at
            // least 30 pixels inside the visible rectangle are checked on screen.
            wxPoint window(at.x - static_cast<int>(canvas->GetOriginX()),
                           at.y - static_cast<int>(canvas->GetOriginY()));
            if (VisibleRect(canvas).Deflate(30).Contains(window))
                inSight.push_back(window);
        }
        ASSERT_FALSE(inSight.empty());
        wxImage shot;
        wxPoint origin(static_cast<int>(canvas->GetOriginX()), static_cast<int>(canvas->GetOriginY()));
        auto drawn = [&](const wxPoint& w) {
            // The marker is looked for in red within a 15 x 15 box centred on its window position.
            return DrawnInRed(shot, picture, origin, wxRect(w.x - 7, w.y - 7, 15, 15));
        };
        // Each try repaints and grabs the window again until every in-sight marker is drawn. The
        // loop's result is not checked; the expectations after it report each marker that is still
        // missing.
        PumpUntil([&] {
            canvas->Update();
            shot = GrabWindow(canvas,
                              wxRect(wxPoint(0, 0), VisibleRect(canvas).GetBottomRight() + wxPoint(1, 1)));
            return std::all_of(inSight.begin(), inSight.end(), drawn);
        });
        for (const wxPoint& w : inSight)
            EXPECT_TRUE(drawn(w)) << "no marker drawn at window " << w.x << "," << w.y;
    }
};

TEST_F(PicturelessScaleTest, ThePointsStandWhereTheyWereSavedAndSaveAgainUnmoved)
{
    // Five pairs in the pixels of the 1920 x 1920 pictures, three of each
    // beyond the auxiliary camera's own 1024.
    const std::vector<std::pair<int, int>> c = {
        {150, 120}, {400, 300}, {1100, 500}, {1500, 1300}, {1800, 1700}};
    const std::vector<std::pair<int, int>> a = {
        {200, 160}, {520, 380}, {1200, 900}, {1400, 1500}, {1700, 1850}};
    const CamSimCamera& ctrl = sim->Camera("ctrl");
    const CamSimCamera& aux = sim->Camera("aux");
    WriteAll(folder + "work.clf",
             "<CalibrationFile>\r\n" + CameraText(0, ctrl.ip, ctrl.http, ctrl.mac, c) +
                 CameraText(1, aux.ip, aux.http, aux.mac, a) +
                 "<PointForGetSnapshot>\r\n<PanAngle>10.000000</PanAngle>\r\n<TiltAngle>"
                 "-20.000000</TiltAngle>\r\n</PointForGetSnapshot>\r\n<GetSnapshotMode>1<"
                 "/GetSnapshotMode>\r\n</CalibrationFile>\r\n");
    // The picture sizes the first opening made. The scale of the reopened views is measured
    // against them.
    wxSize made[2];
    {
        CMessageBoxStandIn box;
        ASSERT_TRUE(OpenThroughDialog(folder + "work.clf"));
        ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
        for (int camera : {0, 1})
            made[camera] = PictureOf(camera).GetSize();
        ASSERT_EQ(made[0], wxSize(1920, 1920));
        ASSERT_EQ(made[1], made[0]);
        Command(CFrame_Quillmap::TOOL_SAVE);
        ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    }
    const std::string saved = ReadAll(folder + "work.clf");
    ASSERT_NE(saved.find(Address(ctrl)), std::string::npos);
    ASSERT_NE(saved.find("PointForGetSnapshot"), std::string::npos);

    const struct Case {
        const char* controller;
        bool sizeKnown;
    } cases[] = {{"blind", true}, {"sizeless", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.controller);
        const wxString path = folder + k.controller + ".clf";
        // The saved file is copied with the controller's address moved to the named camera, so
        // only the controller changes between the cases.
        WriteAll(path, Replaced(saved, Address(ctrl), Address(sim->Camera(k.controller))));
        CMessageBoxStandIn box;
        ASSERT_TRUE(OpenThroughDialog(path));
        ASSERT_NE(frame->GetControllerCamera(), nullptr);
        ASSERT_EQ(FormatMac(frame->GetControllerCamera()->discoveryRecord->mac, 0),
                  sim->Camera(k.controller).mac);
        EXPECT_GT(sim->CountRequests(k.controller, "/cgi-bin/viewer/video.jpg"), 0);
        EXPECT_EQ(Points(0), c);
        EXPECT_EQ(Points(1), a);
        if (k.sizeKnown) {
            EXPECT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
            EXPECT_EQ(Label("rcStaticText_ControllerResolution"), "1920 x 1920");
            EXPECT_EQ(Label("rcStaticText_AuxiliaryResolution"), "1920 x 1920");
            for (int camera : {0, 1}) {
                SCOPED_TRACE(camera);
                // The current picture width over the one made at first. Both are 1920 here, which
                // gives a scale of 1.0.
                double scale = static_cast<double>(PictureOf(camera).GetWidth()) / made[camera].GetWidth();
                ExpectMarkersAt(camera, camera == 0 ? c : a, scale);
            }
        } else {
            // Nothing tells the size: the points stay as saved, and the user
            // is told why they may not fit the picture.
            ASSERT_EQ(box.Calls().size(), 1u);
            EXPECT_EQ(box.Calls()[0].caption, "Open Calibration File");
            EXPECT_TRUE(box.Calls()[0].message.StartsWith("The controller camera gave no picture"))
                << box.Calls()[0].message;
            for (int camera : {0, 1}) {
                CSnapshotCanvas* canvas = CanvasOf(camera);
                const std::vector<std::pair<int, int>>& want = camera == 0 ? c : a;
                ASSERT_EQ(canvas->GetPointMarkers().size(), want.size());
                for (size_t i = 0; i < want.size(); ++i) {
                    const CCalibratingPoint* marker = canvas->GetPointMarkers()[i];
                    EXPECT_EQ(std::make_pair(static_cast<int>(marker->GetPosX()),
                                             static_cast<int>(marker->GetPosY())),
                              want[i])
                        << "camera " << camera << ", marker " << i + 1;
                }
            }
        }
        EXPECT_FALSE(frame->HasUnsavedChanges());
        const std::string opened = ReadAll(path);
        size_t messages = box.Calls().size();
        Command(CFrame_Quillmap::TOOL_SAVE);
        // The save adds no message box. The Points elements then match, byte for byte, both the
        // file as it was opened and the first save, so nothing was rescaled on the way out.
        EXPECT_EQ(box.Calls().size(), messages);
        EXPECT_EQ(PointElements(ReadAll(path)), PointElements(opened));
        EXPECT_EQ(PointElements(ReadAll(path)), PointElements(saved));
    }
}

// Fails the first support-library allocation made off the GUI thread: the
// opener's thread makes its XML reader before it asks any camera.
struct OffGuiThreadAllocationFailure {
    // `gui` marks the thread whose allocations never fail. `armed` allows a single failure, and
    // `failed` counts the failures made.
    static std::thread::id gui;
    static std::atomic<bool> armed;
    static std::atomic<int> failed;
    static bool Fails()
    {
        bool expected = true;
        // compare_exchange_strong turns `armed` from true to false for exactly one caller off the
        // GUI thread; every later call, and every GUI thread call, passes through.
        if (std::this_thread::get_id() == gui || !armed.compare_exchange_strong(expected, false))
            return false;
        ++failed;
        return true;
    }
    static void* Malloc(size_t size) { return Fails() ? nullptr : malloc(size); }
    static void* Realloc(void* block, size_t size) { return Fails() ? nullptr : realloc(block, size); }
    // Freeing always goes to free, so blocks from the successful mallocs are released as usual.
    static void Free(void* block) { free(block); }
};
std::thread::id OffGuiThreadAllocationFailure::gui;
std::atomic<bool> OffGuiThreadAllocationFailure::armed{false};
std::atomic<int> OffGuiThreadAllocationFailure::failed{0};

TEST_F(FrameFilesTest, NoMemoryForTheReaderIsToldAsSuchAndKeepsTheWork)
{
    SelectCameras();
    AddPair(10, 10);
    CameraEntry* controller = frame->GetControllerCamera();
    WriteAll(folder + "work.clf",
             "<CalibrationFile>\r\n" + CameraText(0, "127.0.0.1", 80, "0002D1102030", {{1, 2}}) +
                 CameraText(1, "127.0.0.1", 81, "0002D1102031", {{3, 4}}) + "</CalibrationFile>\r\n");
    OffGuiThreadAllocationFailure::gui = std::this_thread::get_id();
    OffGuiThreadAllocationFailure::failed = 0;
    OffGuiThreadAllocationFailure::armed = true;
    SupportHeapHooks hooks = {OffGuiThreadAllocationFailure::Malloc, OffGuiThreadAllocationFailure::Realloc,
                              OffGuiThreadAllocationFailure::Free};
    // The hooks stay installed until the opener is gone, so its thread's first allocation is the
    // one that fails. They are removed before any assertion can return early.
    SupportHeap_SetHooks(&hooks);
    CMessageBoxStandIn box(wxID_NO);
    bool ended = OpenThroughDialog(folder + "work.clf");
    bool gone = PumpUntil([] { return CFileOpener::GetLiveCount() == 0; });
    SupportHeap_SetHooks(nullptr);
    ASSERT_TRUE(ended && gone);
    // Exactly one allocation failed, and it is reported as lack of memory after the unsaved-work
    // question. The frame keeps its controller, its point and its unsaved state.
    EXPECT_EQ(OffGuiThreadAllocationFailure::failed.load(), 1);
    ASSERT_EQ(box.Calls().size(), 2u);  // the question about the work, then the failure
    EXPECT_EQ(box.Calls()[1].caption, "Open Calibration File");
    EXPECT_EQ(box.Calls()[1].message, "Not enough memory to open the file.\nReturn code : 80000002.");
    EXPECT_EQ(frame->GetControllerCamera(), controller);
    EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{10, 10}}));
    EXPECT_TRUE(frame->HasUnsavedChanges());
}

}  // namespace
