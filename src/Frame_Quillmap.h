// The main window: the two snapshot views, the camera information and view
// controls under them, menus, tool bar and the commands handled here.
#pragma once

#include "CameraRecord.h"
#include "Dispatcher.h"
#include "FileOpener.h"
#include "QuillmapCtrl.h"
#include "SnapshotHost.h"
#include "ViewGeometry.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <cstdint>
#include <memory>
#include <vector>

class CDlg_Progress;
struct PanTiltRecord;
struct SnapshotResult;
class CQuillmapCtrl;
class CSnapshotCanvas;
struct PointTableBuffer;
struct PointTableJob;
class wxDC;
class wxFileDialog;
class wxMenu;
class wxToolBar;

// The controls and picture of one view; refers to what the frame and its
// layout hold, owns nothing.
struct ViewSettings {
    wxCheckBox* flipBox = nullptr;
    wxCheckBox* mirrorBox = nullptr;
    wxRadioButton* rotationButtons[4] = {};  // 0, 90, 180, 270 degrees
    wxWindow* panel = nullptr;
    wxImage* picture = nullptr;
};

class CFrame_Quillmap : public wxFrame, public CListener, public CSnapshotHost, public CPointPlacementHost {
public:
    enum MenuId {
        ID_OPEN = 10,
        ID_SAVE = 11,
        ID_SAVE_AS = 12,
        ID_EXIT = 13,
        ID_UNDO = 14,
        ID_REDO = 15,
        ID_DELETE_ALL_POINTS = 16,
        ID_SELECT_CAMERA = 17,
        ID_UPLOAD = 18,
        ID_USER_MANUAL = 19,
        ID_ABOUT = 20,
    };
    enum ToolId {
        TOOL_OPEN = 100,
        TOOL_SAVE = 101,
        TOOL_UNDO = 102,
        TOOL_REDO = 103,
        TOOL_DELETE_ALL_POINTS = 104,
        TOOL_SELECT_CAMERA = 105,
        TOOL_UPLOAD = 106,
    };
    enum { TOOL_COUNT = 7 };

    static const char* const MANUAL_FILE_NAME;
    static const char* const BACKGROUND_PICTURE;

    CFrame_Quillmap();  // throws CLayoutError when the layout lacks a part
    ~CFrame_Quillmap() override;

    int32_t OnNotify(CDispatcher* dispatcher, Notification* notification) override;

    CQuillmapCtrl* GetCtrl() const { return ctrl; }
    CameraEntry* GetControllerCamera() const { return controllerCamera; }
    CameraEntry* GetAuxiliaryCamera() const { return auxiliaryCamera; }
    int32_t GetEditMode() const { return editMode; }

    // Every edit, undo and redo moves the edit revision on; "saved" and "table
    // made" remember the revision they saw. Counters that undo winds back would
    // make an undo followed by a new edit look saved.
    void MarkChanged();
    // Withdraws the MarkChanged of an edit that was refused.
    void UnmarkChanged();
    // The work differs from its file in what the point table does not read.
    void MarkUnsaved();
    void MarkSaved();
    void MarkTableGenerated();
    bool HasUnsavedChanges() const { return editRevision != savedRevision; }
    bool IsTableCurrent() const { return editRevision == tableRevision; }

    void EnableControls(bool enable);
    void UpdateTitle();
    void UpdateUi();
    void ShowProgress(const wxString& caption, const wxString& message);
    void HideProgress();
    CDlg_Progress* GetProgress() const { return progress; }
    void ShowExposureStart(bool show);
    bool NeedsRegionalView() const;
    void DeleteCameras();

    // wxID_OK when there is nothing to save, wxID_NO to drop the changes,
    // wxID_CANCEL to keep the work open.
    int AskSaveChanges();

    // --- Calibration files ---
    // False (after a message) when the file could not be written; the work
    // then stays unsaved.
    bool SaveFile();
    // The dialog's answer; wxID_CANCEL also when the chosen file could not be
    // written.
    int SaveAs();
    static void SplitFilePath(const wxString& directory, const wxString& chosenName, wxString* folder,
                              wxString* name);
    static void SplitFilePath(const wxFileDialog& dialog, wxString* folder, wxString* name);
    void NewLoadSlots();
    void DeleteLoadSlots(bool all);
    bool IsFileNamed() const { return fileNamed; }
    const wxString& GetFileFolder() const { return fileFolder; }
    const wxString& GetFileName() const { return fileName; }
    bool IsOpeningFile() const { return controllerLoadSlot.entry != nullptr; }
    const CameraPoints& GetControllerLoadSlot() const { return controllerLoadSlot; }

    // --- Views and point editing ---
    // Calls from the canvases.
    bool IsFullView() const override { return fullView; }
    bool IsPickingSnapshotPoint() const override { return pickingSnapshotPoint; }
    bool CanDragPoints() const override { return !pickingSnapshotPoint && editMode != EDIT_MODE_DELETE; }
    CSnapshotCanvas* GetAuxiliaryCanvas() const override { return auxiliaryCanvas; }
    CSnapshotCanvas* GetControllerCanvas() const { return controllerCanvas; }
    void ToAuxiliaryPicture(int32_t* x, int32_t* y) override;
    void AddPoint(wxWindow* panel, int32_t x, int32_t y) override;
    void MovePoint(wxWindow* panel, PointRecord* point, int32_t x, int32_t y) override;
    int32_t ConvertSuggestion(wxWindow* panel, PointRecord* suggestedPoint, int32_t x, int32_t y) override;
    void DeletePoints(wxWindow* panel, CPointList* list) override;
    void SetOverviewPosition(CSnapshotCanvas* canvas, int32_t x, int32_t y) override;
    void SetViewOffset(CSnapshotCanvas* canvas, int32_t x, int32_t y) override;
    wxEvtHandler* GetEventSink() override { return this; }
    void ViewHandlersReturned(CSnapshotCanvas* canvas) override;
    // Waits while a view's handler is on the stack (a box or a menu it
    // opened runs the event loop, which may close the window).
    bool Destroy() override;
    // Calls from the controller.
    wxSize GetControllerViewSize() const override;
    wxSize GetAuxiliaryViewSize() const override;
    ViewState GetViewState(int32_t camera) const override;
    void SetPointOutlines(CPointList* controllerList, CPointList* auxiliaryList);

    void UpdateSuggestions();
    // Takes both cameras (with their pictures) and shows them in fresh views.
    void ShowCameras(CameraEntry* controller, CameraEntry* auxiliary);
    void ShowCameraInfo();
    void CreateCanvas(CSnapshotCanvas** canvas, wxWindow* panel, const wxImage& picture);
    static void MatchPictureSizes(wxImage* controller, wxImage* auxiliary);
    void ComputeViewScale(wxRect* rect, const wxSize& panel, const wxSize& canvas, const wxSize& overview);
    void ScaleToOverview(wxRect* rect, int32_t x, int32_t y);
    // The point copies, view settings and picture sizes the generator works on,
    // taken here on the GUI thread; null without both cameras or when the
    // point lists do not pair up.
    PointTableJob* MakePointTableJob() const;
    void TransformPicture(wxImage* target, const wxImage& picture, int32_t camera) const;
    // The camera's view picture from its camera picture; the model takes the
    // view's scale from it.
    void BuildViewPicture(wxImage* target, int32_t camera);
    wxSize UnturnedViewSize(const wxImage& picture, int32_t camera) const;
    void SetPickGeometry();
    static void DrawOverview(wxDC& dc, const wxSize& size, const wxBitmap& scaled, const wxRect& rect);
    void RefreshOverviews();
    int32_t GetRotationButton(int32_t camera) const;
    uint32_t GetOrientationFlags() const;
    wxWindow* GetControllerPanel() const { return controllerPanel; }
    wxWindow* GetAuxiliaryPanel() const { return auxiliaryPanel; }
    wxWindow* GetControllerOverview() const { return controllerOverview; }
    const wxRect& GetOverviewRect(int32_t camera) const
    {
        return camera == 0 ? controllerOverviewRect : auxiliaryOverviewRect;
    }

    // --- Camera login and snapshots ---
    // Asks the user for the camera's credentials after it refused its login.
    // role: the translated "controller" or "auxiliary"; retries: that camera's
    // own counter (PasswordPrompts). 0: new credentials are stored, try again;
    // -1: give up.
    int32_t AskPassword(CameraEntry* camera, const wxString& role, int32_t& retries);
    // The retry counter of camera 0 (controller) or 1 (auxiliary).
    int32_t& PasswordPrompts(int32_t camera)
    {
        return camera == 0 ? controllerPasswordPrompts : auxiliaryPasswordPrompts;
    }
    void RedrawPoints();
    // Takes the cameras of a selection; they are adopted when the auxiliary
    // camera's first picture arrives and freed when it fails.
    void SetChosenCameras(CameraEntry* controller, CameraEntry* auxiliary);
    CameraEntry* GetChosenControllerCamera() const { return chosenControllerCamera; }
    CameraEntry* GetChosenAuxiliaryCamera() const { return chosenAuxiliaryCamera; }
    // Asks for the chosen auxiliary camera's panorama picture under a progress
    // dialog.
    void RequestAuxiliarySnapshot(CameraEntry* camera);
    void ShowCameraInfoPanel();
    void GetNewSnapshot(PanTiltRecord position);
    bool IsPanTiltInRange(double pan, double tilt) const;
    void EnableSnapshotControls();
    void ResetSession();
    void ClearWork();
    void ShowSnapshotError(int32_t code);
    // A new picture from the bytes; null for a failure, no bytes or bytes that
    // do not decode.
    static wxImage* DecodeSnapshot(const SnapshotResult* result);
    bool IsSnapshotRequested() const { return snapshotRequested; }
    bool IsSnapshotPending() const { return snapshotPending; }
    bool IsPanoramaStarted() const { return panoramaStarted; }

    const ViewSettings& GetControllerView() const { return controllerView; }
    const ViewSettings& GetAuxiliaryView() const { return auxiliaryView; }
    const wxImage& GetControllerPicture() const { return controllerPicture; }
    const wxImage& GetAuxiliaryPicture() const { return auxiliaryPicture; }

    // --- Table upload and remote camera control ---
    bool HasAuxiliaryPassword() const;
    // -1 when the user cancelled the set-root-password dialog, else 0.
    int32_t AskRootPassword();
    bool IsUploadRunning() const { return uploadRunning; }
    const PointTableBuffer* GetPointTable() const { return pointTable; }
    // Frees the kept table (a calibration file was opened).
    void DropPointTable();

private:
    void FindControls();
    void CreateMenus();
    void CreateToolBar();
    void InitViewSettings();

    bool TryBefore(wxEvent& event) override;
    bool IsCommandEnabled(int id) const;
    void OnShow(wxShowEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnUndo(wxCommandEvent& event);
    void OnRedo(wxCommandEvent& event);
    void OnDeleteAllPoints(wxCommandEvent& event);
    void OnUserManual(wxCommandEvent& event);
    // --- Views and point editing ---
    void BindViewHandlers();
    void CreateInitialCanvases();
    void RebuildView(int32_t camera, CPointList* points);
    void OnAddPointButton(wxCommandEvent& event);
    void OnDeletePointButton(wxCommandEvent& event);
    void OnSwitchSnapshotView(wxCommandEvent& event);
    void OnControllerFlip(wxCommandEvent& event);
    void OnControllerMirror(wxCommandEvent& event);
    void OnAuxiliaryFlip(wxCommandEvent& event);
    void OnAuxiliaryMirror(wxCommandEvent& event);
    void OnControllerRotate(wxCommandEvent& event);
    void OnAuxiliaryRotate(wxCommandEvent& event);
    void OnPointOverlap(wxCommandEvent& event);
    void OnAddPointFailed(wxCommandEvent& event);
    void OnOverviewPaint(wxPaintEvent& event);
    void OnAbout(wxCommandEvent& event);
    // --- Camera selection ---
    void BindSelectCamera(bool bind);
    void OnSelectCamera(wxCommandEvent& event);
    // --- Calibration files ---
    void BindFileHandlers();
    bool WriteWork(const wxString& folder, const wxString& name);
    // Asks whether the existing file at path may be replaced.
    bool MayReplace(const wxString& path);
    // Why lists that do not pair up are refused, with both counts.
    wxString UnpairedPointsText() const;
    void StartOpening();
    void AdoptOpenedFile();
    void OnOpen(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    void OnFileOpened(wxCommandEvent& event);
    // --- Camera login and snapshots ---
    void BindSnapshotHandlers();
    // The progress dialog of a picture request that started with startResult.
    void WaitForSnapshot(int32_t startResult);
    void ReportSnapshotStartFailure(int32_t code);
    void OnSnapshot(wxCommandEvent& event);
    void OnSnapshotPointPicked(wxCommandEvent& event);
    void OnGetSnapshot(wxCommandEvent& event);
    void OnIdenticalExposure(wxCommandEvent& event);
    void OnVariousExposure(wxCommandEvent& event);
    void OnGetSnapshotByVariousExposure(wxCommandEvent& event);
    // Gives the description the height its longer text needs at the width
    // the layout gave it; true when a height changed and the frame must be
    // laid out again.
    bool FitSnapshotDescription();
    void OnAuxiliaryInfoSize(wxSizeEvent& event);
    // --- Table upload and remote camera control ---
    void BindUploadHandlers();
    void UpdateUploadCommand();
    void StartUpload();
    void EndUpload(const wxString& caption, const wxString& message);
    void OnUpload(wxCommandEvent& event);
    void OnPointTableGenerated(wxCommandEvent& event);
    void OnPointTableUploaded(wxCommandEvent& event);
    void OnCameraParametersSet(wxCommandEvent& event);

    std::unique_ptr<wxBitmap> toolBitmaps[TOOL_COUNT];
    wxMenu* fileMenu = nullptr;
    wxMenu* editMenu = nullptr;
    wxMenu* cameraMenu = nullptr;
    wxMenu* helpMenu = nullptr;
    wxToolBar* toolBar = nullptr;
    wxBitmapButton* addPointButton = nullptr;
    wxBitmapButton* deletePointButton = nullptr;
    wxBitmapButton* switchViewButton = nullptr;
    wxWindow* controllerPanel = nullptr;
    wxWindow* auxiliaryPanel = nullptr;
    wxWindow* controllerInfoTexts[5] = {};
    wxWindow* auxiliaryInfoTexts[5] = {};
    wxCheckBox* controllerMirrorBox = nullptr;
    wxCheckBox* controllerFlipBox = nullptr;
    wxCheckBox* auxiliaryMirrorBox = nullptr;
    wxCheckBox* auxiliaryFlipBox = nullptr;
    wxRadioButton* controllerRotationButtons[4] = {};
    wxRadioButton* auxiliaryRotationButtons[4] = {};
    wxWindow* controllerOverview = nullptr;
    wxWindow* auxiliaryOverview = nullptr;
    wxWindow* auxiliaryInfoPanel = nullptr;
    wxWindow* auxiliaryInfoTextPanel = nullptr;
    wxWindow* getNewSnapshotPanel = nullptr;
    wxWindow* getSnapshotButton = nullptr;
    wxRadioButton* identicalExposureButton = nullptr;
    wxRadioButton* variousExposureButton = nullptr;
    wxWindow* startVariousExposureButton = nullptr;
    wxTextCtrl* snapshotDescriptionText = nullptr;
    CQuillmapCtrl* ctrl = nullptr;
    CameraEntry* controllerCamera = nullptr;
    CameraEntry* auxiliaryCamera = nullptr;
    CameraEntry* chosenControllerCamera = nullptr;
    CameraEntry* chosenAuxiliaryCamera = nullptr;
    int32_t editMode = EDIT_MODE_NONE;  // an EditMode
    wxString fileFolder;
    wxString fileName;
    wxString openingFolder;
    wxString openingName;
    wxImage controllerPicture;
    wxImage auxiliaryPicture;
    CDlg_Progress* progress = nullptr;
    bool panoramaStarted = false;
    bool fileNamed = false;
    uint64_t editRevision = 0;
    uint64_t savedRevision = 0;
    uint64_t tableRevision = 0;
    int32_t controllerPasswordPrompts = 0;
    int32_t auxiliaryPasswordPrompts = 0;
    bool fullView = false;
    bool snapshotRequested = false;
    // A picture of the auxiliary camera is on its way, its progress box up.
    bool snapshotPending = false;
    // The auxiliary camera's snapshot spot and mode, which Save writes, as
    // they were for the picture shown when a new one was asked for.
    struct SnapshotSpot {
        double pan = -1.0;
        double tilt = -1.0;
        int32_t mode = 0;
        static SnapshotSpot Of(const CameraEntry& camera)
        {
            return SnapshotSpot{camera.pan, camera.tilt, camera.snapshotMode};
        }
        void ApplyTo(CameraEntry* camera) const
        {
            camera->pan = pan;
            camera->tilt = tilt;
            camera->snapshotMode = mode;
        }
        bool operator==(const SnapshotSpot& other) const
        {
            return pan == other.pan && tilt == other.tilt && mode == other.mode;
        }
    } shownSpot;
    ViewSettings controllerView;
    ViewSettings auxiliaryView;
    wxRect controllerOverviewRect;
    wxRect auxiliaryOverviewRect;
    double viewFractionX = 1.0;
    double viewFractionY = 1.0;
    double overviewScaleX = 1.0;
    double overviewScaleY = 1.0;
    bool pickingSnapshotPoint = false;
    bool showHandled = false;
    // --- Views ---
    CSnapshotCanvas* controllerCanvas = nullptr;
    CSnapshotCanvas* auxiliaryCanvas = nullptr;
    // Views replaced while a handler of theirs ran; each goes by itself
    // once that handler returns.
    std::vector<wxWeakRef<wxWindow>> retiredCanvases;
    // The window was closed while a view's handler ran.
    bool destroyWhenViewsReturn = false;
    bool AnyViewHandlingEvent() const;
    wxBitmap controllerOverviewBitmap;  // the view picture at overview size
    wxBitmap auxiliaryOverviewBitmap;
    // --- Table upload ---
    PointTableBuffer* pointTable = nullptr;  // the last table generated
    bool uploadRunning = false;              // from the command to its last message
    // --- Fitting the frame into the work area ---
    void FitToWorkArea();
    void LayOutPanels();
    void ShowStartPictures();
    void OnFrameExtentsKnown(wxSizeEvent& event);
    wxSize frameExtras;  // borders, title, menu and tool bars as last fitted
    bool fitPending = false;
    // --- Calibration files ---
    CameraPoints controllerLoadSlot;
    CameraPoints auxiliaryLoadSlot;
    // The opening that fills them; it deletes itself after its report.
    wxWeakRef<CFileOpener> opener;
    // --- One view by its camera (0 controller, 1 auxiliary) ---
    CameraEntry* CameraOf(int32_t camera) const { return camera == 0 ? controllerCamera : auxiliaryCamera; }
    CSnapshotCanvas* CanvasOf(int32_t camera) const
    {
        return camera == 0 ? controllerCanvas : auxiliaryCanvas;
    }
    CSnapshotCanvas** CanvasFieldOf(int32_t camera)
    {
        return camera == 0 ? &controllerCanvas : &auxiliaryCanvas;
    }
    wxWindow* PanelOf(int32_t camera) const { return camera == 0 ? controllerPanel : auxiliaryPanel; }
    wxImage& PictureOf(int32_t camera) { return camera == 0 ? controllerPicture : auxiliaryPicture; }
    const wxImage& PictureOf(int32_t camera) const
    {
        return camera == 0 ? controllerPicture : auxiliaryPicture;
    }
    const ViewSettings& ViewOf(int32_t camera) const { return camera == 0 ? controllerView : auxiliaryView; }
    wxWindow* OverviewOf(int32_t camera) const
    {
        return camera == 0 ? controllerOverview : auxiliaryOverview;
    }
    wxRect& OverviewRectOf(int32_t camera)
    {
        return camera == 0 ? controllerOverviewRect : auxiliaryOverviewRect;
    }
    wxBitmap& OverviewBitmapOf(int32_t camera)
    {
        return camera == 0 ? controllerOverviewBitmap : auxiliaryOverviewBitmap;
    }
    // A canvas call names its view by its panel or by itself.
    int32_t CameraOfPanel(const wxWindow* panel) const { return panel == controllerPanel ? 0 : 1; }
    int32_t CameraOfCanvas(const CSnapshotCanvas* canvas) const { return canvas == controllerCanvas ? 0 : 1; }
    // op(canvas, camera) on each view that has a canvas, the controller's first.
    template <typename Op>
    void ForEachCanvas(Op op) const
    {
        for (int32_t camera : {0, 1}) {
            if (CSnapshotCanvas* canvas = CanvasOf(camera))
                op(canvas, camera);
        }
    }
    void SetPointsDraggable(bool draggable);
    void FlipView(int32_t camera);
    void MirrorView(int32_t camera);
    void RotateView(int32_t camera);
    void ComputeOverviewRect(int32_t camera);
    wxSize GetViewSize(int32_t camera) const;

    wxDECLARE_EVENT_TABLE();
};
