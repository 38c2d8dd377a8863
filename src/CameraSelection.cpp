// Pure rules of the camera-selection dialog.
#include "CameraSelection.h"

#include "CameraText.h"

#include <wx/intl.h>

#include <cinttypes>
#include <cstring>

namespace {

// Each code is searched for anywhere in the firmware text, not only at its start: the first table
// by IsAcceptedVendor, the second by IsAcceptedModel.
const char* const kVendorCodes[] = {"HLVN", "QZ", "RW", "7TRB", "MURD"};
const char* const kExcludedModels[] = {"KX", "KT3318", "NVR", "WD5526"};

// The four parts of a valid address; false for any other text.
bool ParseIp(const wxString& text, uint32_t parts[4])
{
    size_t i = 0;
    size_t n = text.length();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            // Parts after the first need a dot before them; "1.2.3" runs out of text here when the
            // fourth part is due.
            if (i >= n || text[i] != '.') {
                return false;
            }
            ++i;
        }
        uint32_t value = 0;
        size_t digits = 0;
        // Up to four digits are read so that a fourth one can be seen and rejected below; four
        // decimal digits cannot overflow the value.
        while (i < n && digits < 4) {
            wxUniChar c = text[i];
            if (c < '0' || c > '9') {
                break;
            }
            value = value * 10 + static_cast<uint32_t>(c.GetValue() - '0');
            ++digits;
            ++i;
        }
        // Examples: "256" fails on its value, "0001" on its digit count, and "007" passes as 7.
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        parts[part] = value;
    }
    // Anything after the fourth part, such as "1.2.3.4." or a trailing space, makes the text
    // invalid.
    return i == n;
}

}  // namespace

bool IsValidIp(const wxString& text)
{
    uint32_t parts[4];
    return ParseIp(text, parts);
}

std::string CanonicalIp(const wxString& text)
{
    uint32_t p[4];
    if (!ParseIp(text, p)) {
        return std::string();
    }
    // Each part is printed without leading zeros, so two spellings of one address give the same
    // text.
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
           std::to_string(p[3]);
}

uint32_t IpSortValue(const wxString& text)
{
    uint32_t p[4];
    if (!ParseIp(text, p)) {
        return 0xFFFFFFFFu;
    }
    return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

bool IsAcceptedVendor(const DiscoveryRecord& record)
{
    size_t length = strnlen(record.firmwareVersion, sizeof(record.firmwareVersion));
    for (const char* code : kVendorCodes) {
        if (ContainsText(record.firmwareVersion, length, code)) {
            return true;
        }
    }
    return false;
}

bool IsAcceptedModel(const DiscoveryRecord& record)
{
    size_t length = strnlen(record.firmwareVersion, sizeof(record.firmwareVersion));
    for (const char* code : kExcludedModels) {
        if (ContainsText(record.firmwareVersion, length, code)) {
            return false;
        }
    }
    return true;
}

wxString Utf8ToString(const char* text, size_t size)
{
    if (text == nullptr) {
        return wxString();
    }
    size_t length = strnlen(text, size);
    if (length == 0) {
        return wxString();
    }
    // FromUTF8 gives an empty string for invalid input.
    return wxString::FromUTF8(text, length);
}

wxString CameraFieldText(const char* field, size_t size)
{
    return Utf8ToString(field, size);
}

wxString StringHead(const wxString& text, size_t lastIndex)
{
    return text.Left(lastIndex + 1);
}

wxString GetCameraModelText(const DiscoveryRecord& record)
{
    if (strnlen(record.modelName, sizeof(record.modelName)) != 0) {
        return Utf8ToString(record.modelName, sizeof(record.modelName));
    }
    wxString firmware = CameraFieldText(record.firmwareVersion, sizeof(record.firmwareVersion));
    // Example without a model name: firmware "AB1234-DE-0100" has its first dash at 6, so
    // StringHead(firmware, 5) gives "AB1234"; a text starting with a dash gives "".
    int dash = firmware.Find('-');
    if (dash == wxNOT_FOUND) {
        return firmware;
    }
    return dash == 0 ? wxString() : StringHead(firmware, static_cast<size_t>(dash) - 1);
}

wxString GetFirmwareColumnText(const DiscoveryRecord& record)
{
    wxString firmware = CameraFieldText(record.firmwareVersion, sizeof(record.firmwareVersion));
    // The search runs from the end, so "AB1234-DE-0100" shows "0100" in the column.
    int dash = firmware.Find('-', true);
    if (dash == wxNOT_FOUND) {
        return firmware;
    }
    return firmware.Mid(static_cast<size_t>(dash) + 1);
}

bool IsMacKnown(const DiscoveryRecord& record)
{
    for (uint8_t byte : record.mac) {
        if (byte != 0) {
            return true;
        }
    }
    return false;
}

bool GetStatusText(const CameraEntry& entry, int32_t listRole, wxString* text)
{
    switch (entry.status) {
    case CAMERA_STATUS_WAITING:
        *text = wxGetTranslation("Waiting for connecting");
        return true;
    case CAMERA_STATUS_CONNECTING:
        *text = wxGetTranslation("Connecting");
        return true;
    case CAMERA_STATUS_AUTH_FAILED:
        *text = wxGetTranslation("Authentication failed");
        return true;
    case CAMERA_STATUS_CANNOT_CONNECT: {
        // The choice of text depends only on whether any MAC byte is non-zero; lastResult is
        // printed as unsigned hex, so -1 appears as "(FFFFFFFF)".
        bool known = entry.discoveryRecord != nullptr && IsMacKnown(*entry.discoveryRecord);
        *text = wxGetTranslation(known ? "Cannot connect to the camera." : "Cannot find the camera.") +
                wxString::Format(" (%X)", static_cast<uint32_t>(entry.lastResult));
        return true;
    }
    case CAMERA_STATUS_INFO_READ:
        // Any list other than 1 is treated as the auxiliary list, so the role is compared with 2.
        if (listRole == 1) {
            *text = wxGetTranslation(entry.role == 1 ? "Controller" : "Not controller");
        } else {
            *text = wxGetTranslation(entry.role == 2 ? "Auxiliary" : "Not auxiliary");
        }
        return true;
    default:
        return false;
    }
}

bool MatchesCameraFilter(const CameraFilter& filter, const CameraEntry& entry)
{
    if (filter.roleOn && entry.role != filter.role) {
        return false;
    }
    // An entry without a record is matched against a static zeroed record, so its IP and model
    // texts are empty and its MAC reads "00-00-00-00-00-00", which a MAC filter "00" still
    // matches.
    static const DiscoveryRecord empty = {};
    const DiscoveryRecord& record = entry.discoveryRecord != nullptr ? *entry.discoveryRecord : empty;
    // The IP prefix is compared as typed; the model and MAC filters upper-case only the filter
    // text, so a model text in lower case never matches a non-empty model filter.
    if (filter.ipOn && !CameraFieldText(record.ipAddress, sizeof(record.ipAddress)).StartsWith(filter.ip)) {
        return false;
    }
    if (filter.modelOn && !GetCameraModelText(record).StartsWith(filter.model.Upper())) {
        return false;
    }
    // The MAC is compared in its dashed form, so a filter "00-1a" matches 00-1A-... while "001A"
    // does not.
    if (filter.macOn && !FormatMac(record.mac, 1).StartsWith(filter.mac.Upper())) {
        return false;
    }
    return true;
}

int CompareForSort(int32_t a, int32_t b, int ascending)
{
    if (a == b) {
        return 0;
    }
    // Example: a 3 and b 5 give -1 when ascending and 1 when ascending is 0; equal values give 0
    // either way.
    int less = ascending != 0 ? -1 : 1;
    return a < b ? less : -less;
}

int CompareColumnTexts(int column, const wxString& a, const wxString& b)
{
    if (column == 2) {
        uint32_t x = IpSortValue(a);
        uint32_t y = IpSortValue(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

wxString GetEntryKey(const CameraEntry* entry)
{
    // The key follows the allocation, so it identifies a row only while its entry is alive.
    return wxString::Format("%" PRIXPTR, reinterpret_cast<uintptr_t>(entry));
}
