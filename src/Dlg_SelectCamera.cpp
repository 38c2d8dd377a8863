// Camera selection dialog built from XRC_SelectCamera.xrc: the two lists,
// their filters and sorting, the camera search with its restart, the
// credentials, the OK checks and the hand-over of the chosen cameras.
#include "Dlg_SelectCamera.h"

#include "CamInfoThread.h"
#include "CameraText.h"
#include "Dlg_AddCamera.h"
#include "Dlg_Msg.h"
#include "Dlg_Progress.h"
#include "ErrorStatusText.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SysUtility.h"
#include "Utf8Text.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/weakref.h>
#include <wx/wupdlock.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The controller behind the dialog's camera calls.
class CCtrlSearchCalls : public CCameraSearchCalls {
public:
    // ctrl is kept without ownership; each override forwards its call unchanged to the controller.
    explicit CCtrlSearchCalls(CQuillmapCtrl* ctrl) : ctrl(ctrl) {}
    int32_t StartCameraSearch(wxEvtHandler* handler) override { return ctrl->StartCameraSearch(handler); }
    int32_t StopDiscovery() override { return ctrl->StopDiscovery(); }
    bool StopCameraSearch(wxEvtHandler* handler) override { return ctrl->StopCameraSearch(handler); }
    void StopCameraInfo() override { ctrl->StopCameraInfo(); }
    int32_t RequestCameraInfo(CameraEntry* entry) override { return ctrl->RequestCameraInfo(entry); }

private:
    CQuillmapCtrl* ctrl;
};

struct ColumnSpec {
    const char* title;
    int width;
};

// Indexed by column number. Column 0 holds each row's entry key with an empty title and width 0,
// so it stays hidden; the other widths are minimums that ColumnWidthFor may raise.
const ColumnSpec kColumns[CDlg_SelectCamera::COLUMN_COUNT] = {
    {"", 0},        {"MAC", 130}, {"IP", 110}, {"Model", 56}, {"Host name", 100}, {"Firmware ver.", 92},
    {"Status", 94},
};

// The generic list control draws a cell's text 8 pixels narrower than its
// column and pads a column title by 6 pixels on each side.
const int kCellMargin = 8;
// Six pixels of padding on each side of a title make 12.
const int kTitleMargin = 12;

// Of chars, the one that is widest in the window's font.
wxUniChar WidestChar(const wxWindow* window, const wxString& chars)
{
    // Ties keep the earlier character, since only a strictly wider one replaces it.
    wxUniChar widest = chars[0];
    int widestWidth = -1;
    for (wxUniChar c : chars) {
        int width = window->GetTextExtent(wxString(c)).x;
        if (width > widestWidth) {
            widest = c;
            widestWidth = width;
        }
    }
    return widest;
}

// Texts a column must show whole whatever the camera, in the window's font:
// the widest MAC, a model name of the maker's form (two letters, four digits)
// and every status text of either list but the failures, whose code makes
// them far longer than the others: the Status column widens for those when
// they come (FitStatusColumn), so the default size has room for both lists.
// None for the other columns.
std::vector<wxString> GetWideCellTexts(const wxWindow* window, int column)
{
    std::vector<wxString> texts;
    unsigned long hexDigit = 0;
    // The widest hex digit is parsed back to its value, so the MAC below is made only of that
    // digit.
    wxString(WidestChar(window, "0123456789ABCDEF")).ToULong(&hexDigit, 16);
    DiscoveryRecord record = {};
    if (column == CDlg_SelectCamera::COLUMN_MAC) {
        // Example: if 'B' is widest, hexDigit is 11 and 11 * 0x11 = 0xBB, so every MAC byte
        // formats as "BB".
        memset(record.mac, static_cast<int>(hexDigit * 0x11), sizeof(record.mac));
        texts.push_back(FormatMac(record.mac, 1));
    } else if (column == CDlg_SelectCamera::COLUMN_MODEL) {
        // Two copies of the widest letter followed by four of the widest digit, so the model
        // column fits any model name of that form.
        texts.push_back(wxString(WidestChar(window, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 2) +
                        wxString(WidestChar(window, "0123456789"), 4));
    } else if (column == CDlg_SelectCamera::COLUMN_STATUS) {
        CameraEntry entry;
        entry.discoveryRecord = &record;
        // Every status from waiting to info read, for roles 0 to 2 and for both list roles 1 and
        // 2, is tried; a status that GetStatusText declines adds no text.
        for (int32_t status = CAMERA_STATUS_WAITING; status <= CAMERA_STATUS_INFO_READ; ++status) {
            if (status == CAMERA_STATUS_CANNOT_CONNECT)
                continue;
            for (int32_t role = 0; role <= 2; ++role) {
                entry.status = status;
                entry.role = role;
                wxString text;
                if (GetStatusText(entry, 1, &text))
                    texts.push_back(text);
                if (GetStatusText(entry, 2, &text))
                    texts.push_back(text);
            }
        }
    }
    return texts;
}

// At least the fixed width, and wide enough for the title and for the texts
// that must show whole in the list's own font.
int ColumnWidthFor(const wxWindow* list, int column, const wxString& title)
{
    // The fixed width is the floor; column 0 returns it unchanged so the key column stays at width
    // 0.
    int width = kColumns[column].width;
    if (column == 0)
        return width;
    // The title needs its measured width plus the header padding, the cell texts their width plus
    // the cell margin.
    width = std::max(width, list->GetTextExtent(title).x + kTitleMargin);
    for (const wxString& text : GetWideCellTexts(list, column))
        width = std::max(width, list->GetTextExtent(text).x + kCellMargin);
    return width;
}

// Widens the Status column for a text it cannot show whole; it never narrows.
void FitStatusColumn(wxListCtrl* list, const wxString& text)
{
    // The text that was just set is measured, so a long failure status widens the column once it
    // arrives.
    int width = list->GetTextExtent(text).x + kCellMargin;
    if (width > list->GetColumnWidth(CDlg_SelectCamera::COLUMN_STATUS))
        list->SetColumnWidth(CDlg_SelectCamera::COLUMN_STATUS, width);
}

// The width a report list needs to show all its columns without a sideways
// scroll, room for a vertical scroll bar included.
int ListWidthForColumns(wxListCtrl* list)
{
    // The window's outer size minus its client size gives the width of its borders.
    int width = list->GetSize().x - list->GetClientSize().x;
    for (int column = 0; column < list->GetColumnCount(); ++column)
        width += list->GetColumnWidth(column);
    // The vertical scroll bar's width is added even when no scroll bar shows yet, so rows that
    // arrive later add no sideways scroll.
    return width + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
}

// The generic list control paints its titles from the scroll position before
// a scroll step is applied, so after a wheel step or a scroll-bar click they
// stand one step behind the rows until something else repaints them. The
// refresh is queued so that it paints from the position the step leaves.
void RefreshTitlesAfterScroll(wxListCtrl* list)
{
    // Every child but the row window is taken to be a header window.
    for (wxWindow* child : list->GetChildren()) {
        if (child != list->GetTargetWindow()) {
            wxWeakRef<wxWindow> titles(child);
            // The weak reference turns the queued refresh into nothing if the header window is
            // destroyed before the call runs.
            list->CallAfter([titles] {
                if (titles)
                    titles->Refresh();
            });
        }
    }
}

// Relative to the program folder; when the file is missing or fails to load, Construct paints a
// plain dark cell instead.
const char* const kDefaultPicture = "/image/bg_video_cell_default.jpg";
// FormatMac's text for an all-zero MAC; ShowEntry leaves the MAC cell as it was rather than show
// it.
const char* const kNoMac = "00-00-00-00-00-00";

// The item data compared here are the sort ranks that SortList stores; the third argument carries
// the ascending flag as 1 or 0.
int wxCALLBACK CompareRows(wxIntPtr a, wxIntPtr b, wxIntPtr ascending)
{
    return CompareForSort(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int>(ascending));
}

// The window of a list control that receives the mouse: the generic list
// control (GTK) draws its rows in a child window, which gets the clicks.
wxWindow* MouseWindow(wxListCtrl* list)
{
#if defined(__WXGTK__) || defined(__WXX11__)
    // Without a row window the list itself is used, as on the other platforms.
    if (wxWindow* target = list->GetTargetWindow())
        return target;
#endif
    return list;
}

}  // namespace

// Static, so the sort direction of each column, per list, carries over from one dialog to the next
// for the run of the program.
bool CDlg_SelectCamera::sortFlags[2][CDlg_SelectCamera::COLUMN_COUNT] = {};

wxBEGIN_EVENT_TABLE(CDlg_SelectCamera, wxDialog) EVT_SHOW(CDlg_SelectCamera::OnShow) EVT_CLOSE(
    CDlg_SelectCamera::
        OnClose) EVT_BUTTON(XRCID("rcBmpBtn_AddCameras"),
                            CDlg_SelectCamera::
                                OnAddCameras) EVT_LIST_ITEM_SELECTED(XRCID("rcListCtrl_CtrlCameraList"),
                                                                     CDlg_SelectCamera::
                                                                         OnControllerItemSelected)
    EVT_LIST_ITEM_SELECTED(
        XRCID("rcListCtrl_AuxiCameraList"),
        CDlg_SelectCamera::
            OnAuxiliaryItemSelected) EVT_LIST_ITEM_DESELECTED(XRCID("rcListCtrl_CtrlCameraList"),
                                                              CDlg_SelectCamera::OnControllerItemDeselected)
        EVT_LIST_ITEM_DESELECTED(
            XRCID("rcListCtrl_AuxiCameraList"),
            CDlg_SelectCamera::
                OnAuxiliaryItemDeselected) EVT_LIST_COL_CLICK(XRCID("rcListCtrl_CtrlCameraList"),
                                                              CDlg_SelectCamera::OnControllerColumnClick)
            EVT_LIST_COL_CLICK(
                XRCID("rcListCtrl_AuxiCameraList"),
                CDlg_SelectCamera::
                    OnAuxiliaryColumnClick) EVT_LIST_COL_BEGIN_DRAG(XRCID("rcListCtrl_CtrlCameraList"),
                                                                    CDlg_SelectCamera::OnColumnBeginDrag)
                EVT_LIST_COL_BEGIN_DRAG(
                    XRCID("rcListCtrl_AuxiCameraList"),
                    CDlg_SelectCamera::OnColumnBeginDrag) EVT_CHECKBOX(XRCID("rcCheckBox_ControllerFilter"),
                                                                       CDlg_SelectCamera::
                                                                           OnControllerFilterChanged)
                    EVT_CHECKBOX(
                        XRCID("rcCheckBox_IPCtrlFilter"),
                        CDlg_SelectCamera::
                            OnControllerIpFilterCheck) EVT_CHECKBOX(XRCID("rcCheckBox_ModelCtrlFilter"),
                                                                    CDlg_SelectCamera::
                                                                        OnControllerModelFilterCheck)
                        EVT_CHECKBOX(
                            XRCID("rcCheckBox_MACCtrlFilter"),
                            CDlg_SelectCamera::
                                OnControllerMacFilterCheck) EVT_TEXT(XRCID("rcTextCtrl_IPCtrlFilter"),
                                                                     CDlg_SelectCamera::
                                                                         OnControllerFilterChanged)
                            EVT_TEXT(
                                XRCID("rcTextCtrl_ModelCtrlFilter"),
                                CDlg_SelectCamera::
                                    OnControllerFilterChanged) EVT_TEXT(XRCID("rcTextCtrl_MACCtrlFilter"),
                                                                        CDlg_SelectCamera::
                                                                            OnControllerFilterChanged)
                                EVT_CHECKBOX(
                                    XRCID("rcCheckBox_AuxiliaryFilter"),
                                    CDlg_SelectCamera::
                                        OnAuxiliaryFilterChanged) EVT_CHECKBOX(XRCID("rcCheckBox_"
                                                                                     "IPAuxiFilter"),
                                                                               CDlg_SelectCamera::
                                                                                   OnAuxiliaryIpFilterCheck)
                                    EVT_CHECKBOX(XRCID("rcCheckBox_ModelAuxiFilter"),
                                                 CDlg_SelectCamera::OnAuxiliaryModelFilterCheck)
                                        EVT_CHECKBOX(XRCID("rcCheckBox_MACAuxiFilter"),
                                                     CDlg_SelectCamera::OnAuxiliaryMacFilterCheck)
                                            EVT_TEXT(XRCID("rcTextCtrl_IPAuxiFilter"),
                                                     CDlg_SelectCamera::OnAuxiliaryFilterChanged)
                                                EVT_TEXT(XRCID("rcTextCtrl_ModelAuxiFilter"),
                                                         CDlg_SelectCamera::OnAuxiliaryFilterChanged)
                                                    EVT_TEXT(XRCID("rcTextCtrl_MACAuxiFilter"),
                                                             CDlg_SelectCamera::OnAuxiliaryFilterChanged)
                                                        EVT_BUTTON(XRCID("rcButton_Apply"),
                                                                   CDlg_SelectCamera::OnButtonApply)
                                                            EVT_BUTTON(XRCID("rcButton_ApplyToAll"),
                                                                       CDlg_SelectCamera::OnButtonApplyToAll)
                                                                EVT_BUTTON(XRCID("rcButton_OK"),
                                                                           CDlg_SelectCamera::OnButtonOK)
                                                                    EVT_BUTTON(
                                                                        XRCID("rcButton_Cancel"),
                                                                        CDlg_SelectCamera::OnButtonCancel)
                                                                        EVT_COMMAND(
                                                                            wxID_ANY, EVT_CAMERA_FOUND,
                                                                            CDlg_SelectCamera::OnCameraFound)
                                                                            EVT_COMMAND(wxID_ANY,
                                                                                        EVT_CAMERA_INFO,
                                                                                        CDlg_SelectCamera::
                                                                                            OnCameraInfo)
                                                                                EVT_COMMAND(
                                                                                    wxID_ANY,
                                                                                    EVT_CAMERA_SEARCH_STOPPED,
                                                                                    CDlg_SelectCamera::
                                                                                        OnCameraSearchStopped)
                                                                                    wxEND_EVENT_TABLE()

                                                                                        CDlg_SelectCamera::
                                                                                            CDlg_SelectCamera(
                                                                                                CQuillmapCtrl*
                                                                                                    ctrl)
    : layout("XRC_SelectCamera.xrc"), ownCalls(new CCtrlSearchCalls(ctrl)), calls(ownCalls.get())
{
    // The dialog owns this forwarding object through ownCalls; calls points at it for every camera
    // call.
    Construct();
}

// ownCalls stays empty here, so the dialog does not delete the calls object it is given.
CDlg_SelectCamera::CDlg_SelectCamera(CCameraSearchCalls* calls) : layout("XRC_SelectCamera.xrc"), calls(calls)
{
    // Both constructors end in the same setup, so the dialog's behaviour does not depend on which
    // one built it.
    Construct();
}

void CDlg_SelectCamera::Construct()
{
    LoadDialogLayout(this, nullptr, "rcDlg_SelectCamera");
    FindControls();
    // The click handlers go on the window that actually receives the mouse, which on GTK is a
    // child of the list.
    controllerMouseWindow = MouseWindow(controllerList);
    auxiliaryMouseWindow = MouseWindow(auxiliaryList);
    // Bound at run time rather than in the event table, since the target is another window;
    // UnbindLeftDown removes them in the destructor.
    controllerMouseWindow->Bind(wxEVT_LEFT_DOWN, &CDlg_SelectCamera::OnControllerListLeftDown, this);
    auxiliaryMouseWindow->Bind(wxEVT_LEFT_DOWN, &CDlg_SelectCamera::OnAuxiliaryListLeftDown, this);
    // Each list gets the same columns, widths measured in that list's own font.
    SetupColumns(controllerList);
    SetupColumns(auxiliaryList);
    // Every kind of scroll step is caught, since each of them can leave the titles behind.
    static const wxEventTypeTag<wxScrollWinEvent> scrollEvents[] = {
        wxEVT_SCROLLWIN_TOP,        wxEVT_SCROLLWIN_BOTTOM,      wxEVT_SCROLLWIN_LINEUP,
        wxEVT_SCROLLWIN_LINEDOWN,   wxEVT_SCROLLWIN_PAGEUP,      wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE};
    for (wxListCtrl* list : {controllerList, auxiliaryList}) {
        for (const wxEventTypeTag<wxScrollWinEvent>& type : scrollEvents) {
            // The lambda keeps the list pointer; Skip first lets the list scroll as usual, and
            // only horizontal steps shift the titles.
            list->Bind(type, [list](wxScrollWinEvent& event) {
                event.Skip();
                if (event.GetOrientation() == wxHORIZONTAL)
                    RefreshTitlesAfterScroll(list);
            });
        }
    }
    // The filter texts start disabled; each is enabled by its check box through ToggleFilterText.
    for (int i = 0; i < 3; ++i) {
        controllerTexts[i]->Enable(false);
        auxiliaryTexts[i]->Enable(false);
    }
    // A snapshot control that has no size yet falls back to 320x240, so the default picture is
    // never empty.
    wxSize pictureSize = controllerSnapshot->GetSize();
    if (pictureSize.x <= 0 || pictureSize.y <= 0)
        pictureSize = wxSize(320, 240);
    wxString picturePath = GetProgramFolder() + kDefaultPicture;
    {
        // wxLogNull suppresses the toolkit's error messages while the picture file is checked and
        // loaded; a failure shows only as a picture that is not Ok.
        wxLogNull quiet;
        if (wxFileName::FileExists(picturePath))
            defaultPicture.LoadFile(picturePath, wxBITMAP_TYPE_ANY);
    }
    if (defaultPicture.IsOk()) {
        // Both snapshot places show the same size, and ShowEntryDetails scales camera snapshots to
        // this size too.
        defaultPicture.Rescale(pictureSize.x, pictureSize.y);
    } else {
        // Without the picture the snapshot places stay a plain dark cell.
        defaultPicture.Create(pictureSize.x, pictureSize.y);
        defaultPicture.SetRGB(wxRect(pictureSize), 38, 42, 50);
    }
    // Each place gets its own bitmap made from the same image.
    controllerSnapshot->SetBitmap(wxBitmap(defaultPicture));
    auxiliarySnapshot->SetBitmap(wxBitmap(defaultPicture));
    // Role 1 goes with the controller list and role 2 with the auxiliary list; ValidateSelection
    // checks the same numbers.
    FillListState(&controllerState, 1, controllerList, controllerBoxes, controllerTexts);
    FillListState(&auxiliaryState, 2, auxiliaryList, auxiliaryBoxes, auxiliaryTexts);
    // Runs after the columns exist, since the default width is taken from their widths.
    SizeToColumns();
    // Bound by hand so that OnButtonRefresh can unbind it while a stop is pending and bind it
    // again when the search restarts.
    refreshButton->Bind(wxEVT_BUTTON, &CDlg_SelectCamera::OnButtonRefresh, this);
}

// The smallest layout keeps the lists at their layout width, so the user can
// narrow the dialog and scroll the lists sideways; the default size widens
// them until every column shows, as far as the screen has room.
void CDlg_SelectCamera::SizeToColumns()
{
    // Fit first gives the smallest size, with the lists at their layout width.
    Layout();
    Fit();
    wxSize size = GetSize();
    // Each list adds only the width it lacks, never a negative amount. Example: a list 400 wide
    // that needs 620 for its columns and scroll bar adds 220.
    for (wxListCtrl* list : {controllerList, auxiliaryList})
        size.x += std::max(0, ListWidthForColumns(list) - list->GetSize().x);
    // A window not on any display is measured against display 0.
    int display = wxDisplay::GetFromWindow(this);
    wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // The size is cut to the display's client area, so the dialog never starts larger than the
    // screen.
    size.DecTo(area.GetSize());
    SetSize(size);
    Layout();
    Centre(wxBOTH);
}

void CDlg_SelectCamera::FindControls()
{
    controllerList = FindControl<wxListCtrl>(this, "rcListCtrl_CtrlCameraList");
    auxiliaryList = FindControl<wxListCtrl>(this, "rcListCtrl_AuxiCameraList");
    addCamerasButton = FindControl<wxBitmapButton>(this, "rcBmpBtn_AddCameras");
    refreshButton = FindControl<wxBitmapButton>(this, "rcBmpBtn_Refresh");
    // In the order FillListState reads them: role box, then IP, model and MAC boxes.
    static const char* const controllerBoxNames[4] = {"rcCheckBox_ControllerFilter",
                                                      "rcCheckBox_IPCtrlFilter", "rcCheckBox_ModelCtrlFilter",
                                                      "rcCheckBox_MACCtrlFilter"};
    static const char* const controllerTextNames[3] = {
        "rcTextCtrl_IPCtrlFilter", "rcTextCtrl_ModelCtrlFilter", "rcTextCtrl_MACCtrlFilter"};
    static const char* const auxiliaryBoxNames[4] = {"rcCheckBox_AuxiliaryFilter", "rcCheckBox_IPAuxiFilter",
                                                     "rcCheckBox_ModelAuxiFilter",
                                                     "rcCheckBox_MACAuxiFilter"};
    static const char* const auxiliaryTextNames[3] = {"rcTextCtrl_IPAuxiFilter", "rcTextCtrl_ModelAuxiFilter",
                                                      "rcTextCtrl_MACAuxiFilter"};
    for (int i = 0; i < 4; ++i) {
        controllerBoxes[i] = FindControl<wxCheckBox>(this, controllerBoxNames[i]);
        auxiliaryBoxes[i] = FindControl<wxCheckBox>(this, auxiliaryBoxNames[i]);
    }
    for (int i = 0; i < 3; ++i) {
        controllerTexts[i] = FindControl<wxTextCtrl>(this, controllerTextNames[i]);
        auxiliaryTexts[i] = FindControl<wxTextCtrl>(this, auxiliaryTextNames[i]);
    }
    controllerSnapshot = FindControl<wxStaticBitmap>(this, "rcBmp_CtrlSnapshot");
    auxiliarySnapshot = FindControl<wxStaticBitmap>(this, "rcBmp_AuxiSnapshot");
    userText = FindControl<wxTextCtrl>(this, "rcTextCtrl_Username");
    passwordText = FindControl<wxTextCtrl>(this, "rcTextCtrl_Password");
    applyButton = FindControl<wxButton>(this, "rcButton_Apply");
    applyToAllButton = FindControl<wxButton>(this, "rcButton_ApplyToAll");
    okButton = FindControl<wxButton>(this, "rcButton_OK");
    cancelButton = FindControl<wxButton>(this, "rcButton_Cancel");
}

void CDlg_SelectCamera::SetupColumns(wxListCtrl* list)
{
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        // Column 0 gets no title, since it holds only the entry key.
        wxString title = i == 0 ? wxString() : wxGetTranslation(kColumns[i].title);
        // Each column starts at the width ColumnWidthFor measures; only FitStatusColumn widens a
        // column later.
        list->InsertColumn(i, title, wxLIST_FORMAT_LEFT, ColumnWidthFor(list, i, title));
    }
}

void CDlg_SelectCamera::FillListState(CameraListState* state, int32_t role, wxListCtrl* list,
                                      wxCheckBox* const boxes[4], wxTextCtrl* const texts[3])
{
    // The role decides which status text the list shows and which role its role filter compares
    // against.
    state->role = role;
    state->list = list;
    state->roleFilterBox = boxes[0];
    state->ipFilterBox = boxes[1];
    state->modelFilterBox = boxes[2];
    state->macFilterBox = boxes[3];
    state->ipFilterText = texts[0];
    state->modelFilterText = texts[1];
    state->macFilterText = texts[2];
}

CDlg_SelectCamera::~CDlg_SelectCamera()
{
    // OK and Cancel wait for the stopper; only a forced tear-down gets here
    // while it runs, and it still posts to this dialog.
    while (IsStopping()) {
        wxMilliSleep(10);
        FlushPendingEvents();
    }
    // The refresh button is unbound while the dialog still exists, so no Refresh runs during the
    // tear-down.
    refreshButton->Unbind(wxEVT_BUTTON, &CDlg_SelectCamera::OnButtonRefresh, this);
    Hide();
    // Discovery is stopped first, so the flush that follows delivers the last found cameras, whose
    // records OnCameraFound keeps or deletes.
    calls->StopDiscovery();
    FlushPendingEvents();
    // The info threads are stopped before the entries are freed, so no thread is left with an
    // entry that DeleteEntries frees.
    calls->StopCameraInfo();
    // Results posted between the first flush and the end of the threads still
    // carry heap payloads; the toolkit would drop them unfreed with the window.
    FlushPendingEvents();
    // Finishes and deletes a progress dialog left by a Refresh.
    HideSearchProgress();
    // Only entries still in the list are freed; those handed over by GetSelectedCameras were
    // removed first and now belong to the caller.
    DeleteEntries();
    // The mouse handlers are removed from the list windows last, so no click reaches a dialog
    // being destroyed.
    UnbindLeftDown();
}

void CDlg_SelectCamera::UnbindLeftDown()
{
    controllerMouseWindow->Unbind(wxEVT_LEFT_DOWN, &CDlg_SelectCamera::OnControllerListLeftDown, this);
    auxiliaryMouseWindow->Unbind(wxEVT_LEFT_DOWN, &CDlg_SelectCamera::OnAuxiliaryListLeftDown, this);
}

// ---- Rows

wxString CDlg_SelectCamera::GetCellText(wxListCtrl* list, long row, int column) const
{
    // A row of -1 or past the end gives an empty text rather than asking the list for it.
    if (row < 0 || row >= list->GetItemCount())
        return wxString();
    return list->GetItemText(row, column);
}

// Rows are found by the entry key in the hidden column 0, since sorting and filtering change row
// numbers; -1 when the entry has no row.
long CDlg_SelectCamera::FindRow(wxListCtrl* list, const CameraEntry* entry) const
{
    wxString key = GetEntryKey(entry);
    for (long row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, 0) == key)
            return row;
    }
    return -1;
}

// The reverse lookup, by key over all entries; null when no entry has that key.
CameraEntry* CDlg_SelectCamera::GetRowEntry(const wxString& key) const
{
    for (CameraEntry* entry : entries) {
        if (GetEntryKey(entry) == key)
            return entry;
    }
    return nullptr;
}

void CDlg_SelectCamera::ShowEntry(const CameraListState& state, CameraEntry* entry)
{
    // An entry the filter rejects gets no row here; a row it already has is not removed, which is
    // why ApplyFilter clears the list first.
    if (!MatchesFilter(state, entry))
        return;
    // Stands in for an entry without a discovery record, so its cells are read from an all-zero
    // record.
    static const DiscoveryRecord noRecord = {};
    const DiscoveryRecord& record = entry->discoveryRecord != nullptr ? *entry->discoveryRecord : noRecord;
    wxString mac = FormatMac(record.mac, 1);
    wxListCtrl* list = state.list;
    long row = FindRow(list, entry);
    // A new row goes at the end with its key; later calls update that row in place.
    if (row < 0)
        row = list->InsertItem(list->GetItemCount(), GetEntryKey(entry));
    // An all-zero MAC leaves the cell as it was, so such a camera shows no MAC.
    if (mac != kNoMac)
        list->SetItem(row, COLUMN_MAC, mac);
    list->SetItem(row, COLUMN_IP, CameraFieldText(record.ipAddress, sizeof(record.ipAddress)));
    // Columns 3 to 5 are Model, Host name and Firmware version, in the order of kColumns.
    list->SetItem(row, 3, GetCameraModelText(record));
    list->SetItem(row, 4, Utf8ToString(entry->hostName, sizeof(entry->hostName)));
    list->SetItem(row, 5, GetFirmwareColumnText(record));
    wxString status;
    // When GetStatusText gives no text the cell keeps what it had; a text that is given may widen
    // the Status column.
    if (GetStatusText(*entry, state.role, &status)) {
        list->SetItem(row, COLUMN_STATUS, status);
        FitStatusColumn(list, status);
    }
}

void CDlg_SelectCamera::ShowAllEntries(const CameraListState& state)
{
    for (CameraEntry* entry : entries)
        ShowEntry(state, entry);
}

void CDlg_SelectCamera::SetWaitingStatus(wxListCtrl* list, const CameraEntry* entry)
{
    long row = FindRow(list, entry);
    // Only a row the list shows is changed; a camera hidden by the filter is skipped.
    if (row >= 0)
        list->SetItem(row, COLUMN_STATUS, wxGetTranslation("Waiting for connecting"));
}

void CDlg_SelectCamera::SetAllWaitingStatus(wxListCtrl* list)
{
    // Every row is overwritten, failures included; OnButtonApplyToAll repaints the entries whose
    // request failed.
    for (long row = 0; row < list->GetItemCount(); ++row) {
        list->SetItem(row, COLUMN_STATUS, wxGetTranslation("Waiting for connecting"));
    }
}

// ---- Filters

bool CDlg_SelectCamera::MatchesFilter(const CameraListState& state, const CameraEntry* entry) const
{
    // The filter is built afresh from the controls on each call, so a check always uses the boxes
    // and texts as they stand now.
    CameraFilter filter;
    filter.role = state.role;
    filter.roleOn = state.roleFilterBox->IsChecked();
    filter.ipOn = state.ipFilterBox->IsChecked();
    filter.modelOn = state.modelFilterBox->IsChecked();
    filter.macOn = state.macFilterBox->IsChecked();
    filter.ip = state.ipFilterText->GetValue();
    filter.model = state.modelFilterText->GetValue();
    filter.mac = state.macFilterText->GetValue();
    return MatchesCameraFilter(filter, *entry);
}

void CDlg_SelectCamera::ApplyFilter(const CameraListState& state, int which)
{
    // Rows are rebuilt, so the stored row of that list is cleared rather than pointing at another
    // camera.
    if (which == 0) {
        controllerRow = -1;
    } else {
        auxiliaryRow = -1;
    }
    // Painting is held off while the list is emptied and refilled, so it does not flicker.
    wxWindowUpdateLocker frozen(this);
    state.list->DeleteAllItems();
    ShowAllEntries(state);
}

void CDlg_SelectCamera::ToggleFilterText(const CameraListState& state, wxCheckBox* box, wxTextCtrl* text,
                                         int which)
{
    // The text is enabled only while its box is checked, then the list is filtered with the new
    // state.
    text->Enable(box->IsChecked());
    ApplyFilter(state, which);
}

void CDlg_SelectCamera::OnControllerFilterChanged(wxCommandEvent&)
{
    ApplyFilter(controllerState, 0);
}

void CDlg_SelectCamera::OnControllerIpFilterCheck(wxCommandEvent&)
{
    ToggleFilterText(controllerState, controllerState.ipFilterBox, controllerState.ipFilterText, 0);
}

void CDlg_SelectCamera::OnControllerModelFilterCheck(wxCommandEvent&)
{
    ToggleFilterText(controllerState, controllerState.modelFilterBox, controllerState.modelFilterText, 0);
}

void CDlg_SelectCamera::OnControllerMacFilterCheck(wxCommandEvent&)
{
    ToggleFilterText(controllerState, controllerState.macFilterBox, controllerState.macFilterText, 0);
}

void CDlg_SelectCamera::OnAuxiliaryFilterChanged(wxCommandEvent&)
{
    ApplyFilter(auxiliaryState, 1);
}

void CDlg_SelectCamera::OnAuxiliaryIpFilterCheck(wxCommandEvent&)
{
    ToggleFilterText(auxiliaryState, auxiliaryState.ipFilterBox, auxiliaryState.ipFilterText, 1);
}

void CDlg_SelectCamera::OnAuxiliaryModelFilterCheck(wxCommandEvent&)
{
    ToggleFilterText(auxiliaryState, auxiliaryState.modelFilterBox, auxiliaryState.modelFilterText, 1);
}

void CDlg_SelectCamera::OnAuxiliaryMacFilterCheck(wxCommandEvent&)
{
    ToggleFilterText(auxiliaryState, auxiliaryState.macFilterBox, auxiliaryState.macFilterText, 1);
}

// ---- Sorting

void CDlg_SelectCamera::SortList(wxListCtrl* list, int column, bool ascending)
{
    // Example: column texts "B", "A", "C" in rows 0, 1, 2 sort to A(1), B(0), C(2), so rows 1, 0
    // and 2 get the ranks 0, 1 and 2.
    std::vector<std::pair<wxString, long>> rows;
    for (long row = 0; row < list->GetItemCount(); ++row)
        rows.emplace_back(list->GetItemText(row, column), row);
    std::sort(rows.begin(), rows.end(),
              [column](const std::pair<wxString, long>& a, const std::pair<wxString, long>& b) {
                  return CompareColumnTexts(column, a.first, b.first) < 0;
              });
    for (size_t position = 0; position < rows.size(); ++position) {
        // The rank replaces the item data, which the list's own sort then compares through
        // CompareRows.
        list->SetItemData(rows[position].second, static_cast<long>(position));
    }
    // The ascending flag is passed on as 1 or 0 for CompareForSort to use.
    list->SortItems(CompareRows, ascending ? 1 : 0);
}

void CDlg_SelectCamera::ColumnClick(const CameraListState& state, int which, int column, bool flipFirst)
{
    // A click outside any column reports -1 and is ignored.
    if (column < 0 || column >= COLUMN_COUNT)
        return;
    // A reference into the static flags, so the change outlasts this dialog.
    bool& flag = sortFlags[which][column];
    wxListCtrl* list = state.list;
    // The selected camera's key is kept, since its row number changes with the sort.
    long before = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    wxString selectedKey = before >= 0 ? list->GetItemText(before, 0) : wxString();
    if (flipFirst)
        flag = !flag;
    // Example: with a flag that starts false, the controller list sorts with 1 on its first click
    // and the auxiliary list with 0.
    SortList(list, column, flag);
    if (!flipFirst)
        flag = !flag;
    // The generic list control drops its selection when it sorts; select the
    // camera's row again so the selection follows it.
    if (!selectedKey.empty() && list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) < 0) {
        // Selecting the row again sends a selection event that makes this list current; the
        // current list is saved and put back so the sort does not change it.
        wxListCtrl* current = currentList;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row, 0) == selectedKey) {
                list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
                break;
            }
        }
        currentList = current;
    }
    // The stored row is read back after the sort, so it names the same camera's new row, or -1
    // when nothing is selected.
    int32_t selected = static_cast<int32_t>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    if (which == 0) {
        controllerRow = selected;
    } else {
        auxiliaryRow = selected;
    }
}

// The controller list turns its flag before sorting, the auxiliary list
// after: their first clicks sort in opposite directions.
void CDlg_SelectCamera::OnControllerColumnClick(wxListEvent& event)
{
    ColumnClick(controllerState, 0, event.GetColumn(), true);
}

void CDlg_SelectCamera::OnAuxiliaryColumnClick(wxListEvent& event)
{
    ColumnClick(auxiliaryState, 1, event.GetColumn(), false);
}

// The key column stays hidden at width 0.
void CDlg_SelectCamera::OnColumnBeginDrag(wxListEvent& event)
{
    // Veto stops the user from resizing column 0 by dragging.
    if (event.GetColumn() == 0)
        event.Veto();
}

// ---- Selection

void CDlg_SelectCamera::ShowEntryDetails(wxListCtrl* list, long row, wxStaticBitmap* bitmap)
{
    // An empty or unknown key, or an entry without a usable snapshot, shows the default picture.
    CameraEntry* entry = GetRowEntry(GetCellText(list, row, 0));
    if (entry != nullptr && entry->snapshot != nullptr && entry->snapshot->IsOk()) {
        // The snapshot is scaled to the default picture's size, which was set from the snapshot
        // control's size.
        bitmap->SetBitmap(
            wxBitmap(entry->snapshot->Scale(defaultPicture.GetWidth(), defaultPicture.GetHeight())));
    } else {
        bitmap->SetBitmap(wxBitmap(defaultPicture));
    }
}

// A row selected before its camera was read, or before a login brought the
// picture, would otherwise keep the default picture until clicked again.
void CDlg_SelectCamera::ShowArrivedSnapshot(const CameraEntry* entry)
{
    // Only a list whose selected row holds this entry is repainted.
    if (controllerRow != -1 && GetRowEntry(GetCellText(controllerList, controllerRow, 0)) == entry)
        ShowEntryDetails(controllerList, controllerRow, controllerSnapshot);
    if (auxiliaryRow != -1 && GetRowEntry(GetCellText(auxiliaryList, auxiliaryRow, 0)) == entry)
        ShowEntryDetails(auxiliaryList, auxiliaryRow, auxiliarySnapshot);
}

void CDlg_SelectCamera::OnControllerItemSelected(wxListEvent& event)
{
    // The event's row index becomes the list's stored row.
    controllerRow = static_cast<int32_t>(event.GetIndex());
    ShowEntryDetails(controllerList, controllerRow, controllerSnapshot);
    // The list selected last becomes the one Apply works on.
    currentList = controllerList;
}

void CDlg_SelectCamera::OnAuxiliaryItemSelected(wxListEvent& event)
{
    auxiliaryRow = static_cast<int32_t>(event.GetIndex());
    ShowEntryDetails(auxiliaryList, auxiliaryRow, auxiliarySnapshot);
    currentList = auxiliaryList;
}

void CDlg_SelectCamera::OnControllerItemDeselected(wxListEvent&)
{
    // A deselection clears the row but leaves the current list as it was.
    controllerRow = -1;
}

void CDlg_SelectCamera::OnAuxiliaryItemDeselected(wxListEvent&)
{
    auxiliaryRow = -1;
}

void CDlg_SelectCamera::OnControllerListLeftDown(wxMouseEvent& event)
{
    // Runs before the list handles the click, since Skip passes it on afterwards, so it reads the
    // selection as it stands; clicking a row that is already selected still makes this list
    // current and repaints its picture.
    controllerRow =
        static_cast<int32_t>(controllerList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    currentList = controllerList;
    if (controllerRow != -1)
        ShowEntryDetails(controllerList, controllerRow, controllerSnapshot);
    event.Skip();
}

void CDlg_SelectCamera::OnAuxiliaryListLeftDown(wxMouseEvent& event)
{
    auxiliaryRow =
        static_cast<int32_t>(auxiliaryList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    currentList = auxiliaryList;
    if (auxiliaryRow != -1)
        ShowEntryDetails(auxiliaryList, auxiliaryRow, auxiliarySnapshot);
    event.Skip();
}

int32_t CDlg_SelectCamera::GetSelectedRow() const
{
    // Any current list other than the controller list gives the auxiliary row.
    return currentList == controllerList ? controllerRow : auxiliaryRow;
}

// ---- Cameras

void CDlg_SelectCamera::OnShow(wxShowEvent& event)
{
    // The search starts on the first show only; searchStarted keeps later shows from starting it
    // again.
    if (event.IsShown() && !searchStarted) {
        searchStarted = true;
        calls->StartCameraSearch(this);
    }
    event.Skip();
}

void CDlg_SelectCamera::OnAddCameras(wxCommandEvent&)
{
    // The add dialog calls AddManualCamera for each camera it accepts, which adds rows to this
    // dialog while that dialog is open.
    CDlg_AddCamera dialog(this);
    dialog.ShowModal();
}

void CDlg_SelectCamera::OnCameraFound(wxCommandEvent& event)
{
    // The record arrives on the heap in the client data; from here it is either kept by a new
    // entry or deleted.
    auto* record = static_cast<DiscoveryRecord*>(event.GetClientData());
    if (record == nullptr)
        return;
    // Cameras of another vendor or model are dropped at once.
    if (IsAcceptedVendor(*record) && IsAcceptedModel(*record)) {
        AddFoundCamera(record);
    } else {
        delete record;
    }
}

// The first report of a camera stays; later ones change nothing.
void CDlg_SelectCamera::AddFoundCamera(DiscoveryRecord* record)
{
    // Cameras are matched by their six MAC bytes; a repeat report is deleted.
    for (CameraEntry* entry : entries) {
        if (entry->discoveryRecord != nullptr &&
            memcmp(entry->discoveryRecord->mac, record->mac, sizeof(record->mac)) == 0) {
            delete record;
            return;
        }
    }
    // The new entry takes ownership of the record.
    CameraEntry* entry = NewCameraEntry();
    entry->discoveryRecord = record;
    AddEntry(entry);
}

void CDlg_SelectCamera::AddEntry(CameraEntry* entry)
{
    // The entry is listed before it is shown and read, so GetRowEntry and OnCameraInfo can find
    // it.
    entries.push_back(entry);
    ShowEntry(controllerState, entry);
    ShowEntry(auxiliaryState, entry);
    RequestInfo(entry);
}

// A camera whose pool thread did not start is never read: it fails at once,
// and the search says so once.
bool CDlg_SelectCamera::RequestInfo(CameraEntry* entry)
{
    // Zero means the request was queued; its result later arrives through OnCameraInfo.
    int32_t r = calls->RequestCameraInfo(entry);
    if (r == 0)
        return true;
    // The nonzero code is kept, so ValidateSelection later refuses this camera as invalid.
    entry->lastResult = r;
    entry->status = CAMERA_STATUS_CANNOT_CONNECT;
    ShowEntry(controllerState, entry);
    ShowEntry(auxiliaryState, entry);
    if (!requestFailureShown) {
        // The message shows once per search; OnCameraSearchStopped clears the flag when the search
        // restarts.
        requestFailureShown = true;
        // Not from here: the callers walk the entries that a modal loop's
        // found cameras would add to.
        CallAfter([r] {
            ShowMessageBox(wxOK, wxGetTranslation("Search Camera"),
                           ComposeFailureMessage(wxGetTranslation("Search camera failed (%X)."), r));
        });
    }
    return false;
}

void CDlg_SelectCamera::RemoveEntry(CameraEntry* entry)
{
    // Only removed from the list, not freed; the caller takes over the entry.
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
}

bool CDlg_SelectCamera::AddManualCamera(const wxString& ip, int port, const wxString& password, bool https)
{
    // Stored in its decimal form: readers that take leading zeros for octal
    // would otherwise reach another host.
    std::string address = CanonicalIp(ip);
    // An address that CanonicalIp cannot read gives false before anything is allocated.
    if (address.empty())
        return false;
    CameraEntry* entry = NewCameraEntry();
    // A password that cannot be stored frees the new entry and returns false, which makes the add
    // dialog show its password message.
    if (!CopyUtf8Text(entry->password, sizeof(entry->password), password)) {
        FreeCameraEntry(entry);
        return false;
    }
    // Example: HTTPS on port 443 stores 80 in the record and 443 as the HTTPS port; HTTP on port
    // 8080 stores 8080 in the record.
    uint16_t httpPort = static_cast<uint16_t>(https ? 80 : port);
    entry->discoveryRecord = NewDiscoveryRecordForAddress(address.c_str(), httpPort);
    // Manual cameras start with the user name "root" and the typed password.
    SysUtility_Strncpy(entry->user, "root", sizeof(entry->user));
    if (https) {
        entry->httpsEnabled = 1;
        entry->httpsPort = port;
    }
    AddEntry(entry);
    return true;
}

void CDlg_SelectCamera::OnCameraInfo(wxCommandEvent& event)
{
    // The entry comes in the client data and the heap result in the extra long.
    auto* entry = static_cast<CameraEntry*>(event.GetClientData());
    auto* result = reinterpret_cast<CamInfoResult*>(event.GetExtraLong());
    // Without a result there is nothing to free or to apply.
    if (result == nullptr)
        return;
    // Only entries still listed are touched, since a refresh or a hand-over may already have freed
    // or given away the one the thread read.
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
        // Freed by a refresh or handed over: the result is stale.
        FreeCamInfoResult(result);
        return;
    }
    switch (result->kind) {
    case INFO_RESULT_STATUS: {
        // Zero sets connecting; this one code sets authentication failed, which ValidateSelection
        // reports as such; every other code sets cannot connect.
        int32_t code = static_cast<int32_t>(result->value);
        entry->lastResult = code;
        if (code == 0) {
            entry->status = CAMERA_STATUS_CONNECTING;
        } else if (code == static_cast<int32_t>(0x80090009)) {
            entry->status = CAMERA_STATUS_AUTH_FAILED;
        } else {
            entry->status = CAMERA_STATUS_CANNOT_CONNECT;
        }
        ShowEntry(controllerState, entry);
        ShowEntry(auxiliaryState, entry);
        break;
    }
    case INFO_RESULT_CAMERA:
        entry->status = CAMERA_STATUS_INFO_READ;
        // The camera's data read by the thread is copied into the listed entry, and both lists are
        // updated.
        CopyEntry(entry, reinterpret_cast<const CameraEntry*>(result->value));
        break;
    case INFO_RESULT_SNAPSHOT:
        // A zero value carries no picture, so any snapshot the entry has stays.
        if (result->value != 0) {
            wxMemoryInputStream stream(reinterpret_cast<const void*>(result->value),
                                       static_cast<size_t>(std::max<int32_t>(result->extra, 0)));
            auto* picture = new wxImage;
            {
                // A picture that fails to decode gives an image that is not Ok, which
                // ShowEntryDetails shows as the default picture.
                wxLogNull quiet;
                picture->LoadFile(stream, wxBITMAP_TYPE_ANY);
            }
            // The new picture replaces and frees the old one, so the entry owns exactly one
            // snapshot.
            delete entry->snapshot;
            entry->snapshot = picture;
            ShowArrivedSnapshot(entry);
        }
        break;
    default:
        break;
    }
    // Each result that reaches this point is freed here, whatever its kind.
    FreeCamInfoResult(result);
}

void CDlg_SelectCamera::CopyEntry(CameraEntry* entry, const CameraEntry* read)
{
    // CopyCameraInfo fills the entry first, so both lists show the values just read.
    CopyCameraInfo(entry, read);
    ShowEntry(controllerState, entry);
    ShowEntry(auxiliaryState, entry);
}

// ---- Credentials

bool CDlg_SelectCamera::HasCredentials() const
{
    // Apply does nothing unless both texts hold something.
    return !userText->GetValue().empty() && !passwordText->GetValue().empty();
}

// Both texts or neither: a password that cannot be stored is never sent
// as an empty one.
bool CDlg_SelectCamera::TakeCredentials(CameraEntry* entry)
{
    char user[CAMERA_TEXT_SIZE];
    char password[CAMERA_TEXT_SIZE];
    if (!CopyUtf8Text(user, sizeof(user), userText->GetValue()) ||
        !CopyUtf8Text(password, sizeof(password), passwordText->GetValue())) {
        ShowMessageBox(wxOK, wxGetTranslation("Select Camera"),
                       wxGetTranslation("The user name or the password cannot be sent to the camera."));
        return false;
    }
    // The whole buffers are copied, terminators included.
    memcpy(entry->user, user, sizeof(user));
    memcpy(entry->password, password, sizeof(password));
    return true;
}

void CDlg_SelectCamera::OnButtonApply(wxCommandEvent&)
{
    // Needs both credentials and a selected row in the list selected last.
    if (!HasCredentials() || GetSelectedRow() == -1)
        return;
    wxListCtrl* list = currentList == controllerList ? controllerList : auxiliaryList;
    CameraEntry* entry = GetRowEntry(GetCellText(list, GetSelectedRow(), 0));
    // An unknown row or texts that cannot be stored end the apply; the latter has shown a message.
    if (entry == nullptr || !TakeCredentials(entry))
        return;
    // A failed request has already shown its status in both lists, so the waiting text is not set
    // over it.
    if (!RequestInfo(entry))
        return;
    SetWaitingStatus(controllerList, entry);
    SetWaitingStatus(auxiliaryList, entry);
}

void CDlg_SelectCamera::OnButtonApplyToAll(wxCommandEvent&)
{
    if (!HasCredentials())
        return;
    // The texts are the same for every entry, so a conversion that fails does so at the first
    // entry, before any request is sent.
    std::vector<CameraEntry*> failed;
    for (CameraEntry* entry : entries) {
        if (!TakeCredentials(entry))
            return;
        if (!RequestInfo(entry))
            failed.push_back(entry);
    }
    // Each visible row is set to waiting, those of failed requests included.
    SetAllWaitingStatus(controllerList);
    SetAllWaitingStatus(auxiliaryList);
    // The failed entries are shown again, so their failure status replaces the waiting text.
    for (CameraEntry* entry : failed) {
        ShowEntry(controllerState, entry);
        ShowEntry(auxiliaryState, entry);
    }
}

// ---- Refresh

void CDlg_SelectCamera::OnButtonRefresh(wxCommandEvent&)
{
    // Unbound so a second click cannot start another stop before OnCameraSearchStopped binds it
    // again.
    refreshButton->Unbind(wxEVT_BUTTON, &CDlg_SelectCamera::OnButtonRefresh, this);
    // Discovery stops and its queued results are handled before the search is stopped, so none is
    // left behind for the rows about to go.
    calls->StopDiscovery();
    FlushPendingEvents();
    // A search that cannot be stopped goes on as it was: the button is bound again, the search is
    // started, and a memory failure is reported.
    if (!calls->StopCameraSearch(this)) {
        // Nothing was stopped: the search goes on with the rows it has, and
        // Refresh can be tried again.
        refreshButton->Bind(wxEVT_BUTTON, &CDlg_SelectCamera::OnButtonRefresh, this);
        calls->StartCameraSearch(this);
        ShowMessageBox(
            wxOK, wxGetTranslation("Search Camera"),
            ComposeFailureMessage(wxGetTranslation("Search camera failed (%X)."), SYS_E_NO_MEMORY));
        return;
    }
    // The progress dialog shows until OnCameraSearchStopped clears the rows, frees the entries and
    // starts a new search.
    ShowSearchProgress();
}

void CDlg_SelectCamera::FlushPendingEvents()
{
    // Loops until the queue is empty, so every event posted before the call is handled on return.
    for (;;) {
        bool empty;
        {
            wxCriticalSectionLocker locked(m_pendingEventsLock);
            // The queue pointer is read under its lock, since other threads add to it; null means
            // nothing was ever queued.
            empty = m_pendingEvents == nullptr || m_pendingEvents->IsEmpty();
        }
        if (empty)
            break;
        // Handles one queued event per call.
        ProcessPendingEvents();
    }
}

void CDlg_SelectCamera::ShowSearchProgress()
{
    // The parent is this dialog, so the progress dialog disables it and the user cannot use the
    // lists until the search restarts.
    progress = new CDlg_Progress(this, wxGetTranslation("Search Camera"),
                                 wxGetTranslation("The tool is searching cameras, please wait a moment."));
    progress->Show();
}

void CDlg_SelectCamera::HideSearchProgress()
{
    if (progress == nullptr)
        return;
    // Finish before delete, so this dialog is enabled again before the progress dialog goes.
    progress->Finish();
    delete progress;
    progress = nullptr;
}

void CDlg_SelectCamera::OnCameraSearchStopped(wxCommandEvent&)
{
    // The progress ends first; the rows are cleared and their indexes reset before the entries
    // they name are freed.
    HideSearchProgress();
    requestFailureShown = false;
    controllerList->DeleteAllItems();
    auxiliaryList->DeleteAllItems();
    controllerRow = -1;
    auxiliaryRow = -1;
    DeleteEntries();
    // Refresh can be used again once the new search starts.
    refreshButton->Bind(wxEVT_BUTTON, &CDlg_SelectCamera::OnButtonRefresh, this);
    calls->StartCameraSearch(this);
}

void CDlg_SelectCamera::DeleteEntries()
{
    // Results still on the way for these entries find them gone and are freed by OnCameraInfo.
    for (CameraEntry* entry : entries)
        FreeCameraEntry(entry);
    entries.clear();
}

// ---- Confirmation

void CDlg_SelectCamera::OnButtonOK(wxCommandEvent&)
{
    // The search stopper still uses this dialog until it reports.
    if (IsStopping())
        return;
    // The dialog ends only when the selection passes every check; otherwise a message has been
    // shown and it stays open.
    if (ValidateSelection())
        EndModal(wxID_OK);
}

void CDlg_SelectCamera::OnButtonCancel(wxCommandEvent&)
{
    if (IsStopping())
        return;
    EndModal(wxID_CANCEL);
}

void CDlg_SelectCamera::OnClose(wxCloseEvent& event)
{
    // A close box is refused while stopping; a close that cannot be vetoed goes ahead.
    if (IsStopping() && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

bool CDlg_SelectCamera::ValidateSelection()
{
    wxString caption = wxGetTranslation("Select Camera");
    auto fail = [&caption](const wxString& message) {
        ShowMessageBox(wxOK, caption, message);
        return false;
    };
    // Both lists need a selected row before any camera is checked.
    if (controllerRow == -1 || auxiliaryRow == -1) {
        return fail(wxGetTranslation("You should select one controller camera and one auxiliary camera."));
    }
    // The chosen entries are stored even when a later check fails; GetSelectedCameras reads
    // whatever the last successful check left.
    chosenController = GetRowEntry(GetCellText(controllerList, controllerRow, 0));
    chosenAuxiliary = GetRowEntry(GetCellText(auxiliaryList, auxiliaryRow, 0));
    // A row whose entry is gone fails without a message.
    if (chosenController == nullptr || chosenAuxiliary == nullptr)
        return false;
    static const DiscoveryRecord noRecord = {};
    const DiscoveryRecord& c =
        chosenController->discoveryRecord ? *chosenController->discoveryRecord : noRecord;
    const DiscoveryRecord& a =
        chosenAuxiliary->discoveryRecord ? *chosenAuxiliary->discoveryRecord : noRecord;
    wxString controllerIp = CameraFieldText(c.ipAddress, sizeof(c.ipAddress));
    wxString auxiliaryIp = CameraFieldText(a.ipAddress, sizeof(a.ipAddress));
    const int32_t refused = static_cast<int32_t>(0x80090009);
    wxString authFailed = wxGetTranslation("Authentication for connecting to the camera (%s) is failed.");
    wxString invalid = wxGetTranslation("The camera (%s) is invalid.");
    // Authentication failures come before other codes, so a camera whose credentials were refused
    // is not just called invalid.
    if (chosenController->lastResult == refused)
        return fail(wxString::Format(authFailed, controllerIp));
    if (chosenAuxiliary->lastResult == refused)
        return fail(wxString::Format(authFailed, auxiliaryIp));
    if (chosenController->lastResult != 0)
        return fail(wxString::Format(invalid, controllerIp));
    if (chosenAuxiliary->lastResult != 0)
        return fail(wxString::Format(invalid, auxiliaryIp));
    // Two rows are one camera when their MAC texts match and the first 20 bytes of their IP
    // addresses match.
    if (GetCellText(controllerList, controllerRow, COLUMN_MAC) ==
            GetCellText(auxiliaryList, auxiliaryRow, COLUMN_MAC) &&
        strncmp(c.ipAddress, a.ipAddress, std::min(sizeof(c.ipAddress), size_t{20})) == 0) {
        return fail(wxGetTranslation("You should select different cameras."));
    }
    // The role the camera reported must match its list: 1 for the controller, 2 for the auxiliary.
    if (chosenController->role != 1) {
        return fail(
            wxString::Format(wxGetTranslation("The camera (%s) is not a controller camera."), controllerIp));
    }
    if (chosenAuxiliary->role != 2) {
        return fail(
            wxString::Format(wxGetTranslation("The camera (%s) is not an auxiliary camera."), auxiliaryIp));
    }
    // A camera whose snapshot has not arrived yet keeps the dialog open until its picture comes.
    if (chosenController->snapshot == nullptr || chosenAuxiliary->snapshot == nullptr) {
        return fail(wxGetTranslation("The snapshot is stilling retrieving, please wait."));
    }
    return true;
}

void CDlg_SelectCamera::GetSelectedCameras(CameraEntry** controller, CameraEntry** auxiliary)
{
    *controller = chosenController;
    *auxiliary = chosenAuxiliary;
    // Both entries leave the list, so neither DeleteEntries nor a stale result frees them; the
    // caller owns them from now on.
    RemoveEntry(chosenController);
    RemoveEntry(chosenAuxiliary);
    chosenController = nullptr;
    chosenAuxiliary = nullptr;
}
