// Opens a document with the desktop's handler for its type.
#pragma once

#include <wx/string.h>

#include <functional>

// Why a document did not open.
enum DocumentLaunchFailure {
    DOCUMENT_NO_OPENER,  // xdg-open is not on PATH
    DOCUMENT_NO_FILE,    // xdg-open found no such file (its status 2)
    DOCUMENT_NO_VIEWER,  // no program is set up for the type (its status 3)
    DOCUMENT_FAILED,     // it could not start, or failed otherwise
};

// Starts xdg-open with the path as its one argument (no shell, so blanks in
// the path stay as they are). Returns false when xdg-open is not on PATH or
// cannot be started, and onFailure runs at once; otherwise onFailure runs
// later when it ends with a failure status.
bool LaunchDocument(const wxString& path, std::function<void(DocumentLaunchFailure)> onFailure);

// Launches whose opener has not ended yet; tests wait for 0.
int GetPendingDocumentLaunches();
