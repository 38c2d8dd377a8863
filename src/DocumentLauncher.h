// Opens a document with the desktop's handler for its type.
#pragma once

#include <wx/string.h>

#include <functional>

// Starts xdg-open with the path as its one argument (no shell, so blanks in
// the path stay as they are). Returns false when xdg-open is not on PATH or
// cannot be started; onFailure runs later when it ends with a failure status.
bool LaunchDocument(const wxString& path, std::function<void()> onFailure);

// Launches whose opener has not ended yet; tests wait for 0.
int GetPendingDocumentLaunches();
