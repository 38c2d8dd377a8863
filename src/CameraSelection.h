// What the camera-selection dialogs decide without their windows: address
// checks, which discovered cameras are listed, the cell and status texts of a
// camera's row, the list filters and the sort comparisons.
#pragma once

#include "CameraRecord.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Four dot-separated decimal parts of one to three digits, each 0 to 255,
// leading zeros allowed, nothing before or after.
bool IsValidIp(const wxString& text);

// The dotted decimal form of a valid address, leading zeros dropped
// ("010.001.002.003" is 10.1.2.3, never octal); empty when not valid.
std::string CanonicalIp(const wxString& text);

// The address as a number with the first part most significant; a text that
// is no valid address is the highest, 0xFFFFFFFF.
uint32_t IpSortValue(const wxString& text);

// Discovered cameras are listed when a vendor code and no excluded model code
// occur in the firmware text (case-sensitive).
bool IsAcceptedVendor(const DiscoveryRecord& record);
bool IsAcceptedModel(const DiscoveryRecord& record);

// UTF-8 text of at most size bytes; "" when it is missing or not valid UTF-8.
wxString Utf8ToString(const char* text, size_t size);
// The 8-bit texts of a camera (firmware, IP, user, password) are UTF-8 here.
wxString CameraFieldText(const char* field, size_t size);

// Characters 0 through lastIndex.
wxString StringHead(const wxString& text, size_t lastIndex);

// The model name when it is not empty, else the firmware text up to its first
// "-"; a model name that is not valid UTF-8 gives "".
wxString GetCameraModelText(const DiscoveryRecord& record);
// The firmware text after its last "-", the whole text when it has none.
wxString GetFirmwareColumnText(const DiscoveryRecord& record);
bool IsMacKnown(const DiscoveryRecord& record);

// The Status cell of a camera in the list of listRole (1 controller, 2
// auxiliary); false when the status has no text and the cell stays.
bool GetStatusText(const CameraEntry& entry, int32_t listRole, wxString* text);

// One list's filter switches and texts as the user set them.
struct CameraFilter {
    int32_t role = 0;  // the list's: 1 controller, 2 auxiliary
    bool roleOn = false;
    bool ipOn = false;
    bool modelOn = false;
    bool macOn = false;
    wxString ip;
    wxString model;
    wxString mac;
};

bool MatchesCameraFilter(const CameraFilter& filter, const CameraEntry& entry);

// -1, 0 or 1: a before b, equal, after; ascending zero turns the signs round.
int CompareForSort(int32_t a, int32_t b, int ascending);
// Column 2 by address value, every other column by character codes.
int CompareColumnTexts(int column, const wxString& a, const wxString& b);

// A row's key: the entry's address in full upper-case hex.
wxString GetEntryKey(const CameraEntry* entry);
