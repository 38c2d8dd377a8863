// The camera-selection dialog: every camera found by discovery or added by
// address is one entry, shown as a row in the controller list and in the
// auxiliary list, each list with its own filters, sort order and selection.
// The dialog runs the camera search while it is open and hands the two
// chosen entries to the main frame on OK.
#pragma once

#include "CameraRecord.h"
#include "CameraSelection.h"
#include "XrcLayout.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <memory>
#include <vector>

class CDlg_Progress;
class CQuillmapCtrl;

typedef std::vector<CameraEntry*> CCameraInfoList;

// The camera calls the dialog makes; the controller answers them, tests give
// a recorder.
class CCameraSearchCalls {
public:
    virtual ~CCameraSearchCalls() = default;
    virtual int32_t StartCameraSearch(wxEvtHandler* handler) = 0;
    virtual int32_t StopDiscovery() = 0;
    // False when the stopper did not start: nothing is stopped.
    virtual bool StopCameraSearch(wxEvtHandler* handler) = 0;
    virtual void StopCameraInfo() = 0;
    virtual int32_t RequestCameraInfo(CameraEntry* entry) = 0;
};

// One list control with its filter controls.
struct CameraListState {
    int32_t role = 0;  // 1 controller list, 2 auxiliary list
    wxListCtrl* list = nullptr;
    wxCheckBox* roleFilterBox = nullptr;
    wxCheckBox* ipFilterBox = nullptr;
    wxCheckBox* modelFilterBox = nullptr;
    wxCheckBox* macFilterBox = nullptr;
    wxTextCtrl* ipFilterText = nullptr;
    wxTextCtrl* modelFilterText = nullptr;
    wxTextCtrl* macFilterText = nullptr;
};

class CDlg_SelectCamera : public wxDialog {
public:
    enum { COLUMN_COUNT = 7, COLUMN_MAC = 1, COLUMN_IP = 2, COLUMN_MODEL = 3, COLUMN_STATUS = 6 };

    explicit CDlg_SelectCamera(CQuillmapCtrl* ctrl);
    // calls stays the caller's.
    explicit CDlg_SelectCamera(CCameraSearchCalls* calls);
    ~CDlg_SelectCamera() override;

    // Next sort direction of each column, kept from one opening to the next.
    static bool sortFlags[2][COLUMN_COUNT];

    // Called by the add-camera dialog for each camera added. False when the
    // address or password cannot be stored.
    bool AddManualCamera(const wxString& ip, int port, const wxString& password, bool https);
    // Hands the two chosen entries over; they leave the entry list.
    void GetSelectedCameras(CameraEntry** controller, CameraEntry** auxiliary);
    bool ValidateSelection();

    wxString GetCellText(wxListCtrl* list, long row, int column) const;
    long FindRow(wxListCtrl* list, const CameraEntry* entry) const;
    CameraEntry* GetRowEntry(const wxString& key) const;
    void ShowEntry(const CameraListState& state, CameraEntry* entry);
    void ShowAllEntries(const CameraListState& state);
    void ApplyFilter(const CameraListState& state, int which);
    bool MatchesFilter(const CameraListState& state, const CameraEntry* entry) const;
    void SortList(wxListCtrl* list, int column, bool ascending);
    int32_t GetSelectedRow() const;

    const CCameraInfoList& GetEntries() const { return entries; }
    wxListCtrl* GetControllerList() const { return controllerList; }
    wxListCtrl* GetAuxiliaryList() const { return auxiliaryList; }
    const CameraListState& GetControllerState() const { return controllerState; }
    const CameraListState& GetAuxiliaryState() const { return auxiliaryState; }
    int32_t GetControllerRow() const { return controllerRow; }
    int32_t GetAuxiliaryRow() const { return auxiliaryRow; }
    CameraEntry* GetChosenController() const { return chosenController; }
    CameraEntry* GetChosenAuxiliary() const { return chosenAuxiliary; }
    bool IsStopping() const { return progress != nullptr; }
    CDlg_Progress* GetSearchProgress() const { return progress; }
    const wxImage& GetDefaultPicture() const { return defaultPicture; }
    wxStaticBitmap* GetControllerSnapshot() const { return controllerSnapshot; }
    wxStaticBitmap* GetAuxiliarySnapshot() const { return auxiliarySnapshot; }

private:
    void Construct();
    void FindControls();
    void SetupColumns(wxListCtrl* list);
    void SizeToColumns();
    void FillListState(CameraListState* state, int32_t role, wxListCtrl* list, wxCheckBox* const boxes[4],
                       wxTextCtrl* const texts[3]);
    void AddFoundCamera(DiscoveryRecord* record);
    void AddEntry(CameraEntry* entry);
    // False when the camera cannot be read: its row then shows the failure.
    bool RequestInfo(CameraEntry* entry);
    void RemoveEntry(CameraEntry* entry);
    void CopyEntry(CameraEntry* entry, const CameraEntry* read);
    void SetWaitingStatus(wxListCtrl* list, const CameraEntry* entry);
    void SetAllWaitingStatus(wxListCtrl* list);
    void ShowEntryDetails(wxListCtrl* list, long row, wxStaticBitmap* bitmap);
    void ShowArrivedSnapshot(const CameraEntry* entry);
    bool HasCredentials() const;
    bool TakeCredentials(CameraEntry* entry);
    void FlushPendingEvents();
    void ShowSearchProgress();
    void HideSearchProgress();
    void DeleteEntries();
    void ColumnClick(const CameraListState& state, int which, int column, bool flipFirst);
    void ToggleFilterText(const CameraListState& state, wxCheckBox* box, wxTextCtrl* text, int which);
    void UnbindLeftDown();

    void OnShow(wxShowEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnAddCameras(wxCommandEvent& event);
    void OnControllerItemSelected(wxListEvent& event);
    void OnAuxiliaryItemSelected(wxListEvent& event);
    void OnControllerItemDeselected(wxListEvent& event);
    void OnAuxiliaryItemDeselected(wxListEvent& event);
    void OnControllerColumnClick(wxListEvent& event);
    void OnAuxiliaryColumnClick(wxListEvent& event);
    void OnColumnBeginDrag(wxListEvent& event);
    void OnControllerFilterChanged(wxCommandEvent& event);
    void OnControllerIpFilterCheck(wxCommandEvent& event);
    void OnControllerModelFilterCheck(wxCommandEvent& event);
    void OnControllerMacFilterCheck(wxCommandEvent& event);
    void OnAuxiliaryFilterChanged(wxCommandEvent& event);
    void OnAuxiliaryIpFilterCheck(wxCommandEvent& event);
    void OnAuxiliaryModelFilterCheck(wxCommandEvent& event);
    void OnAuxiliaryMacFilterCheck(wxCommandEvent& event);
    void OnButtonApply(wxCommandEvent& event);
    void OnButtonApplyToAll(wxCommandEvent& event);
    void OnButtonOK(wxCommandEvent& event);
    void OnButtonCancel(wxCommandEvent& event);
    void OnButtonRefresh(wxCommandEvent& event);
    void OnControllerListLeftDown(wxMouseEvent& event);
    void OnAuxiliaryListLeftDown(wxMouseEvent& event);
    void OnCameraFound(wxCommandEvent& event);
    void OnCameraInfo(wxCommandEvent& event);
    void OnCameraSearchStopped(wxCommandEvent& event);

    CXrcFile layout;
    std::unique_ptr<CCameraSearchCalls> ownCalls;
    CCameraSearchCalls* calls;
    wxListCtrl* controllerList = nullptr;
    wxListCtrl* auxiliaryList = nullptr;
    wxBitmapButton* addCamerasButton = nullptr;
    wxBitmapButton* refreshButton = nullptr;
    wxCheckBox* controllerBoxes[4] = {};  // role, IP, model, MAC
    wxTextCtrl* controllerTexts[3] = {};  // IP, model, MAC
    wxCheckBox* auxiliaryBoxes[4] = {};
    wxTextCtrl* auxiliaryTexts[3] = {};
    wxImage defaultPicture;
    wxStaticBitmap* controllerSnapshot = nullptr;
    wxStaticBitmap* auxiliarySnapshot = nullptr;
    wxTextCtrl* userText = nullptr;
    wxTextCtrl* passwordText = nullptr;
    wxButton* applyButton = nullptr;
    wxButton* applyToAllButton = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    CCameraInfoList entries;
    int32_t controllerRow = -1;
    int32_t auxiliaryRow = -1;
    wxListCtrl* currentList = nullptr;
    CameraEntry* chosenController = nullptr;
    CameraEntry* chosenAuxiliary = nullptr;
    CameraListState controllerState;
    CameraListState auxiliaryState;
    CDlg_Progress* progress = nullptr;
    // GTK may send the show event again; the search starts once.
    bool searchStarted = false;
    // A failed camera request was told during this search.
    bool requestFailureShown = false;
    wxWindow* controllerMouseWindow = nullptr;
    wxWindow* auxiliaryMouseWindow = nullptr;

    wxDECLARE_EVENT_TABLE();
};
